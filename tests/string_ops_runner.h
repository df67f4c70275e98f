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

// Handlers that record every report with what Format gives in it; the
// grep and merge handlers stop (refuse or throw) at report stopAt.
class Handlers {
public:
  std::vector<Report> reports;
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
    if (reports.size() != stopAt) return;
    if (stop == Stop::Throw) throw Stopped();
    bcontinue = false;
  }

private:
  void Record(RC* sender, const RegexComponent::REMatchInfo& info, std::uint32_t lineIndex,
              std::uint32_t startOfLine) {
    Report r;
    for (const auto& m : info) r.entries.emplace_back(m.Text.str(), m.Position);
    r.lineIndex = lineIndex;
    r.startOfLine = startOfLine;
    AnsiString formatted;
    sender->Format(formatted);
    r.formatted = formatted.str();
    reports.push_back(std::move(r));
  }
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

// Marks what the component threw that is no engine failure (the engine's
// failures are runtime errors: a bad expression, one too complex to match).
const char* const kNotARuntimeError = "(not a runtime error) ";

namespace detail {

inline std::string Thrown(const std::exception& e) {
  return std::string("threw ") + (dynamic_cast<const std::runtime_error*>(&e) ? "" : kNotARuntimeError) + e.what();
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
  bool Wanted(const char* name) const {
    if (all_) return true;
    const Step* s = Find(expected_, name);
    return s && s->known;
  }

  void Add(const char* name, std::string result) { out_.push_back({name, std::move(result), true}); }

  void Singles() {
    for (int op = 0; op < 3; ++op) {
      if (!Wanted(step::kSingles[op]) && !Wanted(step::kSingleReports[op])) continue;
      auto run = [&] { return op == 0 ? rx_.Match() : op == 1 ? rx_.MatchAll() : rx_.Search(); };
      try {
        Add(step::kSingles[op], run() ? "true" : "false");
      } catch (const std::exception& e) {
        Add(step::kSingles[op], Thrown(e));
      }
      if (!Wanted(step::kSingleReports[op])) continue;
      Handlers h;
      if (op == 2)
        rx_.SetOnSearching(h.Matching());
      else
        rx_.SetOnMatching(h.Matching());
      try {
        run();
        Add(step::kSingleReports[op], Show(h.reports));
      } catch (const std::exception& e) {
        Add(step::kSingleReports[op], Thrown(e));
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
        Add(step::kGrep, Thrown(e));
      }
    }
    for (const bool stopping : {false, true}) {
      if (!Wanted(stopping ? step::kGrepStop : step::kGrepAll)) continue;
      Handlers h;
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnGrepping(h.Grepping());
      std::string result;
      bool threw = false;
      try {
        result = std::to_string(rx_.Grep());
      } catch (const Stopped&) {
        result = "threw";
        threw = true;
      } catch (const std::exception& e) {
        result = Thrown(e);
      }
      rx_.SetOnGrepping(RegexComponent::GreppingEvent());
      if (h.enteredStopped) result += " (a handler was called with bcontinue false)";
      Add(stopping ? step::kGrepStop : step::kGrepAll, result + Show(h.reports));
      if (threw) AfterThrow(step::kAfterGrepThrow);
    }
  }

  void Merge() {
    auto merge = [&](std::string& result) {
      AnsiString merged("stale");
      try {
        rx_.Merge(merged);
        result = "[" + Shown(merged.str()) + "]";
        return false;
      } catch (const Stopped&) {
        result = "threw, [" + Shown(merged.str()) + "]";
        return true;
      } catch (const std::exception& e) {
        result = Thrown(e);
        return false;
      }
    };
    std::string result;
    if (Wanted(step::kMerge)) {
      merge(result);
      Add(step::kMerge, result);
    }
    for (const bool stopping : {false, true}) {
      if (!Wanted(stopping ? step::kMergeStop : step::kMergeAll)) continue;
      Handlers h;
      if (stopping) {
        h.stopAt = c_.stopAt;
        h.stop = c_.stop;
      }
      rx_.SetOnMerging(h.Grepping());
      const bool threw = merge(result);
      rx_.SetOnMerging(RegexComponent::GreppingEvent());
      if (h.enteredStopped) result += " (a handler was called with bcontinue false)";
      Add(stopping ? step::kMergeStop : step::kMergeAll, result + Show(h.reports));
      if (threw) AfterThrow(step::kAfterMergeThrow);
    }
  }

  void Split() {
    TStringList list;
    list.Add("stale");
    std::string result;
    try {
      const std::uint32_t count = rx_.Split(list);
      std::vector<std::string> pieces;
      for (int i = 0; i < list.Count(); ++i) pieces.push_back(list.Get(i).str());
      result = std::to_string(count) + Show(pieces) + " text [" + Shown(rx_.GetStringToMatch().str()) + "]";
      if (pieces.size() != count) result += " (list of " + std::to_string(pieces.size()) + ")";
      const std::string left = rx_.GetExpression().str();
      if (left != c_.expression) result += " (Expression left [" + Shown(left) + "])";
    } catch (const std::exception& e) {
      result = Thrown(e);
    }
    Add(step::kSplit, result);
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
