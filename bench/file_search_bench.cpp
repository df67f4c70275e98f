// GrepFiles and FindFiles on a copy of /usr/include, timed as whole
// processes side by side with grep and ripgrep on the same tree: each round
// runs every contender once, in turn, single-threaded, output discarded; the
// figures are the medians. Ends with the ratios against the targets. A timed
// program, not a test.
//   file_search_bench [rounds]           (default 5)
//   file_search_bench --child grep|find PATTERN ICASE WILDCARD   one run
#include "RegularExpression.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;

// Runs a program with its output discarded; the wall time in seconds.
double Timed(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Child(int argc, char** argv) {
  if (argc != 6) return 2;
  RegexComponent::RegularExpression rx(nullptr);
  rx.SetExpression(argv[3]);
  if (std::strcmp(argv[4], "1") == 0) rx.SetOptions(rx.GetOptions() << RegexComponent::RegularExpressionCustom::CaseInsensitive);
  rx.SetFilesToMatch(argv[5]);
  rx.SetDirectoryRecursion(true);
  const std::uint32_t n = std::strcmp(argv[2], "find") == 0 ? rx.FindFiles() : rx.GrepFiles();
  std::printf("%u\n", n);
  return 0;
}

struct Case {
  const char* name;
  const char* pattern;
  bool icase;
  double grepTarget;  // against grep -r -c; FindFiles against grep -r -l
  double findTarget;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  char folder[] = "/tmp/ardel-files-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string tree = std::string(folder) + "/include";
  std::printf("copying /usr/include to %s\n", tree.c_str());
  Timed({"cp", "-r", "/usr/include", tree});
  Timed({"grep", "-r", "-c", "warm", tree});  // the page cache
  Timed({"grep", "-r", "-c", "warm", tree});

  const Case cases[] = {{"literal", "namespace", false, 1.0, 1.0},
                        {"rare literal", "EOWNERDEAD", false, 1.0, 1.0},
                        {"literal, no case", "NameSpace", true, 1.0, 1.0},
                        {"class", "[A-Z][a-z]+_t", false, 1.0, 1.0},
                        {"alternation", "int|long|short", false, 1.5, 1.3}};
  const std::string wildcard = tree + "/*";
  std::printf("%d rounds, medians in seconds; grep and rg under LC_ALL=C\n", rounds);
  setenv("LC_ALL", "C", 1);
  std::vector<std::string> summary;
  for (const Case& c : cases) {
    const std::string icase = c.icase ? "1" : "0";
    std::vector<std::string> grepFlags = {"grep", "-r", "-c", "-E"}, rgFlags = {"rg", "-j1", "-c", "--no-ignore", "--hidden"},
                             listFlags = {"grep", "-r", "-l", "-E"};
    if (c.icase) {
      grepFlags.push_back("-i");
      rgFlags.push_back("-i");
      listFlags.push_back("-i");
    }
    for (auto* flags : {&grepFlags, &rgFlags, &listFlags}) {
      flags->push_back("-e");
      flags->push_back(c.pattern);
      flags->push_back(tree);
    }
    std::vector<double> ours, grep, rg, oursFind, grepList;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(Timed({self, "--child", "grep", c.pattern, icase, wildcard}));
      grep.push_back(Timed(grepFlags));
      rg.push_back(Timed(rgFlags));
      oursFind.push_back(Timed({self, "--child", "find", c.pattern, icase, wildcard}));
      grepList.push_back(Timed(listFlags));
    }
    const double o = Median(ours), g = Median(grep), rr = Median(rg), of = Median(oursFind), gl = Median(grepList);
    std::printf("%-17s GrepFiles %.3f  grep -r -c %.3f  rg -j1 -c %.3f  FindFiles %.3f  grep -r -l %.3f\n", c.name, o,
                g, rr, of, gl);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-17s GrepFiles/grep %.2f (target %.1f)  GrepFiles/rg %.2f (target 1.1)  FindFiles/grep -l %.2f "
                  "(target %.1f)",
                  c.name, o / g, c.grepTarget, o / rr, of / gl, c.findTarget);
    summary.push_back(line);
    std::fflush(stdout);
  }
  std::printf("\nratios (whole process, median of %d):\n", rounds);
  for (const std::string& s : summary) std::printf("  %s\n", s.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
