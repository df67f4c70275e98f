// Several components on several threads at once for a few seconds: string
// and file operations under the three locale models, without a locale DLL
// and with two DLLs that read the expression differently (see
// separate_components_test.cpp). Components are reused from task to task,
// made afresh, copied, and now and then run on a thread that lives for one
// task. Every result is compared with the same task run alone, before the
// threads start.
#include "ComponentProbe.h"
#include "FileOpsRecorder.h"
#include "StringOpsRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

namespace RegexComponentTest {
namespace {

const char* const kDlls[] = {"", "locale_msgs", "locale_zero"};
const RC::LocaleModels kModels[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};
const char* const kExpressions[] = {"(x)%(y)&z", "\\w%(y)&(z)"};
const char kText[] = "x%y&z x z y&z";

enum Operation { MatchAll, Search, Grep, Merge, MergeWithHandler, Split, GrepFiles, FindFiles, ChangeFiles, Operations };

struct Task {
  int model, dll, expression, operation;
  bool operator<(const Task& o) const {
    return std::tie(model, dll, expression, operation) < std::tie(o.model, o.dll, o.expression, o.operation);
  }
};

std::vector<Task> AllTasks() {
  std::vector<Task> tasks;
  for (int m = 0; m < 3; ++m)
    for (int d = 0; d < 3; ++d)
      for (int e = 0; e < 2; ++e)
        for (int o = 0; o < Operations; ++o) tasks.push_back({m, d, e, o});
  return tasks;
}

std::string Describe(const Task& t) {
  return "model " + std::to_string(t.model) + ", dll '" + kDlls[t.dll] + "', expression " + kExpressions[t.expression] +
         ", operation " + std::to_string(t.operation);
}

struct KeepEveryMatch {
  void OnMerging(RegularExpressionCustom*, const REMatchInfo&, std::uint32_t, std::uint32_t, bool&) {}
  GreppingEvent Event() { return GreppingEvent(this, &KeepEveryMatch::OnMerging); }
};

void Print(std::ostream& out, const std::vector<Report>& reports) {
  for (const Report& r : reports) {
    for (const auto& e : r.entries) out << '(' << e.first << ',' << e.second << ')';
    out << r.lineIndex << ':' << r.startOfLine << '[' << r.formatted << "] ";
  }
}

// The task's settings on rx, its operation over folder's files, and what it
// gave, as text. The files are written afresh each time.
std::string Outcome(Probe& rx, const Task& t, const TempDir& folder) {
  Recorder strings;
  FileRecorder files;
  KeepEveryMatch keep;
  rx.SetLocaleModel(kModels[t.model]);
  rx.SetLocaleDll(*kDlls[t.dll] ? AnsiString(TestDll(kDlls[t.dll])) : AnsiString());
  rx.SetExpression(kExpressions[t.expression]);
  rx.SetFormatString("<$1|$2>");
  rx.SetMergeCopy(true);
  rx.SetStringToMatch(kText);
  rx.SetFilesToMatch(AnsiString(folder / "*.txt"));
  rx.SetOnSearching(MatchingEvent());
  rx.SetOnGrepping(GreppingEvent());
  rx.SetOnMerging(GreppingEvent());
  rx.SetOnGreppingFiles(FileGreppingEvent());
  rx.SetOnFindFiles(FindFilesEvent());
  std::ostringstream out;
  auto relative = [&](const std::string& path) { return path.substr(folder.Path().size()); };
  WriteFile(folder / "a.txt", std::string(kText) + "\n");
  WriteFile(folder / "b.txt", "z y&z\nx\n");
  switch (t.operation) {
    case MatchAll:
      for (const char* text : {"x", "z", "y&z", kText}) {
        rx.SetStringToMatch(text);
        out << rx.MatchAll();
      }
      break;
    case Search:
      rx.SetOnSearching(strings.Matching());
      out << rx.Search();
      Print(out, strings.reports);
      break;
    case Grep:
      rx.SetOnGrepping(strings.Grepping());
      out << rx.Grep() << ' ';
      Print(out, strings.reports);
      break;
    case Merge:
    case MergeWithHandler: {
      if (t.operation == MergeWithHandler) rx.SetOnMerging(keep.Event());
      AnsiString merged;
      rx.Merge(merged);
      out << merged.str();
      break;
    }
    case Split: {
      TStringList pieces;
      out << rx.Split(pieces);
      for (int i = 0; i < pieces.Count(); ++i) out << '|' << pieces[i].str();
      break;
    }
    case GrepFiles: {
      rx.SetOnGreppingFiles(files.Grepping());
      out << rx.GrepFiles();
      std::vector<std::string> seen;  // in name order: folders list their files in an order of their own
      for (const FileReport& r : files.reports) {
        std::ostringstream one;
        one << relative(r.file) << r.lineIndex;
        for (const auto& e : r.entries) one << '(' << e.first << ',' << e.second << ')';
        seen.push_back(one.str());
      }
      std::stable_sort(seen.begin(), seen.end(),
                       [](const std::string& a, const std::string& b) { return a.substr(0, 6) < b.substr(0, 6); });
      for (const std::string& s : seen) out << ' ' << s;
      break;
    }
    case FindFiles: {
      rx.SetOnFindFiles(files.Finding());
      out << rx.FindFiles();
      std::vector<std::string> found;
      for (const std::string& f : files.found) found.push_back(relative(f));
      std::sort(found.begin(), found.end());
      for (const std::string& f : found) out << ' ' << f;
      break;
    }
    default:
      out << rx.ChangeFiles() << ' ' << (rx.GetChangeFilesErrors() ? rx.GetChangeFilesErrors()->size() : 0) << ' '
          << ReadBytes(folder / "a.txt") << '/' << ReadBytes(folder / "b.txt");
      break;
  }
  return out.str();
}

TEST(Stress, ComponentsOnSeveralThreadsGiveWhatEachGivesAlone) {
  const std::vector<Task> tasks = AllTasks();
  std::map<Task, std::string> alone;
  {
    TempDir folder;
    for (const Task& t : tasks) {
      ResetCatalogues();
      Probe rx;
      alone[t] = Outcome(rx, t, folder);
    }
  }
  // The DLLs change what the tasks find.
  auto of = [&](int model, int dll, int operation) { return alone[Task{model, dll, 0, operation}]; };
  EXPECT_NE(of(1, 1, Merge), of(1, 2, Merge));
  EXPECT_NE(of(0, 1, Merge), of(0, 0, Merge));
  EXPECT_NE(of(1, 1, GrepFiles), of(1, 2, GrepFiles));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::mutex mutex;
  std::vector<std::string> wrong;  // the first few
  std::atomic<unsigned> runs{0}, mismatches{0};
  auto check = [&](const Task& t, const std::string& got) {
    ++runs;
    if (got == alone[t]) return;
    ++mismatches;
    std::lock_guard<std::mutex> lock(mutex);
    if (wrong.size() < 5) wrong.push_back(Describe(t) + ": " + got + " instead of " + alone[t]);
  };
  const int threads = 4;
  std::vector<std::thread> workers;
  for (int n = 0; n < threads; ++n) {
    workers.emplace_back([&, n] {
      std::mt19937 random(static_cast<unsigned>(n) + 1);
      TempDir folder;
      Probe kept[2];
      for (unsigned i = 0; std::chrono::steady_clock::now() < deadline || i < 50; ++i) {
        const Task& t = tasks[random() % tasks.size()];
        switch (random() % 8) {
          case 0: {  // afresh
            Probe rx;
            check(t, Outcome(rx, t, folder));
            break;
          }
          case 1: {  // a copy of a component used before
            Probe rx(kept[0]);
            check(t, Outcome(rx, t, folder));
            break;
          }
          case 2: {  // on a thread of its own, for this task alone
            std::string got;
            std::thread([&] {
              Probe rx;
              got = Outcome(rx, t, folder);
            }).join();
            check(t, got);
            break;
          }
          default:
            check(t, Outcome(kept[random() % 2], t, folder));
            break;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(mismatches.load(), 0u) << "of " << runs.load() << " runs; " << ::testing::PrintToString(wrong);
  EXPECT_GT(runs.load(), 200u);
}

}  // namespace
}  // namespace RegexComponentTest
