// The tidy command end to end, on the main window's editor under Qt's
// offscreen platform: generated pages of 1, 4 and 16 MB (code page 949),
// each loaded into the editor and shown, then Ctrl+D's handler timed until
// the editor holds the result. Beside it: how long the editor's view then
// takes to show the result (in slices, the window stays responsive), the
// peak memory above the program's idle size (measured in a fresh process
// per size) and Debian's `tidy -q -i` on the same page. Then the whole
// process on a real page (the HTML documentation that Debian packages
// install under /usr/share/doc, concatenated to 1, 4 and 16 MiB): a fresh
// program that opens the page, shows it, tidies it, shows the result and
// saves it, under UTF-8 and under CP949, against `tidy -q -i` on the same
// page in its own charset (UTF-8) and with `-raw` (CP949). The run ends
// with a summary against the targets.
#include "about.h"
#include "option.h"
#include "regex.h"

#include "page_generator.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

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
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::size_t MB = 1 << 20;
const int Sizes[] = {1, 4, 16};

typedef std::chrono::steady_clock Clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("ardel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// The page in the code page of the program's texts, and as a file.
const std::string& Page(int mb) {
  static std::map<int, std::string> pages;
  std::string& page = pages[mb];
  if (page.empty()) page = Win32Layer::Utf8ToAnsi(Bench::PageGenerator::Page(static_cast<std::size_t>(mb) * MB));
  return page;
}
std::string PageFile(int mb) {
  const std::string name = (Folder() / ("page-" + std::to_string(mb) + ".htm")).string();
  if (!std::filesystem::exists(name)) std::ofstream(name, std::ios::binary) << Page(mb);
  return name;
}

// The real page: Debian's HTML documentation, the files in the order of
// their paths, repeated when they are fewer than the size, cut at the last
// line end within mb MiB. UTF-8 text as the packages install it (a file in
// another charset stays as its bytes); empty when there is none.
const std::string& RealPage(int mb) {
  static std::map<int, std::string> pages;
  std::string& page = pages[mb];
  if (!page.empty()) return page;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it("/usr/share/doc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string extension = it->path().extension().string();
    if ((extension == ".html" || extension == ".htm") && it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  const std::size_t size = static_cast<std::size_t>(mb) * MB;
  while (!files.empty() && page.size() < size) {
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      page.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (page.size() >= size) break;
    }
  }
  if (page.size() > size) page.erase(page.rfind('\n', size - 1) + 1);
  return page;
}

// The code pages of the whole-process runs, by iconv name.
const char* const CodePages[] = {"UTF-8", "CP949"};

// The real page as a file in a code page.
std::string RealPageFile(int codePage, int mb) {
  const std::string name = (Folder() / ("real-" + std::to_string(codePage) + "-" + std::to_string(mb) + ".htm")).string();
  if (!std::filesystem::exists(name)) {
    Win32Layer::SetAnsiCodePageForTesting(CodePages[codePage]);
    std::ofstream(name, std::ios::binary) << Win32Layer::Utf8ToAnsi(RealPage(mb));
    Win32Layer::SetAnsiCodePageForTesting("CP949");
  }
  return name;
}

// The program's windows as WinMain makes them; the settings file (absent:
// the default options) lies in the bench's folder.
void StartProgram() {
  TApplication::SetExeNameForTesting((Folder() / "ardel").c_str());
  Application->CreateForm(Ardel);
  Application->CreateForm(AboutBox);
  Application->CreateForm(Form1);
  Ardel->Show();
  Application->ProcessMessages();
}

QPlainTextEdit* Editor() { return static_cast<QPlainTextEdit*>(Ardel->Memo1->Widget()); }

// Runs the event loop until the editor shows its whole text.
void AwaitView() {
  do QApplication::processEvents();
  while (Editor()->isReadOnly());
}

struct Figures {
  std::vector<double> tidy;  // seconds per run of the command
  std::vector<double> view;  // seconds until the view showed the result
  double htmlTidy = 0;
  double peakAboveIdle = 0;  // bytes
};
std::map<int, Figures> figures;

struct ProcessFigures {
  std::vector<double> ardel;  // seconds of a whole program run
  std::vector<double> htmlTidy;
};
std::map<std::pair<int, int>, ProcessFigures> processes;  // by code page and size

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void TidyCommand(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const std::string& page = Page(mb);
  Figures& f = figures[mb];
  for (auto _ : state) {
    state.PauseTiming();
    Ardel->Memo1->Lines()->SetText(page);
    AwaitView();
    state.ResumeTiming();
    const auto start = Clock::now();
    Ardel->ToolCoding->Execute();
    f.tidy.push_back(Seconds(start));
    state.PauseTiming();
    const auto shown = Clock::now();
    AwaitView();
    f.view.push_back(Seconds(shown));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["lines_out"] = Ardel->Memo1->Lines()->Count();
}
BENCHMARK(TidyCommand)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int Run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void HtmlTidy(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const std::string file = PageFile(mb);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (Run({"tidy", "-q", "-i", file}) < 0) {
      state.SkipWithError("tidy is not installed");
      return;
    }
    figures[mb].htmlTidy = Seconds(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page(mb).size()));
}
// Once per size: it takes minutes on the large page.
BENCHMARK(HtmlTidy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

// A fresh program run, as the user does it: open the page, see it, Ctrl+D,
// see the result, save it. Timed from outside, start-up and exit included,
// as HTML Tidy's run is.
void WholeProcess(benchmark::State& state) {
  const int codePage = static_cast<int>(state.range(0));
  const int mb = static_cast<int>(state.range(1));
  const std::string file = RealPageFile(codePage, mb);
  const std::string out = (Folder() / "saved.htm").string();
  for (auto _ : state) {
    const auto start = Clock::now();
    if (Run({"/proc/self/exe", "--process", CodePages[codePage], file, out}) != 0) {
      state.SkipWithError("the program run failed");
      return;
    }
    processes[{codePage, mb}].ardel.push_back(Seconds(start));
  }
  state.SetLabel(CodePages[codePage]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RealPage(mb).size()));
}
BENCHMARK(WholeProcess)
    ->ArgsProduct({{0, 1}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// HTML Tidy on the same page: the UTF-8 page in its own charset, the CP949
// page as raw bytes (read as UTF-8 it would warn about every Korean byte).
void HtmlTidyWhole(benchmark::State& state) {
  const int codePage = static_cast<int>(state.range(0));
  const int mb = static_cast<int>(state.range(1));
  const std::string file = RealPageFile(codePage, mb);
  const std::string out = (Folder() / "tidied.htm").string();
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::vector<std::string> words =
        codePage == 0 ? std::vector<std::string>{"tidy", "-q", "-i", "-utf8", "-o", out, file}
                      : std::vector<std::string>{"tidy", "-q", "-i", "-raw", "-o", out, file};
    if (Run(words) < 0) {
      state.SkipWithError("tidy is not installed");
      return;
    }
    processes[{codePage, mb}].htmlTidy.push_back(Seconds(start));
  }
  state.SetLabel(CodePages[codePage]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RealPage(mb).size()));
}
BENCHMARK(HtmlTidyWhole)
    ->ArgsProduct({{0, 1}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return 0;
}

// In a fresh process: the program idle with its windows up, then the page
// opened, shown, tidied and shown again as the user does it. Prints the
// peak resident size above the idle size, in bytes.
int MemoryProbe(const std::string& file) {
  StartProgram();
  const long idle = StatusKilobytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  Ardel->Memo1->Lines()->LoadFromFile(file.c_str());
  AwaitView();
  Ardel->ToolCoding->Execute();
  AwaitView();
  const long peak = StatusKilobytes("VmHWM");
  std::printf("%ld\n", (peak - idle) * 1024);
  return 0;
}

// The whole-process run of a fresh program under a code page.
int ProcessRun(const std::string& file, const std::string& out) {
  StartProgram();
  Ardel->Memo1->Lines()->LoadFromFile(file.c_str());
  AwaitView();
  Ardel->ToolCoding->Execute();
  AwaitView();
  Ardel->Memo1->Lines()->SaveToFile(out.c_str());
  return 0;
}

double PeakAboveIdle(const char* self, int mb) {
  const std::string out = (Folder() / ("memory-" + std::to_string(mb))).string();
  const std::string command = std::string("'") + self + "' --memory '" + PageFile(mb) + "' > '" + out + "'";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(out);
  double bytes = -1;
  in >> bytes;
  return bytes;
}

void Summary(const char* self) {
  std::printf("\nTidy command on the main window's editor (code page 949, default options)\n");
  std::printf("%6s %10s %9s %10s %12s %9s %12s\n", "page", "tidy (s)", "MB/s", "view (s)", "peak-idle", "x page",
              "tidy -q -i");
  for (int mb : Sizes) {
    Figures& f = figures[mb];
    f.peakAboveIdle = PeakAboveIdle(self, mb);
    const double t = Median(f.tidy);
    std::printf("%4d MB %10.3f %9.1f %10.3f %9.1f MB %9.1f %10.3f s\n", mb, t, t > 0 ? mb / t : 0, Median(f.view),
                f.peakAboveIdle / MB, f.peakAboveIdle / (mb * double(MB)), f.htmlTidy);
  }
  const double t1 = Median(figures[1].tidy), t16 = Median(figures[16].tidy);
  bool ok = true;
  auto target = [&ok](bool met, const char* text) {
    std::printf("  %s %s\n", met ? "met:   " : "MISSED:", text);
    ok = ok && met;
  };
  const double worst16 = figures[16].tidy.empty() ? 0 : *std::max_element(figures[16].tidy.begin(), figures[16].tidy.end());
  std::printf("\n16 MB / 1 MB time ratio: %.1f (slowest 16 MB run: %.1f)\n", t1 > 0 ? t16 / t1 : 0,
              t1 > 0 ? worst16 / t1 : 0);
  target(t16 > 0 && 16 / t16 >= 20, ">= 20 MB/s end to end (16 MB page)");
  target(t1 > 0 && t16 / t1 <= 16, "16 MB page costs <= 16x the 1 MB page");

  std::printf("\nWhole process on the real page (open, show, Ctrl+D, show, save) against tidy -q -i\n");
  std::printf("%6s %7s %11s %11s %8s\n", "page", "code", "ardel (s)", "tidy (s)", "ratio");
  for (int codePage = 0; codePage < 2; ++codePage) {
    for (int mb : Sizes) {
      const ProcessFigures& p = processes[{codePage, mb}];
      const double a = Median(p.ardel), h = Median(p.htmlTidy);
      std::printf("%4d MB %7s %11.3f %11.3f %8.2f\n", mb, CodePages[codePage], a, h, h > 0 ? a / h : 0);
    }
    const ProcessFigures& p = processes[{codePage, 16}];
    const double a = Median(p.ardel), h = Median(p.htmlTidy);
    target(a > 0 && h > 0 && a <= 0.5 * h,
           codePage == 0 ? "whole process <= 0.5x tidy -q -i (16 MB, UTF-8)"
                         : "whole process <= 0.5x tidy -q -i -raw (16 MB, CP949)");
  }
  bool memory = true;
  for (int mb : Sizes) memory = memory && figures[mb].peakAboveIdle >= 0 && figures[mb].peakAboveIdle <= 10.0 * mb * MB;
  target(memory, "peak memory <= 10x the page's size above idle (every size)");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  Win32Layer::SetAnsiCodePageForTesting("CP949");
  VclLayer::StartApplication(argc, argv);
  int status = 0;
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
    status = MemoryProbe(argv[2]);
  } else if (argc == 5 && std::strcmp(argv[1], "--process") == 0) {
    Win32Layer::SetAnsiCodePageForTesting(argv[2]);
    status = ProcessRun(argv[3], argv[4]);
  } else {
    StartProgram();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary(argv[0]);
  }
  VclLayer::EndApplication();
  // A child run made a folder of its own (its settings file would lie there).
  std::filesystem::remove_all(Folder());
  return status;
}
