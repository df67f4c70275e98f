// The tidy command end to end, on the main window's editor under Qt's
// offscreen platform: generated pages of 1, 4 and 16 MB (code page 949),
// each loaded into the editor and shown, then Ctrl+D's handler timed until
// the editor holds the result. Beside it: how long the editor's view then
// takes to show the result (in slices, the window stays responsive), the
// peak memory above the program's idle size (measured in a fresh process
// per size) and Debian's `tidy -q -i` on the same page. The run ends with a
// summary against the targets.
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
  std::printf("\n16 MB / 1 MB time ratio: %.1f\n", t1 > 0 ? t16 / t1 : 0);
  target(t16 > 0 && 16 / t16 >= 20, ">= 20 MB/s end to end (16 MB page)");
  target(t1 > 0 && t16 / t1 <= 18, "16 MB page costs <= 18x the 1 MB page");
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
  } else {
    StartProgram();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary(argv[0]);
  }
  VclLayer::EndApplication();
  if (argc != 3) std::filesystem::remove_all(Folder());
  return status;
}
