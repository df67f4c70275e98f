// The file grep's fast paths against the engine's plain grep: random
// expressions over random texts in one file, under all three models, must
// give the same matches (every sub-match's whole text, NUL bytes included,
// and offset, the line) and the same find answer. The test also makes sure
// that each fast path was taken often.
#include "file_search_comparison.h"

#include <gtest/gtest.h>

namespace {

using namespace FileSearchComparison;

TEST(FilePrefilter, FastPathsGiveTheEnginesMatches) {
  RegexComponentTest::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  Generator g(20261216);
  int modes[3] = {0, 0, 0}, failures = 0;
  for (int round = 0; round < 300 && failures < 5; ++round) {
    Case c;
    c.expression = g.Expression();
    c.icase = g.OneIn(3);
    c.members = g.Members();
    for (int t = 0; t < 2; ++t) {
      c.files = {{"text", g.Text()}};
      WriteTree(c, dir.Path());
      for (c.model = 0; c.model < 3; ++c.model) {
        ExpectedTree expected;
        int mode = 0;
        if (!Expect(c, expected, &mode)) continue;
        ++modes[mode];
        Observed o;
        RunRegEx(c, dir.Path(), o);
        const std::string d = Difference(expected, o, false);
        if (d.empty()) continue;
        ++failures;
        ADD_FAILURE() << "round " << round << ": " << d << "\n" << Describe(c);
      }
    }
  }
  // Each way was taken for a good share of the cases.
  const int all = modes[0] + modes[1] + modes[2];
  EXPECT_GT(modes[RegexEngine::file_prefilter::runs], all / 20);
  EXPECT_GT(modes[RegexEngine::file_prefilter::required], all / 20);
  RecordProperty("engine", modes[0]);
  RecordProperty("runs", modes[1]);
  RecordProperty("required", modes[2]);
}

}  // namespace
