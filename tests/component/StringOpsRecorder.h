// Handlers for the string operations' events that record what they are given:
// each report as (Text, Position) pairs with its line values, and what Format
// gives inside the handler. An optional action runs inside each call, and a
// grep or merge handler can stop the run at a given report.
#pragma once

#include "RegularExpressionCustom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace RegexComponentTest {

using RegexComponent::GreppingEvent;
using RegexComponent::MatchingEvent;
using RegexComponent::REMatchInfo;
using RegexComponent::RegularExpressionCustom;

typedef std::vector<std::pair<std::string, std::uint32_t>> Entries;

inline Entries ToEntries(const REMatchInfo& info) {
  Entries entries;
  for (const auto& m : info) entries.emplace_back(m.Text.str(), m.Position);
  return entries;
}

struct Report {
  Entries entries;
  std::uint32_t lineIndex = 0;
  std::uint32_t startOfLine = 0;
  std::string formatted;  // Format inside the handler
};

class Recorder {
public:
  std::vector<Report> reports;
  RegularExpressionCustom* sender = nullptr;
  std::size_t stopAt = 0;  // 1-based report whose handler clears bcontinue; 0 never
  std::function<void(RegularExpressionCustom*)> action;  // runs inside each call, after recording

  MatchingEvent Matching() { return MatchingEvent(this, &Recorder::OnMatching); }
  GreppingEvent Grepping() { return GreppingEvent(this, &Recorder::OnGrepping); }

  void OnMatching(RegularExpressionCustom* Sender, const REMatchInfo& Matches, std::uint32_t LineIndex,
                  std::uint32_t StartOfLine) {
    Record(Sender, Matches, LineIndex, StartOfLine);
  }
  void OnGrepping(RegularExpressionCustom* Sender, const REMatchInfo& Matches, std::uint32_t LineIndex,
                  std::uint32_t StartOfLine, bool& bcontinue) {
    EXPECT_TRUE(bcontinue);
    Record(Sender, Matches, LineIndex, StartOfLine);
    if (reports.size() == stopAt) bcontinue = false;
  }

private:
  void Record(RegularExpressionCustom* Sender, const REMatchInfo& Matches, std::uint32_t LineIndex,
              std::uint32_t StartOfLine) {
    sender = Sender;
    Report r;
    r.entries = ToEntries(Matches);
    r.lineIndex = LineIndex;
    r.startOfLine = StartOfLine;
    AnsiString formatted;
    Sender->Format(formatted);
    r.formatted = formatted.str();
    reports.push_back(r);
    if (action) action(Sender);
  }
};

}  // namespace RegexComponentTest
