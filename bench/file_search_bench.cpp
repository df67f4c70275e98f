// GrepFiles and FindFiles on a copy of /usr/include, timed as whole
// processes side by side with grep and ripgrep on the same tree: each round
// runs every contender once, in turn and single-threaded, each round
// starting with another; the figures are the medians of the rounds, with the
// machine's load over them, and end with the ratios against the targets, in
// wall time and then in processor time (user and system).
// Every contender writes its output into a file: into /dev/null GNU grep
// would stop at each file's first match. Before the rounds the outputs are
// compared, so that all do the same work: GrepFiles' matches per file with
// rg --count-matches, its files with those of grep -c and rg -c (which count
// lines), and FindFiles' files with grep -l's and rg -l's. In the copy each
// symbolic link to a file is replaced by the file (grep -r and rg pass over
// links, GrepFiles searches them), and both contenders search every file as
// text, hidden and ignored ones too, as GrepFiles does.
// Then the shapes that once cost the file search a power of the file's size
// more than the engine (a required run tried at every place before it): one
// GrepFiles call beside raw boost::regex_grep over the same bytes, with the
// ratio. Each GrepFiles runs in a child process that an alarm stops at the
// cap, so a slow result is reported as such instead of holding the run.
//   file_search_bench [rounds]           (default 9)
//   file_search_bench --shapes [CAP]     only the shapes (CAP seconds per run, default 20)
//   file_search_bench --child grep|find|count PATTERN ICASE WILDCARD   one run:
//       grep prints the number of matches, find the files that hold one,
//       count each file's matches as path:count (for the comparison)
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
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace RC = RegexComponent;
typedef std::chrono::steady_clock Clock;

struct Run {
  double wall = 0;
  double cpu = 0;  // user and system: on a shared machine it moves less than the wall time
};

// Runs a program with its output going into the file out and its errors
// into err.
Run Timed(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  Run r;
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The load average over the last minute.
double Load() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

// ---- One run of ours ----

// The events of the child's runs: what grep -l and rg --count-matches print.
struct Printer {
  std::string file;
  unsigned long matches = 0;
  void Found(RC::RegularExpressionCustom*, AnsiString path, bool&) {
    std::fputs(path.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  void Matched(RC::RegularExpressionCustom*, AnsiString path, const RC::REMatchInfo&, std::uint32_t, bool&) {
    if (path.str() != file) Flush();
    file = path.str();
    ++matches;
  }
  void Flush() {
    if (matches) std::printf("%s:%lu\n", file.c_str(), matches);
    matches = 0;
  }
};

int Child(int argc, char** argv) {
  if (argc != 6) return 2;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  RC::RegularExpression rx(nullptr);
  rx.SetExpression(argv[3]);
  if (std::strcmp(argv[4], "1") == 0) rx.SetOptions(rx.GetOptions() << RC::RegularExpressionCustom::CaseInsensitive);
  rx.SetFilesToMatch(argv[5]);
  rx.SetDirectoryRecursion(true);
  Printer printer;
  if (std::strcmp(argv[2], "find") == 0) {
    rx.SetOnFindFiles(RC::FindFilesEvent(&printer, &Printer::Found));
    rx.FindFiles();
  } else if (std::strcmp(argv[2], "count") == 0) {
    rx.SetOnGreppingFiles(RC::FileGreppingEvent(&printer, &Printer::Matched));
    rx.GrepFiles();
    printer.Flush();
  } else {
    std::printf("%u\n", rx.GrepFiles());
  }
  return 0;
}

// ---- The outputs compared ----

typedef std::map<std::string, unsigned long> Counts;  // path -> count, as path:count lines

std::vector<std::string> Lines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Files with a count of 0 (grep -c lists them) are left out.
Counts CountsOf(const std::string& file) {
  Counts counts;
  for (const std::string& line : Lines(file)) {
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    const unsigned long n = std::strtoul(line.c_str() + colon + 1, nullptr, 10);
    if (n) counts[line.substr(0, colon)] = n;
  }
  return counts;
}

std::set<std::string> FilesOf(const Counts& counts) {
  std::set<std::string> files;
  for (const auto& entry : counts) files.insert(entry.first);
  return files;
}

std::set<std::string> NamesIn(const std::string& file) {
  const std::vector<std::string> lines = Lines(file);
  return std::set<std::string>(lines.begin(), lines.end());
}

std::set<std::string> EntriesOf(const Counts& counts) {
  std::set<std::string> entries;
  for (const auto& entry : counts) entries.insert(entry.first + ":" + std::to_string(entry.second));
  return entries;
}

// A line in differences for each of the first few entries that only one of
// the two holds.
void Compare(const std::string& what, const std::set<std::string>& ours, const std::set<std::string>& theirs,
             std::vector<std::string>& differences) {
  std::vector<std::string> onlyOurs, onlyTheirs;
  std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
  for (std::size_t i = 0; i < onlyOurs.size() && i < 3; ++i) differences.push_back(what + ", only ours: " + onlyOurs[i]);
  for (std::size_t i = 0; i < onlyTheirs.size() && i < 3; ++i)
    differences.push_back(what + ", only theirs: " + onlyTheirs[i]);
}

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

// ---- The tree ----

// A copy of /usr/include in which every symbolic link to a file is the file
// itself and links that lead nowhere are gone; links to folders stay, and
// every contender passes over them.
void CopyTree(const std::string& tree, const std::string& scratch) {
  std::printf("copying /usr/include to %s\n", tree.c_str());
  Timed({"cp", "-r", "/usr/include", tree}, scratch, scratch);
  std::vector<fs::path> links;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree))
    if (entry.is_symlink()) links.push_back(entry.path());
  for (const fs::path& link : links) {
    std::error_code error;
    const fs::file_status target = fs::status(link, error);
    if (fs::is_directory(target)) continue;
    const fs::path file = fs::exists(target) ? fs::canonical(link, error) : fs::path();
    fs::path copy = link;
    copy += ".copy";
    if (!file.empty() && fs::is_regular_file(target)) fs::copy_file(file, copy, error);
    fs::remove(link, error);
    if (fs::exists(copy, error)) fs::rename(copy, link, error);
  }
  // The copy written out and read back into the page cache before any timing.
  sync();
  for (int i = 0; i < 3; ++i) Timed({"grep", "-r", "-c", "warm", tree}, scratch, scratch);
}

// ---- The contenders ----

struct Case {
  const char* name;
  const char* pattern;
  bool icase;
};

enum Contender { Ours, GrepCount, RgCount, RgMatches, OursFind, GrepList, RgList, Contenders };

const char* const kNames[Contenders] = {"GrepFiles",         "grep -r -c", "rg -j1 -c", "rg -j1 --count-matches",
                                        "FindFiles",         "grep -r -l", "rg -j1 -l"};

std::vector<std::vector<std::string>> CommandsOf(const Case& c, const std::string& self, const std::string& tree) {
  const std::string icase = c.icase ? "1" : "0", wildcard = tree + "/*";
  std::vector<std::vector<std::string>> commands(Contenders);
  commands[Ours] = {self, "--child", "grep", c.pattern, icase, wildcard};
  commands[OursFind] = {self, "--child", "find", c.pattern, icase, wildcard};
  commands[GrepCount] = {"grep", "-r", "-a", "-E", "-c"};
  commands[GrepList] = {"grep", "-r", "-a", "-E", "-l"};
  commands[RgCount] = {"rg", "-j1", "-a", "--no-ignore", "--hidden", "-c"};
  commands[RgMatches] = {"rg", "-j1", "-a", "--no-ignore", "--hidden", "--count-matches"};
  commands[RgList] = {"rg", "-j1", "-a", "--no-ignore", "--hidden", "-l"};
  for (int k : {GrepCount, GrepList, RgCount, RgMatches, RgList}) {
    if (c.icase) commands[k].push_back("-i");
    for (const std::string& word : {std::string("-e"), std::string(c.pattern), tree}) commands[k].push_back(word);
  }
  return commands;
}

// Runs every contender once, and ours once more counting per file, and
// compares what they printed; the differences, none when all did the same work.
std::vector<std::string> Differences(const Case& c, const std::string& self, const std::string& tree,
                                     const std::string& folder) {
  std::vector<std::vector<std::string>> commands = CommandsOf(c, self, tree);
  std::vector<std::string> out(Contenders), differences;
  const std::string err = folder + "/err";
  for (int k = 0; k < Contenders; ++k) {
    out[k] = folder + "/out-" + std::to_string(k);
    Timed(commands[k], out[k], err);
  }
  std::vector<std::string> count = commands[Ours];
  count[2] = "count";
  const std::string perFile = folder + "/out-count";
  Timed(count, perFile, err);

  const Counts ours = CountsOf(perFile);
  unsigned long total = 0;
  for (const auto& entry : ours) total += entry.second;
  const std::vector<std::string> printed = Lines(out[Ours]);
  if (printed.empty() || std::strtoul(printed[0].c_str(), nullptr, 10) != total)
    differences.push_back("GrepFiles' count is not the sum of its matches per file");
  Compare("matches per file, rg --count-matches", EntriesOf(ours), EntriesOf(CountsOf(out[RgMatches])), differences);
  const std::set<std::string> files = FilesOf(ours);
  const Counts grepLines = CountsOf(out[GrepCount]), rgLines = CountsOf(out[RgCount]);
  Compare("files with a match, grep -r -c", files, FilesOf(grepLines), differences);
  Compare("lines with a match, grep -r -c and rg -j1 -c", EntriesOf(grepLines), EntriesOf(rgLines), differences);
  for (const auto& entry : grepLines)
    if (ours.count(entry.first) && entry.second > ours.at(entry.first))
      differences.push_back("more lines than matches in " + entry.first);
  Compare("files, FindFiles", files, NamesIn(out[OursFind]), differences);
  Compare("files, grep -r -l", files, NamesIn(out[GrepList]), differences);
  Compare("files, rg -j1 -l", files, NamesIn(out[RgList]), differences);
  std::printf("%-17s outputs %s: %lu matches in %zu files\n", c.name, differences.empty() ? "agree" : "DIFFER", total,
              files.size());
  for (const std::string& d : differences) std::printf("    %s\n", d.c_str());
  return differences;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--shapes") == 0) {
    Shapes(argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 20u);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
  const std::string self = fs::canonical("/proc/self/exe").string();

  char made[] = "/tmp/ardel-files-bench-XXXXXX";
  if (!mkdtemp(made)) return 1;
  const std::string folder = made, tree = folder + "/include", err = folder + "/err";
  setenv("LC_ALL", "C", 1);
  CopyTree(tree, err);

  const Case cases[] = {{"literal", "namespace", false},
                        {"rare literal", "EOWNERDEAD", false},
                        {"literal, no case", "NameSpace", true},
                        {"class", "[A-Z][a-z]+_t", false},
                        {"alternation", "int|long|short", false}};
  std::printf("everything under LC_ALL=C; the outputs compared first:\n");
  bool agree = true;
  for (const Case& c : cases) agree = Differences(c, self, tree, folder).empty() && agree;

  std::printf("\n%d rounds, medians in seconds (load: the 1-minute load average over the rounds)\n", rounds);
  std::vector<std::string> summary, cpuSummary;
  std::vector<std::string> out(Contenders);
  for (int k = 0; k < Contenders; ++k) out[k] = folder + "/out-" + std::to_string(k);
  for (const Case& c : cases) {
    const std::vector<std::vector<std::string>> commands = CommandsOf(c, self, tree);
    std::vector<double> wall[Contenders], cpu[Contenders];
    double lowLoad = 1e9, highLoad = 0;
    for (int r = 0; r < rounds; ++r) {
      const double load = Load();
      lowLoad = std::min(lowLoad, load);
      highLoad = std::max(highLoad, load);
      // Each round starts with another contender, so that none is always first.
      for (int i = 0; i < Contenders; ++i) {
        const int k = (i + r) % Contenders;
        const Run run = Timed(commands[k], out[k], err);
        wall[k].push_back(run.wall);
        cpu[k].push_back(run.cpu);
      }
    }
    double w[Contenders], p[Contenders];
    for (int k = 0; k < Contenders; ++k) {
      w[k] = Median(wall[k]);
      p[k] = Median(cpu[k]);
    }
    std::printf("%-17s load %.1f-%.1f\n", c.name, lowLoad, highLoad);
    for (int k = 0; k < Contenders; ++k) std::printf("    %-23s %.3f  (processor %.3f)\n", kNames[k], w[k], p[k]);
    auto ratios = [&](const double* t) {
      auto mark = [](double ratio, double target) { return ratio <= target ? "" : " MISS"; };
      char line[320];
      std::snprintf(line, sizeof line,
                    "GrepFiles/grep -c %.2f%s  /rg --count-matches %.2f%s  /rg -c %.2f  "
                    "FindFiles/grep -l %.2f%s  /rg -l %.2f%s",
                    t[Ours] / t[GrepCount], mark(t[Ours] / t[GrepCount], 1.0), t[Ours] / t[RgMatches],
                    mark(t[Ours] / t[RgMatches], 1.1), t[Ours] / t[RgCount], t[OursFind] / t[GrepList],
                    mark(t[OursFind] / t[GrepList], 1.0), t[OursFind] / t[RgList], mark(t[OursFind] / t[RgList], 1.1));
      return std::string(line);
    };
    char label[64];
    std::snprintf(label, sizeof label, "%-17s ", c.name);
    summary.push_back(label + ratios(w));
    cpuSummary.push_back(std::string(18, ' ') + "processor: " + ratios(p));
    std::fflush(stdout);
  }
  std::printf("\nratios (whole process, median of %d; targets: GrepFiles 1.0 against grep -r -c and 1.1 against\n"
              "rg --count-matches, FindFiles 1.0 against grep -r -l and 1.1 against rg -l; rg -c for scale):\n",
              rounds);
  for (std::size_t i = 0; i < summary.size(); ++i) std::printf("  %s\n  %s\n", summary[i].c_str(), cpuSummary[i].c_str());
  if (!agree) std::printf("  the outputs differed (above): these contenders did not all do the same work\n");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  Shapes(20);
  return 0;
}
