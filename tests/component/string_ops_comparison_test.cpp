// Match, MatchAll, Search, Grep, Merge and Split against the plain engine over
// the same bytes and flags (string_ops_comparison.h): random cases from fixed
// seeds under all three locale models, with grep and merge handlers that
// accept every match, refuse one or throw out of one, under the process's
// locale and under the C, a UTF-8 and the EUC-KR locale. Apart from them,
// the shapes where the string operations once parted from the engine, or
// where the engine itself gives no answer, as a table each.
#include "ChildProcess.h"
#include "ComponentProbe.h"
#include "string_ops_comparison.h"
#include "locale_guards.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace RegexComponentTest {
namespace {

using namespace StringOpsComparison;

// One locale for the C library (the C model), the standard library's global
// locale (the standard-locale model), and the Win32 layer's user locale and
// code page with the Win32-locale traits' tables built from them; all put
// back as they were when the scope ends. An empty name keeps the process's.
class LocaleScope {
public:
  LocaleScope(const std::string& name, const std::string& codePage) {
    if (name.empty()) return;
    const char* saved = std::setlocale(LC_ALL, nullptr);
    savedC_ = saved ? saved : "C";
    if (!std::setlocale(LC_ALL, name.c_str())) {
      installed_ = false;
      return;
    }
    try {
      std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      std::setlocale(LC_ALL, savedC_.c_str());
      installed_ = false;
      return;
    }
    active_ = true;
    user_.reset(new UserLocaleGuard(name.c_str()));
    page_.reset(new PageGuard(codePage.c_str()));
    RebuildTraitsTables();
  }
  ~LocaleScope() {
    if (!active_) return;
    std::locale::global(savedGlobal_);
    std::setlocale(LC_ALL, savedC_.c_str());
    page_.reset();
    user_.reset();
    RebuildTraitsTables();
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool Installed() const { return installed_; }

private:
  // The tables are rebuilt only after a catalogue change: naming another and
  // then none again forces one, and leaves no catalogue named.
  static void RebuildTraitsTables() {
    RegexEngine::w32_regex_traits<char>::set_message_catalogue("-");
    RegexEngine::w32_regex_traits<char>::set_message_catalogue("");
    RegexEngine::w32_regex_traits<char>::update();
  }

  bool installed_ = true;
  bool active_ = false;
  std::string savedC_;
  std::locale savedGlobal_;
  std::unique_ptr<UserLocaleGuard> user_;
  std::unique_ptr<PageGuard> page_;
};

struct LocaleParam {
  const char* label;
  const char* name;      // POSIX locale name; empty: the process's own
  const char* codePage;  // the ANSI code page under it, by iconv name
  std::uint32_t seed;
};

// Names the locale in the test's messages.
void PrintTo(const LocaleParam& p, std::ostream* out) { *out << p.label; }

class StringOpsAgainstTheEngine : public ::testing::TestWithParam<LocaleParam> {
protected:
  void TearDown() override { ResetCatalogues(); }
};

// Long enough to meet every kind of case many times: about 0.6 s a locale in
// an optimised build, 3 s under the sanitizers.
const int kRounds = 3000;

// A case that the operations do not return from fails its test at the
// deadline, not the whole suite at the runner's; plenty for the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
const unsigned kScale = 3;
#else
const unsigned kScale = 1;
#endif
const unsigned kRandomDeadline = 20 * kScale;
const unsigned kFewCasesDeadline = 3 * kScale;

// What a child hands over: records, each ended by a record separator. A
// child names each case before it runs it, so that the case it hung or
// crashed in is known.
const char kEnd = '\x1e';

struct Records {
  int lastCase = -1;
  std::vector<std::string> failures;
  std::vector<std::string> other;
};

Records Read(const std::string& output) {
  Records r;
  for (std::size_t from = 0, to; (to = output.find(kEnd, from)) != std::string::npos; from = to + 1) {
    const std::string record = output.substr(from, to - from);
    if (record.compare(0, 5, "case ") == 0)
      r.lastCase = std::stoi(record.substr(5));
    else if (record.compare(0, 8, "failure ") == 0)
      r.failures.push_back(record.substr(8));
    else
      r.other.push_back(record);
  }
  return r;
}

// Compares each case on a fresh component in one child process, running
// every step (all); adds a failure for each difference and for a case that
// does not end.
void CompareInChild(const std::vector<Case>& cases, unsigned seconds) {
  const ChildOutcome o = InChildEmitting(seconds, [&](const Emit& emit) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      emit("case " + std::to_string(i) + kEnd);
      Probe rx;
      const std::string d = Compare(cases[i], rx, true);
      if (!d.empty()) emit("failure " + d + "\n  " + Describe(cases[i]) + kEnd);
    }
  });
  const Records r = Read(o.output);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
  for (const std::string& f : r.other) ADD_FAILURE() << f;
  if (!o.ended) {
    const std::string where =
        r.lastCase >= 0 ? Describe(cases[static_cast<std::size_t>(r.lastCase)]) : "before the first case";
    ADD_FAILURE() << o.how << "\n  " << where;
  }
}

// Most cases run on one component that keeps its compiled expressions and
// caches from case to case, as a program's component does; every fourth on
// a fresh one. The run goes into a child process, which names each round
// before it runs it: a round that hangs or crashes is named with its case.
TEST_P(StringOpsAgainstTheEngine, RandomCasesGiveTheEnginesResults) {
  LocaleScope scope(GetParam().name, GetParam().codePage);
  if (!scope.Installed()) GTEST_SKIP() << GetParam().name << " is not installed";
  const std::uint32_t seed = GetParam().seed;
  const ChildOutcome o = InChildEmitting(kRandomDeadline, [seed](const Emit& emit) {
    Generator g(seed);
    Probe reused;
    int known = 0, matched = 0, stopped = 0, failures = 0;
    for (int round = 0; round < kRounds && failures < 5; ++round) {
      emit("case " + std::to_string(round) + kEnd);
      const Case c = g.Next();
      Probe fresh;
      Probe& rx = round % 4 == 3 ? fresh : reused;
      bool allKnown = false;
      Outcome expected;
      const std::string d = Compare(c, rx, false, &allKnown, &expected);
      known += allKnown;
      const Step* grep = Find(expected, step::kGrep);
      const Step* all = Find(expected, step::kGrepAll);
      const Step* stop = Find(expected, step::kGrepStop);
      matched += grep && grep->result != "0";
      stopped += all && stop && !Same(*all, *stop);
      if (!d.empty()) {
        ++failures;
        emit("failure round " + std::to_string(round) + ": " + d + "\n  " + Describe(c) + kEnd);
      }
    }
    emit("counts " + std::to_string(known) + " " + std::to_string(matched) + " " + std::to_string(stopped) + kEnd);
  });
  const Records r = Read(o.output);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
  if (!o.ended) {
    Generator g(seed);
    Case c;
    for (int round = 0; round <= r.lastCase; ++round) c = g.Next();
    ADD_FAILURE() << "round " << r.lastCase << " " << o.how << "\n  " << Describe(c);
    return;
  }
  int known = -1, matched = -1, stopped = -1;
  ASSERT_EQ(r.other.size(), 1u);
  ASSERT_EQ(std::sscanf(r.other[0].c_str(), "counts %d %d %d", &known, &matched, &stopped), 3) << r.other[0];
  // Nearly every case could be compared whole, a good share found
  // something, and the stopping handlers stopped many runs.
  EXPECT_GT(known, kRounds * 9 / 10);
  EXPECT_GT(matched, kRounds / 3);
  EXPECT_GT(stopped, kRounds / 8);
}

INSTANTIATE_TEST_SUITE_P(Locales, StringOpsAgainstTheEngine,
                         ::testing::Values(LocaleParam{"ProcessLocale", "", "", 20260101},
                                           LocaleParam{"C", "C", "UTF-8", 20260102},
                                           LocaleParam{"Utf8", "en_US.UTF-8", "UTF-8", 20260103},
                                           LocaleParam{"EucKr", "ko_KR.EUC-KR", "EUC-KR", 20260104}),
                         [](const ::testing::TestParamInfo<LocaleParam>& info) { return info.param.label; });

// ---- Shapes where the operations once parted from the engine ----

const RC::LocaleModels kModels[] = {RC::LocaleModelCpp, RC::LocaleModelWin32, RC::LocaleModelC};
const char* const kModelNames[] = {"Cpp", "Win32", "C"};

std::string MergeText(RC& rx) {
  AnsiString merged("stale");
  try {
    rx.Merge(merged);
  } catch (const std::exception& e) {
    return std::string("threw ") + e.what();
  }
  return merged.str();
}

// Merge of c without a handler and with one that accepts every match both
// give merged, and every step of c agrees with the engine.
void ExpectMerged(const Case& c, const char* merged) {
  Probe rx;
  Configure(rx, c);
  EXPECT_EQ(MergeText(rx), merged);
  Handlers accepting(nullptr);
  rx.SetOnMerging(accepting.Grepping());
  EXPECT_EQ(MergeText(rx), merged);
  const std::string d = Compare(c, rx);
  EXPECT_TRUE(d.empty()) << d;
}

// With a handler that accepts every match, Merge must walk the matches as
// the engine's merge does (after an empty match the next one may not be
// empty at the same place; a match may begin before the previous one ended)
// and give what Merge without a handler gives, not walk as the engine's
// grep does.
TEST(StringOpsEdges, MergeWithAnAcceptingHandlerGivesTheEnginesMerge) {
  struct Fault {
    const char* expression;
    const char* text;
    std::uint32_t members;
    const char* merged;  // format "#", MergeCopy on
  };
  const Fault faults[] = {
      {"a?", "a", 1u << RC::MatchDefault, "##"},
      {"x?", "ab", 1u << RC::MatchDefault | 1u << RC::MatchContinuous, "#ab"},
      {"(?<=\\K.).", "abc", 1u << RC::MatchDefault, "##"},
  };
  for (const Fault& f : faults) {
    for (int model = 0; model < 3; ++model) {
      SCOPED_TRACE(std::string(f.expression) + " over " + f.text + " under " + kModelNames[model]);
      Case c;
      c.expression = f.expression;
      c.text = f.text;
      c.format = "#";
      c.options = DefaultOptions();
      c.members = f.members;
      c.model = kModels[model];
      c.stopAt = 0;
      ExpectMerged(c, f.merged);
    }
  }
}

// \X can begin with any character, which the engine's table of first
// characters leaves out: Match must not decide from that table alone.
TEST(StringOpsEdges, MatchOfAnExpressionThatBeginsWithAnyCharacter) {
  struct Fault {
    const char* expression;
    const char* text;
  };
  const Fault faults[] = {{"\\Xa", "Xa"}};
  for (const Fault& f : faults) {
    for (int model = 0; model < 3; ++model) {
      SCOPED_TRACE(std::string(f.expression) + " over " + f.text + " under " + kModelNames[model]);
      Case c;
      c.expression = f.expression;
      c.text = f.text;
      c.format = "$&";
      c.options = DefaultOptions();
      c.model = kModels[model];
      Probe rx;
      Configure(rx, c);
      EXPECT_TRUE(rx.Match());
      const std::string d = Compare(c, rx);
      EXPECT_TRUE(d.empty()) << d;
    }
  }
}

// A match that ends before it starts (\K inside a look-ahead), and one
// that a look-behind's \K begins before the search did, which continuous
// matching then finds again at the same place, make the engine's own grep,
// merge and split loop for ever; the operations must still return, without
// a crash, under every model. Nothing is compared for the steps the engine
// cannot give; the other steps must still agree. Run in child processes, so
// that a hang or a crash fails one case.
TEST(StringOpsEdges, OperationsEndWhereTheEnginesOwnLoopsDoNot) {
  struct Fault {
    const char* expression;
    const char* text;
    const char* format;
    std::uint32_t members;
  };
  const Fault faults[] = {
      {"(?=a\\K)", "a", "#", 1u << RC::MatchDefault},
      {"(?=.\\K)", "a", "$0", 1u << RC::MatchDefault},
      {"(?<=\\K.)|", "Xab", "#", 1u << RC::MatchDefault | 1u << RC::MatchContinuous},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.expression) + " over " + f.text);
    std::vector<Case> cases;
    for (const RC::LocaleModels model : kModels) {
      Case c;
      c.expression = f.expression;
      c.text = f.text;
      c.format = f.format;
      c.options = DefaultOptions();
      c.members = f.members;
      c.model = model;
      cases.push_back(c);
    }
    CompareInChild(cases, kFewCasesDeadline);
  }
  // And generated ones of the same kind, with their other settings at random.
  Generator g(4242);
  std::vector<Case> cases;
  while (cases.size() < 30) {
    Case c = g.Next();
    c.expression = g.Backwards();
    Probe rx;
    Configure(rx, c);
    if (!AllKnown(Expect(c, rx.GetOptions()))) cases.push_back(c);
  }
  SCOPED_TRACE("generated");
  CompareInChild(cases, 2 * kFewCasesDeadline);
}

// Under the standard-locale model the engine's merge reads the numbers in a
// format with the expression's traits, which read them through a stream
// that skips white space ("$ 1" is group 1): Format in a handler, and so
// Merge with an accepting handler, must read them the same way, not as
// plain digits.
TEST(StringOpsEdges, FormatReadsNumbersAsTheMergeDoes) {
  struct Fault {
    const char* format;
    const char* merged;  // of a(b) over xab, MergeCopy on
  };
  const Fault faults[] = {{"[$ 1]", "x[b]"}, {"[$\n1]", "x[b]"}, {"[${ 1}]", "x[b]"}, {"[\\x{ 41}]", "x[A]"}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.format);
    Case c;
    c.expression = "a(b)";
    c.text = "xab";
    c.format = f.format;
    c.options = DefaultOptions();
    c.stopAt = 0;
    ExpectMerged(c, f.merged);
  }
}

// After a match that a look-behind's \K began before the previous match
// ended ((?<=\K.). over abc), the engine's own split takes the text between
// the two as running backwards and throws std::length_error. The engine
// gives no answer to compare with, but Split must not fail with a logic
// error.
TEST(StringOpsEdges, SplitAfterAMatchThatBeganBeforeThePreviousOneEnded) {
  for (int model = 0; model < 3; ++model) {
    SCOPED_TRACE(kModelNames[model]);
    Probe rx;
    rx.SetLocaleModel(kModels[model]);
    rx.SetExpression("(?<=\\K.).");
    rx.SetStringToMatch("abc");
    TStringList list;
    try {
      rx.Split(list);
    } catch (const std::logic_error& e) {
      ADD_FAILURE() << "Split threw " << e.what();
    }
  }
}

}  // namespace
}  // namespace RegexComponentTest
