// GrepFiles and FindFiles on a copy of /usr/include, timed as whole
// processes side by side with grep and ripgrep on the same tree: each round
// runs every contender once, in turn, single-threaded, output discarded; the
// figures are the medians. Ends with the ratios against the targets. A timed
// program, not a test. Processor-time ratios (user and system) follow the
// wall-time ones.
// Then the shapes that once cost the file search a power of the file's size
// more than the engine (a required run tried at every place before it): one
// GrepFiles call beside raw boost::regex_grep over the same bytes, with the
// ratio. Each GrepFiles runs in a child process that an alarm stops at the
// cap, so a slow result is reported as such instead of holding the run.
//   file_search_bench [rounds]           (default 5)
//   file_search_bench --shapes [CAP]     only the shapes (CAP seconds per run, default 20)
//   file_search_bench --child grep|find PATTERN ICASE WILDCARD   one run
#include "RegularExpression.h"

#include <boost/regex.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

// The processor time (user and system) of the last program Timed ran: on a
// shared machine it moves less than the wall time.
double lastCpu = 0;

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
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  lastCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

// ---- The shapes of the required run ----

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Repeats run until it has taken a few tenths of a second (at least once);
// the best time of one run.
template <class Run>
double Best(Run run) {
  double best = 1e9, total = 0;
  for (int i = 0; i < 100 && total < 0.3; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    const double t = Seconds(start);
    best = std::min(best, t);
    total += t;
  }
  return best;
}

struct Timing {
  bool stopped = false;  // the cap ended it
  double seconds = 0;
  std::uint32_t matches = 0;
};

// GrepFiles of pattern over one file, in a child process that the alarm
// stops after cap seconds.
Timing GrepFilesTimed(const std::string& pattern, const std::string& file, unsigned cap) {
  int pipefd[2];
  if (pipe(pipefd) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    close(pipefd[0]);
    alarm(cap);
    RegexComponent::RegularExpression rx(nullptr);
    rx.SetExpression(pattern.c_str());
    rx.SetFilesToMatch(file.c_str());
    Timing t;
    t.seconds = Best([&] { t.matches = rx.GrepFiles(); });
    const ssize_t written = write(pipefd[1], &t, sizeof t);
    _exit(written == static_cast<ssize_t>(sizeof t) ? 0 : 1);
  }
  close(pipefd[1]);
  const Clock::time_point start = Clock::now();
  Timing t;
  const ssize_t got = read(pipefd[0], &t, sizeof t);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof t)) {
    t = Timing();
    t.stopped = true;
    t.seconds = Seconds(start);
  }
  return t;
}

// Raw regex_grep over the file's bytes, compiled as the file search compiles.
Timing RawGrep(const std::string& pattern, const std::string& bytes) {
  const boost::regex e(pattern, boost::regex_constants::normal);
  Timing t;
  t.seconds = Best([&] {
    t.matches = boost::regex_grep([](const boost::cmatch&) { return true; }, bytes.data(), bytes.data() + bytes.size(),
                                  e);
  });
  return t;
}

void Shapes(unsigned cap) {
  char folder[] = "/tmp/ardel-shapes-bench-XXXXXX";
  if (!mkdtemp(folder)) std::exit(1);
  struct Shape {
    const char* pattern;
    std::string name;
    std::string bytes;
  };
  std::vector<Shape> shapes;
  for (std::size_t n : {500, 1000, 2000}) shapes.push_back({"b+b+\\Ab", std::to_string(n) + " B of b", std::string(n, 'b')});
  // One line, "ab" every 100 bytes and never at a word's end: no match.
  for (std::size_t kb : {10, 20, 40, 80}) {
    std::string line;
    while (line.size() < kb * 1000) line += std::string(98, 'x') + "ab";
    line += "x\n";
    shapes.push_back({"[^\\n]*ab\\b", std::to_string(kb) + " kB line", line});
  }
  std::printf("\nrequired-run shapes: one GrepFiles call against raw regex_grep over the same bytes\n"
              "(best of repeated runs, seconds; GrepFiles stopped after %u s)\n", cap);
  for (const Shape& s : shapes) {
    const std::string file = std::string(folder) + "/file";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size() || std::fclose(f) != 0) std::exit(1);
    const Timing ours = GrepFilesTimed(s.pattern, file, cap);
    const Timing raw = RawGrep(s.pattern, s.bytes);
    char line[256];
    if (ours.stopped)
      std::snprintf(line, sizeof line, "%-14s %-14s GrepFiles > %u s (stopped)  regex_grep %.6f  ratio > %.0f", s.pattern,
                    s.name.c_str(), cap, raw.seconds, cap / std::max(raw.seconds, 1e-9));
    else
      std::snprintf(line, sizeof line, "%-14s %-14s GrepFiles %.6f  regex_grep %.6f  ratio %.1f  (matches %u, %u)",
                    s.pattern, s.name.c_str(), ours.seconds, raw.seconds, ours.seconds / std::max(raw.seconds, 1e-9),
                    ours.matches, raw.matches);
    std::printf("  %s\n", line);
    std::fflush(stdout);
    std::remove(file.c_str());
  }
  rmdir(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--shapes") == 0) {
    Shapes(argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 20u);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  char folder[] = "/tmp/ardel-files-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string tree = std::string(folder) + "/include";
  std::printf("copying /usr/include to %s\n", tree.c_str());
  Timed({"cp", "-r", "/usr/include", tree});
  // The copy written out and read back into the page cache before any timing.
  sync();
  for (int i = 0; i < 3; ++i) Timed({"grep", "-r", "-c", "warm", tree});

  const Case cases[] = {{"literal", "namespace", false, 1.0, 1.0},
                        {"rare literal", "EOWNERDEAD", false, 1.0, 1.0},
                        {"literal, no case", "NameSpace", true, 1.0, 1.0},
                        {"class", "[A-Z][a-z]+_t", false, 1.0, 1.0},
                        {"alternation", "int|long|short", false, 1.5, 1.3}};
  const std::string wildcard = tree + "/*";
  std::printf("%d rounds, medians in seconds; grep and rg under LC_ALL=C\n", rounds);
  setenv("LC_ALL", "C", 1);
  std::vector<std::string> summary, cpuSummary;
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
    const std::vector<std::vector<std::string>> commands = {{self, "--child", "grep", c.pattern, icase, wildcard},
                                                            grepFlags,
                                                            rgFlags,
                                                            {self, "--child", "find", c.pattern, icase, wildcard},
                                                            listFlags};
    std::vector<double>* const times[] = {&ours, &grep, &rg, &oursFind, &grepList};
    std::vector<double> cpu[5];
    for (int r = 0; r < rounds; ++r)
      // Each round starts with another contender, so that none is always first.
      for (std::size_t k = 0; k < commands.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(r)) % commands.size();
        times[i]->push_back(Timed(commands[i]));
        cpu[i].push_back(lastCpu);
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
    const double co = Median(cpu[0]), cg = Median(cpu[1]), cr = Median(cpu[2]), cf = Median(cpu[3]), cl = Median(cpu[4]);
    std::snprintf(line, sizeof line, "%-17s processor time: GrepFiles/grep %.2f  GrepFiles/rg %.2f  FindFiles/grep -l %.2f",
                  "", co / cg, co / cr, cf / cl);
    cpuSummary.push_back(line);
    std::fflush(stdout);
  }
  std::printf("\nratios (whole process, median of %d):\n", rounds);
  for (std::size_t i = 0; i < summary.size(); ++i)
    std::printf("  %s\n  %s\n", summary[i].c_str(), cpuSummary[i].c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  Shapes(20);
  return 0;
}
