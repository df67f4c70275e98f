// ChangeFiles over a copy of a source tree (by default /usr/include, symbolic
// links resolved so that every tool sees the same plain files) beside GNU
// sed rewriting the same tree in place: `find -type f -exec sed -E -i` (every
// file) and `grep -rlZ | xargs -0 sed -E -i` (only the files that match).
// Each run, ours included, is a whole process started on a fresh copy, timed
// from start to exit; rounds interleave the three tools and the median counts.
// The first round also checks that ChangeFiles left the same bytes as sed.
//   change_bench [--rounds N] [--only NAME] [SOURCE]   (NAME: part of a case's name)
//   change_bench --change DIR PATTERN REPLACEMENT   (one ChangeFiles run)
#include "RegularExpression.h"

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

struct Case {
  const char* name;
  const char* pattern;  // the same text for the component (normal syntax) and sed -E
  const char* replacement;
};
const Case cases[] = {
    {"literal in many files", "namespace", "NAMESPACE"},
    {"rare literal", "epoll_wait", "EPOLL_WAIT"},
    {"alternation", "int|long|short", "Q"},
};

int Run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Timed(const std::vector<std::string>& words) {
  const auto start = Clock::now();
  Run(words);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void FreshCopy(const std::string& source, const std::string& copy) {
  Run({"rm", "-rf", copy});
  // Links resolved; a dangling one is simply left out.
  Run({"sh", "-c", "cp -rL '" + source + "' '" + copy + "' 2>/dev/null; true"});
  Run({"sync"});
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int ChangeOnce(const char* dir, const char* pattern, const char* replacement) {
  RegexComponent::RegularExpression change(nullptr);
  change.SetFilesToMatch(std::string(dir) + "/*");
  change.SetDirectoryRecursion(true);
  change.SetExpression(pattern);
  change.SetFormatString(replacement);
  const std::int32_t total = change.ChangeFiles();
  const auto* problems = change.GetChangeFilesErrors();
  std::printf("%d replacements, %zu problems\n", total, problems ? problems->size() : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--change") == 0) return ChangeOnce(argv[2], argv[3], argv[4]);
  int rounds = 3;
  std::string source = "/usr/include", only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else source = argv[i];
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string work = (std::filesystem::temp_directory_path() / ("ardel-change-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(work);
  const std::string copy = work + "/tree", check = work + "/check";

  std::printf("%-22s %10s %10s %10s %10s %10s\n", "case", "ours s", "find s", "grep s", "vs find", "vs grep");
  for (const Case& c : cases) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    const std::string sed = std::string("s/") + c.pattern + "/" + c.replacement + "/g";
    const std::vector<std::string> ours = {self, "--change", copy, c.pattern, c.replacement};
    const std::vector<std::string> find = {"find", copy, "-type", "f", "-exec", "sed", "-E", "-i", sed, "{}", "+"};
    const std::vector<std::string> grep = {"sh", "-c",
                                           "grep -rlZ -E '" + std::string(c.pattern) + "' '" + copy +
                                               "' | xargs -0 -r sed -E -i '" + sed + "'"};
    std::vector<double> o, f, g;
    for (int round = 0; round < rounds; ++round) {
      FreshCopy(source, copy);
      o.push_back(Timed(ours));
      if (round == 0) {
        FreshCopy(source, check);
        Run({"sh", "-c", "find '" + check + "' -type f -exec sed -E -i '" + sed + "' {} +"});
        if (Run({"diff", "-rq", copy, check}) != 0) std::printf("%s: ChangeFiles and sed differ\n", c.name);
        Run({"rm", "-rf", check});
      }
      FreshCopy(source, copy);
      f.push_back(Timed(find));
      FreshCopy(source, copy);
      g.push_back(Timed(grep));
    }
    const double mo = Median(o), mf = Median(f), mg = Median(g);
    std::printf("%-22s %10.2f %10.2f %10.2f %9.2fx %9.2fx\n", c.name, mo, mf, mg, mo / mf, mo / mg);
    std::fflush(stdout);
  }
  Run({"rm", "-rf", work});
  return 0;
}
