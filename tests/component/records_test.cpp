/*
 * Checks the component's plain records. RexCompile copies and assignments start with no compile
 * state, the problem, match and merge records start empty and zero, and the enumerations and sets
 * keep fixed sizes and ordinals.
 */
#include "RegularExpressionCustomPimpl.h"

#include <gtest/gtest.h>

using namespace RegexComponent;
typedef RegularExpressionCustomPimpl::RexCompile RexCompile;

TEST(RexCompile, CopyAndAssignmentNeverCarryCompileState) {
  RexCompile source;
  source.Compiled = true;
  source.Code = 3;
  source.Message = "unmatched [";
  RexCompile copy(source);
  EXPECT_FALSE(copy.Compiled);
  EXPECT_EQ(copy.Code, 0);
  EXPECT_TRUE(copy.Message.empty());

  RexCompile target;
  target.Compiled = true;
  target.Code = 7;
  target.Message = "old";
  target = source;
  EXPECT_FALSE(target.Compiled);
  EXPECT_EQ(target.Code, 0);
  EXPECT_TRUE(target.Message.empty());

  // Assigning a RexCompile to itself keeps its state, so the reset only happens when the source is
  // a different object.
  RexCompile& self = source;
  source = self;
  EXPECT_TRUE(source.Compiled);
  EXPECT_EQ(source.Code, 3);
  EXPECT_EQ(source.Message, "unmatched [");
}

TEST(Records, DefaultsAreEmptyAndZero) {
  RegularExpressionCustom::FileSearchProblem search;
  EXPECT_TRUE(search.FileName.IsEmpty());
  EXPECT_EQ(search.Kind, RegularExpressionCustom::FileSearchProblem::OpenFailed);
  EXPECT_EQ(search.ErrorCode, 0u);
  RegularExpressionCustom::FileChangeProblem change;
  EXPECT_TRUE(change.FileName.IsEmpty());
  EXPECT_TRUE(change.MatchedText.IsEmpty());
  EXPECT_EQ(change.Kind + change.FilePosition + change.ErrorCode, 0u);
  REMatch match;
  EXPECT_TRUE(match.Text.IsEmpty());
  EXPECT_EQ(match.Position, 0u);
  MergeFileInformation info;
  info.FileName = "x";
  info.Changes.push_back({4, "ab", "c"});
  // Clear must empty both the file name and the list of changes.
  info.Clear();
  EXPECT_TRUE(info.FileName.empty());
  EXPECT_TRUE(info.Changes.empty());
}

TEST(Records, EnumerationsAndSetsKeepTheirStorage) {
  EXPECT_EQ(sizeof(RegularExpressionCustom::Options), 1u);
  EXPECT_EQ(sizeof(RegularExpressionCustom::Matches), 1u);
  EXPECT_EQ(sizeof(RegularExpressionCustom::FormatTypes), 1u);
  EXPECT_EQ(sizeof(RegularExpressionCustom::LocaleModels), 1u);
  EXPECT_EQ(sizeof(RegularExpressionCustom::OptionsSet), 4u);
  EXPECT_EQ(sizeof(RegularExpressionCustom::MatchesSet), 2u);
  // Perl at ordinal 21 needs more set bits than two bytes hold, which the four-byte OptionsSet
  // covers; MatchPartial at 12 fits the two-byte MatchesSet.
  EXPECT_EQ(static_cast<int>(RegularExpressionCustom::Perl), 21);
  EXPECT_EQ(static_cast<int>(RegularExpressionCustom::MatchPartial), 12);
  EXPECT_EQ(static_cast<int>(RegularExpressionCustom::LocaleModelC), 2);
}
