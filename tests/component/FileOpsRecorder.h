// Handlers for the file operations' events that record what they are given,
// and a temporary tree of real files to run them over.
#pragma once

#include "ComponentProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace RegexComponentTest {

// Each pair is a match's Text, copied into a std::string, and its Position, so a report stays
// readable after the event returns.
typedef std::vector<std::pair<std::string, std::uint32_t>> FileEntries;

struct FileReport {
  std::string file;
  FileEntries entries;
  std::uint32_t lineIndex = 0;
};

// Set sender holds the last event's sender only. Grepping events fill reports and finding events
// fill found, so one recorder can serve both.
class FileRecorder {
public:
  std::vector<FileReport> reports;
  std::vector<std::string> found;
  RegularExpressionCustom* sender = nullptr;
  // Clears bcontinue when it returns false; runs after recording.
  std::function<bool(RegularExpressionCustom*, const std::string&)> action;

  FileGreppingEvent Grepping() { return FileGreppingEvent(this, &FileRecorder::OnGreppingFiles); }
  FindFilesEvent Finding() { return FindFilesEvent(this, &FileRecorder::OnFindFiles); }

  // Checks that bcontinue arrives true, then records before running action, so the report whose
  // action stops the run is itself kept.
  void OnGreppingFiles(RegularExpressionCustom* Sender, AnsiString file, const REMatchInfo& Matches,
                       std::uint32_t LineIndex, bool& bcontinue) {
    EXPECT_TRUE(bcontinue);
    sender = Sender;
    FileReport r;
    r.file = file.str();
    for (const auto& m : Matches) r.entries.emplace_back(m.Text.str(), m.Position);
    r.lineIndex = LineIndex;
    reports.push_back(r);
    // With no action set, this handler never stops the run.
    if (action && !action(Sender, r.file)) bcontinue = false;
  }
  void OnFindFiles(RegularExpressionCustom* Sender, AnsiString file, bool& bcontinue) {
    EXPECT_TRUE(bcontinue);
    sender = Sender;
    found.push_back(file.str());
    if (action && !action(Sender, file.str())) bcontinue = false;
  }

  // Files in report order; a file reported more than once appears more than once.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& r : reports) files.push_back(r.file);
    return files;
  }
};

// trunc drops any earlier content, so rewriting a file with shorter text leaves none of the old
// bytes.
inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Flattens each problem into (file name, (kind, error code)) so a whole list compares with one
// EXPECT_EQ; a null list gives an empty vector, the same as an empty list.
inline std::vector<std::pair<std::string, std::pair<int, std::uint32_t>>> Problems(
    const std::vector<RC::FileSearchProblem>* list) {
  std::vector<std::pair<std::string, std::pair<int, std::uint32_t>>> out;
  if (list)
    for (const auto& p : *list) out.push_back({p.FileName.str(), {p.Kind, p.ErrorCode}});
  return out;
}

}  // namespace RegexComponentTest
