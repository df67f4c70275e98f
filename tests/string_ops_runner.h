// The component run over a case, each operation's result and reports written
// as steps, and its comparison with the reference. Kept apart from the engine
// side so that nothing of the component's code writes what it is held to.
// Header only; one thread at a time (Compare runs the reference). Nothing
// here throws but allocation: what the component throws becomes a step's
// result.
#pragma once

#include "string_ops_outcome.h"
#include "string_ops_reference.h"

#include "component/ComponentProbe.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace StringOpsComparison {

using RegexComponentTest::Probe;

// Handlers that hold each report, with what Format gives in it, to the
// engine's report of the same number as it comes: the leading ones that
// agree are only counted, the others kept from the first that differs, so
// that a long run that agrees keeps nothing. Without the engine's reports (a
// step that is not compared) they keep none, but still call Format. The
// grep and merge handlers stop (refuse or throw) at report stopAt.
class Handlers {
public:
  // expected: the engine's step, or null when the step is not compared.
  explicit Handlers(const Step* expected) : expected_(expected) {}

  std::size_t given = 0;  // reports so far
  std::uint32_t stopAt = 0;
  Stop stop = Stop::Refuse;
  bool enteredStopped = false;  // a grep or merge handler was called with bcontinue already false

  RegexComponent::MatchingEvent Matching() { return RegexComponent::MatchingEvent(this, &Handlers::OnMatching); }
  RegexComponent::GreppingEvent Grepping() { return RegexComponent::GreppingEvent(this, &Handlers::OnGrepping); }

  void OnMatching(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
                  std::uint32_t startOfLine) {
    Record(sender, info, lineIndex, startOfLine);
  }
  void OnGrepping(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
                  std::uint32_t startOfLine, bool& bcontinue) {
    if (!bcontinue) enteredStopped = true;
    Record(sender, info, lineIndex, startOfLine);
    if (given != stopAt) return;
    if (stop == Stop::Throw) throw Stopped();
    bcontinue = false;
  }

  // Hands the reports to the step.
  void TakeReports(Step& s) {
    s.agreed = agreed_;
    s.reports = std::move(reports_);
  }

private:
  void Record(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
              std::uint32_t startOfLine) {
    ++given;
    AnsiString formatted;
    sender->Format(formatted);
    if (!expected_) return;
    if (reports_.empty() && agreed_ < expected_->reports.size() &&
        Agrees(expected_->reports[agreed_], info, lineIndex, startOfLine, formatted.str())) {
      ++agreed_;
      return;
    }
    Report r;
    for (const auto& m : info) r.entries.emplace_back(m.Text.str(), m.Position);
    r.lineIndex = lineIndex;
    r.startOfLine = startOfLine;
    r.formatted = formatted.str();
    reports_.push_back(std::move(r));
  }

  static bool Agrees(const Report& want, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
                     std::uint32_t startOfLine, const std::string& formatted) {
    if (want.entries.size() != info.size() || want.lineIndex != lineIndex || want.startOfLine != startOfLine ||
        want.formatted != formatted)
      return false;
    for (std::size_t i = 0; i < info.size(); ++i)
      if (want.entries[i].first != info[i].Text.str() || want.entries[i].second != info[i].Position) return false;
    return true;
  }

  const Step* expected_;
  std::size_t agreed_ = 0;
  std::vector<Report> reports_;
};

// Gives a component the settings of c. Options and match options go in from
// the defaults, so that what the component keeps does not depend on what it
// held before.
inline void Configure(RC& rx, const Case& c) {
  rx.SetOnMatching(RegexComponent::MatchingEvent());
  rx.SetOnSearching(RegexComponent::MatchingEvent());
  rx.SetOnGrepping(RegexComponent::GreppingEvent());
  rx.SetOnMerging(RegexComponent::GreppingEvent());
  rx.SetLocaleModel(c.model);
  rx.SetOptions(RegexComponentTest::DefaultOptions());
  rx.SetOptions(c.options);
  rx.SetMatches(MatchesOf(1));
  rx.SetMatches(MatchesOf(c.members));
  rx.SetExpression(AnsiString(c.expression));
  rx.SetStringToMatch(AnsiString(c.text));
  rx.SetFormatString(AnsiString(c.format));
  rx.SetFormatType(c.formatType);
  rx.SetMergeCopy(c.mergeCopy);
  rx.SetMergeOnlyFirst(c.mergeOnlyFirst);
  rx.SetMaximumSplits(c.maximumSplits);
  rx.SetSplitInputDelete(c.splitInputDelete);
}

namespace detail {

// What the component threw, as the step's result; the kind is the step's
// own field, so that no text an operation gives can pass for it.
inline void SetThrown(Step& s, const std::exception& e) {
  const bool engine = dynamic_cast<const std::runtime_error*>(&e) != nullptr;
  s.threw = engine ? Threw::EngineFailure : Threw::Other;
  s.result = std::string("threw ") + (engine ? "" : "(not a runtime error) ") + e.what();
}

class Runner {
public:
  // Steps that the expected outcome does not know are run only with all.
  Runner(const Case& c, Probe& rx, const Outcome& expected, bool all, Outcome& out)
      : c_(c), rx_(rx), expected_(expected), all_(all), out_(out) {}

  void Run() {
    Add(step::kMatchOptions, MembersText(MembersOf(rx_.GetMatches())));
    const unsigned status = rx_.ParseExpression();
    const std::int32_t groups = rx_.NumberOfSubexpressions();
    Add(step::kCompile, status == 0   ? "compiled, " + std::to_string(groups) + " sub-expressions"
                        : status == 1 ? (groups == 0 ? "empty" : "empty, " + std::to_string(groups))
                                      : "failed, " + std::to_string(groups) + " sub-expressions");
    Singles();
    Grep();
    Merge();
    if (Wanted(step::kSplit)) Split();
  }

private:
  // The engine's step, where it is compared.
  const Step* Compared(const char* name) const {
    const Step* s = Find(expected_, name);
    return s && s->known ? s : nullptr;
  }
  bool Wanted(const char* name) const { return all_ || Compared(name); }

  // The step just added, for its reports and texts.
  Step& Add(const char* name, std::string result = std::string()) {
    Step s;
    s.name = name;
    s.result = std::move(result);
    out_.push_back(std::move(s));
    return out_.back();
  }

  void Singles() {
    for (int op = 0; op < 3; ++op) {
      if (!Wanted(step::kSingles[op]) && !Wanted(step::kSingleReports[op])) continue;
      auto run = [&] { return op == 0 ? rx_.Match() : op == 1 ? rx_.MatchAll() : rx_.Search(); };
      try {
        Add(step::kSingles[op], run() ? "true" : "false");
      } catch (const std::exception& e) {
        SetThrown(Add(step::kSingles[op]), e);
      }
      if (!Wanted(step::kSingleReports[op])) continue;
      Handlers h(Compared(step::kSingleReports[op]));
      if (op == 2)
        rx_.SetOnSearching(h.Matching());
      else
        rx_.SetOnMatching(h.Matching());
      try {
        run();
        h.TakeReports(Add(step::kSingleReports[op]));
      } catch (const std::exception& e) {
        SetThrown(Add(step::kSingleReports[op]), e);
      }
      rx_.SetOnMatching(RegexComponent::MatchingEvent());
      rx_.SetOnSearching(RegexComponent::MatchingEvent());
    }
  }

  // Nothing of a run that a handler's exception ended stays behind.
  void AfterThrow(const char* name) {
    AnsiString formatted("stale");
    rx_.Format(formatted);
    RegexComponent::RegularExpressionCustomPimpl& p = rx_.P();
    std::string state;
    if (p.Busy) state += " busy";
    if (p.String.CurrentMatch) state += " a current match";
    if (p.String.MatchResults) state += " match results";
    if (!formatted.IsEmpty()) state += " Format gives [" + Shown(formatted.str()) + "]";
    Add(name, state.empty() ? "clean" : "left" + state);
  }

  void Grep() {
    if (Wanted(step::kGrep)) {
      try {
        Add(step::kGrep, std::to_string(rx_.Grep()));
      } catch (const std::exception& e) {
        SetThrown(Add(step::kGrep), e);
      }
    }
    for (const bool stopping : {false, true}) {
      const char* name = stopping ? step::kGrepStop : step::kGrepAll;
      if (!Wanted(name)) continue;
      Handlers h(Compared(name));
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnGrepping(h.Grepping());
      Step s;
      s.name = name;
      bool threw = false;
      try {
        s.result = std::to_string(rx_.Grep());
      } catch (const Stopped&) {
        s.result = "threw";
        threw = true;
      } catch (const std::exception& e) {
        SetThrown(s, e);
      }
      rx_.SetOnGrepping(RegexComponent::GreppingEvent());
      if (h.enteredStopped) s.result += " (a handler was called with bcontinue false)";
      h.TakeReports(s);
      out_.push_back(std::move(s));
      if (threw) AfterThrow(step::kAfterGrepThrow);
    }
  }

  void Merge() {
    // Writes the merge into s: its text, also where a handler threw out of
    // it (true then).
    auto merge = [&](Step& s) {
      AnsiString merged("stale");
      try {
        rx_.Merge(merged);
        s.texts.push_back(merged.str());
        return false;
      } catch (const Stopped&) {
        s.result = "threw";
        s.texts.push_back(merged.str());
        return true;
      } catch (const std::exception& e) {
        SetThrown(s, e);
        return false;
      }
    };
    if (Wanted(step::kMerge)) merge(Add(step::kMerge));
    for (const bool stopping : {false, true}) {
      const char* name = stopping ? step::kMergeStop : step::kMergeAll;
      if (!Wanted(name)) continue;
      Handlers h(Compared(name));
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnMerging(h.Grepping());
      Step& s = Add(name);
      const bool threw = merge(s);
      rx_.SetOnMerging(RegexComponent::GreppingEvent());
      if (h.enteredStopped) s.result += " (a handler was called with bcontinue false)";
      h.TakeReports(s);
      if (threw) AfterThrow(step::kAfterMergeThrow);
    }
  }

  void Split() {
    TStringList list;
    list.Add("stale");
    Step& s = Add(step::kSplit);
    try {
      const std::uint32_t count = rx_.Split(list);
      for (int i = 0; i < list.Count(); ++i) s.texts.push_back(list.Get(i).str());
      s.result = std::to_string(count);
      if (s.texts.size() != count) s.result += " (list of " + std::to_string(s.texts.size()) + ")";
      s.texts.push_back(rx_.GetStringToMatch().str());
      const std::string left = rx_.GetExpression().str();
      if (left != c_.expression) s.result += " (Expression left [" + Shown(left) + "])";
    } catch (const std::exception& e) {
      s.texts.clear();
      SetThrown(s, e);
    }
  }

  const Case& c_;
  Probe& rx_;
  const Outcome& expected_;
  const bool all_;
  Outcome& out_;
};

}  // namespace detail

// The component's steps for c; rx must hold c's settings (Configure). With
// all, also the steps that expected does not know (to see that they return).
inline Outcome RunComponent(const Case& c, Probe& rx, const Outcome& expected, bool all) {
  Outcome out;
  detail::Runner(c, rx, expected, all, out).Run();
  return out;
}

// Configures rx for c, runs both sides and gives the first difference, or "".
// known tells whether every step could be compared; expectedOut receives what
// the engine gives.
inline std::string Compare(const Case& c, Probe& rx, bool all = false, bool* known = nullptr,
                           Outcome* expectedOut = nullptr) {
  Configure(rx, c);
  const Outcome expected = Expect(c, rx.GetOptions());
  if (known) *known = AllKnown(expected);
  if (expectedOut) *expectedOut = expected;
  const Outcome got = RunComponent(c, rx, expected, all);
  const std::string d = Difference(expected, got);
  return d.empty() ? d : d + "\n  options held " + OptionsText(rx.GetOptions());
}

}  // namespace StringOpsComparison
