/*
 * Tests the component object on its own: the settings it starts with, which per-model compile
 * state each setter clears, the Busy guard on the locale model, how events are stored, what
 * copying and assignment take over, what equality compares, ownership, and the published type
 * information a form loader uses. Small helpers reach into private state through P() to set or
 * read the three locale models' Compiled flags directly. The ComponentCopy fixture builds one
 * fully set up source. It also holds a compile, internal texts and a problem. ExpectTakenOver then
 * checks which of these a copy keeps and which it drops.
 */
#include "ComponentProbe.h"
#include "RegularExpressionInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace RegexComponentTest;

namespace {

// Counts calls for each of the three handler shapes, so a test can see that an event reached this
// object; the bool& outputs are left as they came.
struct Handlers {
  int calls = 0;
  void Matching(RC*, const REMatchInfo&, std::uint32_t, std::uint32_t) { ++calls; }
  void Grepping(RC*, const REMatchInfo&, std::uint32_t, std::uint32_t, bool&) { ++calls; }
  void Finding(RC*, AnsiString, bool&) { ++calls; }
};

// True when any of the three models (C++, Win32, C) holds a compile, read through the probe's P()
// view.
bool AnyCompiled(Probe& rx) {
  return rx.P().Cpp.Compile.Compiled || rx.P().Win32.Compile.Compiled || rx.P().C.Compile.Compiled;
}

// Marks all three models compiled without compiling anything, so a setter's effect shows as
// exactly which flags it turns false.
void MarkAllCompiled(Probe& rx) {
  rx.P().Cpp.Compile.Compiled = rx.P().Win32.Compile.Compiled = rx.P().C.Compile.Compiled = true;
}

}  // namespace

TEST(ComponentObject, StartsWithTheInitialSettings) {
  Probe rx;
  EXPECT_TRUE(rx.GetOptions() == DefaultOptions());
  EXPECT_TRUE(rx.GetMatches() == Ms({RC::MatchDefault}));
  EXPECT_TRUE(rx.GetContinueFiles());
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelCpp);
  EXPECT_EQ(rx.GetFormatType(), RC::FormatTypeAll);
  EXPECT_FALSE(rx.GetDirectoryRecursion() || rx.GetMergeCopy() || rx.GetMergeOnlyFirst() || rx.GetSplitInputDelete());
  EXPECT_EQ(rx.GetMaximumSplits(), 0u);
  for (const AnsiString& text : {rx.GetExpression(), rx.GetStringToMatch(), rx.GetFilesToMatch(),
                                 rx.GetFormatString(), rx.GetSaveExtension(), rx.GetLocaleDll()})
    EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(rx.GetOnMatching().Assigned() || rx.GetOnMerging().Assigned() || rx.GetOnFindFiles().Assigned());
  // The expression locale starts equal to a default-constructed std::locale.
  EXPECT_TRUE(rx.GetExpressionLocale() == std::locale());
  // A null pointer here means no problem list at all, not an empty list.
  EXPECT_EQ(rx.GetChangeFilesErrors(), nullptr);
  EXPECT_EQ(rx.GetFindFilesErrors(), nullptr);
  EXPECT_EQ(rx.GetGrepFilesErrors(), nullptr);
  EXPECT_FALSE(AnyCompiled(rx));
}

TEST(ComponentObject, TextSettingsStopAtTheFirstNul) {
  Probe rx;
  // The explicit length keeps the NUL and "cd" in the AnsiString; each setter keeps only the "ab"
  // before the NUL.
  const AnsiString withNul("ab\0cd", 5);
  rx.SetExpression(withNul);
  rx.SetStringToMatch(withNul);
  rx.SetLocaleDll(withNul);
  EXPECT_EQ(rx.GetExpression().Length(), 2);
  EXPECT_EQ(rx.GetStringToMatch(), AnsiString("ab"));
  EXPECT_EQ(rx.P().Published.LocaleDll, "ab");
}

TEST(ComponentObject, SettersClearTheCompileStateTheyAffect) {
  struct Case {
    const char* what;
    std::function<void(Probe&)> set;
    bool cpp, win32, c;  // each model's compile kept
  };
  // Worked cases: resetting the same expression "a" keeps all three compiles; "b" clears all; the
  // locale DLL clears C++ and Win32 but keeps C; the expression locale clears only the C++ model;
  // the last group clears none.
  const Case cases[] = {
      {"an equal expression", [](Probe& rx) { rx.SetExpression("a"); }, true, true, true},
      {"another expression", [](Probe& rx) { rx.SetExpression("b"); }, false, false, false},
      {"the locale DLL", [](Probe& rx) { rx.SetLocaleDll("msgs"); }, false, false, true},
      {"the expression locale", [](Probe& rx) { rx.SetExpressionLocale(std::locale::classic()); }, false, true, true},
      {"the texts, files, extension, model and match options",
       [](Probe& rx) {
         rx.SetStringToMatch("x");
         rx.SetFormatString("y");
         rx.SetFilesToMatch("*.txt");
         rx.SetSaveExtension(".bak");
         rx.SetLocaleModel(RC::LocaleModelC);
         rx.SetMatches(Ms({RC::MatchNotEndOfLine}));
       },
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh probe per case, with expression "a" and every model marked compiled, so only the
    // setter under test can change the flags.
    Probe rx;
    rx.SetExpression("a");
    MarkAllCompiled(rx);
    c.set(rx);
    EXPECT_EQ(rx.P().Cpp.Compile.Compiled, c.cpp);
    EXPECT_EQ(rx.P().Win32.Compile.Compiled, c.win32);
    EXPECT_EQ(rx.P().C.Compile.Compiled, c.c);
  }
  // Beside the compile state: an empty expression is stored as one, and a
  // new expression locale is noted for the standard model's next compile.
  Probe rx;
  rx.SetExpression("a");
  rx.SetExpression(AnsiString());
  EXPECT_TRUE(rx.GetExpression().IsEmpty());
  rx.SetExpressionLocale(std::locale::classic());
  // The new locale is flagged so the C++ model's next compile takes it up.
  EXPECT_TRUE(rx.P().Cpp.LocaleChanged);
}

TEST(ComponentObject, LocaleModelDoesNotChangeWhileTheEngineRuns) {
  Probe rx;
  // With Busy set, the setter leaves the model as it was; once Busy is cleared, the same call
  // takes effect.
  rx.P().Busy = true;
  rx.SetLocaleModel(RC::LocaleModelWin32);
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelCpp);
  rx.P().Busy = false;
  rx.SetLocaleModel(RC::LocaleModelWin32);
  EXPECT_EQ(rx.GetLocaleModel(), RC::LocaleModelWin32);
}

// Both the object and the method are kept: calling the stored events reaches h twice. Setting
// OnMerging leaves OnGrepping unassigned.
TEST(ComponentObject, EventsStoreBothPartsOfTheMethodPointer) {
  Handlers h;
  Probe rx;
  rx.SetOnMerging(GreppingEvent(&h, &Handlers::Grepping));
  rx.SetOnFindFiles(FindFilesEvent(&h, &Handlers::Finding));
  EXPECT_EQ(rx.GetOnMerging().Object(), &h);
  bool go = true;
  rx.GetOnMerging()(&rx, REMatchInfo(), 1, 0, go);
  rx.GetOnFindFiles()(&rx, "f", go);
  EXPECT_EQ(h.calls, 2);
  EXPECT_FALSE(rx.GetOnGrepping().Assigned());
}

// A copy takes settings, handlers and the locale DLL texts, but no locale,
// compile state, problem list or running state.
class ComponentCopy : public ::testing::Test {
protected:
  // The source parses under the C model, so C.Compile.Compiled is true
  // (SelfAssignmentChangesNothing relies on it). Its texts and grep problem are set directly so a
  // copy can show whether it takes them.
  void SetUp() override {
    source.SetExpression("(a)");
    source.SetLocaleModel(RC::LocaleModelC);
    source.SetStringToMatch("abc");
    source.SetMergeCopy(true);
    source.SetMaximumSplits(3);
    source.SetOnMatching(MatchingEvent(&h, &Handlers::Matching));
    source.SetExpressionLocale(std::locale::classic());
    ASSERT_EQ(source.ParseExpression(), 0);
    source.P().Texts.SpaceClassLetter = 'w';
    source.P().Texts.LocalizedEmptyExpressionText = "empty!";
    source.P().File.GrepFilesErrors.push_back(RC::FileSearchProblem());
  }
  // Equality covers the published settings. Model, handler object and texts must come across;
  // compiles and grep problems must not. One subexpression for "(a)" shows the copy compiles
  // afresh.
  void ExpectTakenOver(Probe& copy) {
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.GetLocaleModel(), RC::LocaleModelC);
    EXPECT_EQ(copy.GetOnMatching().Object(), &h);
    EXPECT_EQ(copy.P().Texts.SpaceClassLetter, 'w');
    EXPECT_EQ(copy.P().Texts.LocalizedEmptyExpressionText, "empty!");
    EXPECT_FALSE(AnyCompiled(copy));
    EXPECT_EQ(copy.GetGrepFilesErrors(), nullptr);
    EXPECT_EQ(copy.NumberOfSubexpressions(), 1);  // compiles afresh
  }
  Handlers h;
  // The owner is declared first, so it exists when source is constructed with it.
  TComponent owner{nullptr};
  Probe source{&owner};
};

TEST_F(ComponentCopy, CopyConstructionTakesSettingsNotState) {
  // The cast makes the argument const, so the copy constructor is the one chosen.
  Probe copy(static_cast<const Probe&>(source));
  EXPECT_EQ(copy.Owner(), &owner);
  EXPECT_TRUE(copy.GetExpressionLocale() == std::locale());
  // The internal back-pointer names the copy itself, not the source.
  EXPECT_EQ(copy.P().Owner, static_cast<RC*>(&copy));
  ExpectTakenOver(copy);
}

TEST_F(ComponentCopy, AssignmentKeepsTheTargetsLocaleAndState) {
  Probe target;
  target.SetLocaleModel(RC::LocaleModelCpp);
  target.SetExpression("x");
  ASSERT_EQ(target.ParseExpression(), 0);
  // A locale unequal to classic(); the new facet is owned and freed by the std::locale.
  const std::locale own(std::locale::classic(), new std::numpunct<char>());
  target.SetExpressionLocale(own);
  target.P().File.FindFilesErrors.push_back(RC::FileSearchProblem());
  // Assignment takes the source's settings but keeps the target's own locale, its LocaleChanged
  // flag and its find problems.
  target = source;
  EXPECT_TRUE(target.GetExpressionLocale() == own);
  EXPECT_TRUE(target.P().Cpp.LocaleChanged);
  EXPECT_NE(target.GetFindFilesErrors(), nullptr);
  EXPECT_EQ(target.P().Owner, static_cast<RC*>(&target));
  target.P().File.FindFilesErrors.clear();
  ExpectTakenOver(target);

  Probe viaAssign;
  // Assign through a pointer gives the same result as operator=.
  viaAssign.Assign(&source);
  ExpectTakenOver(viaAssign);
}

TEST_F(ComponentCopy, SelfAssignmentChangesNothing) {
  // Self-assignment by both routes keeps the compile and the one grep problem, which a copy from
  // another object would drop.
  source = static_cast<const Probe&>(source);
  source.Assign(&source);
  EXPECT_TRUE(source.P().C.Compile.Compiled);
  EXPECT_EQ(source.GetGrepFilesErrors()->size(), 1u);
}

TEST(ComponentObject, AssignRefusesOtherSources) {
  Probe rx;
  rx.SetExpression("keep");
  TStringList list;
  // A source of another class, or null, throws EConvertError and leaves the expression as it was.
  EXPECT_THROW(rx.Assign(&list), EConvertError);
  EXPECT_THROW(rx.Assign(nullptr), EConvertError);
  EXPECT_EQ(rx.GetExpression(), AnsiString("keep"));
}

TEST(ComponentObject, EqualityComparesThePublishedSettingsOnly) {
  Handlers h;
  Probe a, b;
  b.SetOnGrepping(GreppingEvent(&h, &Handlers::Grepping));
  b.SetExpressionLocale(std::locale::classic());
  b.P().Texts.SpaceClassLetter = 'w';
  b.P().Texts.LocalizedLocaleDllErrorText = "x";
  // Handlers, the expression locale and the internal texts do not count; each of the 16
  // single-setting changes below must break equality.
  EXPECT_TRUE(a == b);
  const std::function<void(RC&)> changes[] = {
      [](RC& c) { c.SetContinueFiles(false); },    [](RC& c) { c.SetDirectoryRecursion(true); },
      [](RC& c) { c.SetExpression("e"); },         [](RC& c) { c.SetOptions(DefaultOptions() + Opts({RC::CaseInsensitive})); },
      [](RC& c) { c.SetFilesToMatch("f"); },       [](RC& c) { c.SetFormatString("f"); },
      [](RC& c) { c.SetFormatType(RC::FormatTypeSed); }, [](RC& c) { c.SetLocaleDll("l"); },
      [](RC& c) { c.SetLocaleModel(RC::LocaleModelC); }, [](RC& c) { c.SetMatches(Ms({RC::MatchShortest})); },
      [](RC& c) { c.SetMaximumSplits(1); },        [](RC& c) { c.SetMergeCopy(true); },
      [](RC& c) { c.SetMergeOnlyFirst(true); },    [](RC& c) { c.SetSaveExtension("s"); },
      [](RC& c) { c.SetSplitInputDelete(true); },  [](RC& c) { c.SetStringToMatch("s"); },
  };
  // The sizeof division gives the array's element count (16).
  for (std::size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i) {
    SCOPED_TRACE(i);
    Probe c;
    changes[i](c);
    EXPECT_FALSE(c == a);
  }
}

TEST(ComponentObject, OwnerDestroysItsComponents) {
  // rx and ri register with the owner on construction; reset destroys the owner, which deletes
  // both.
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* rx = new RegularExpression(owner.get());
  auto* ri = new RegularExpressionInterface(owner.get());
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(rx->Owner(), owner.get());
  EXPECT_EQ(ri->ClassName(), AnsiString("RegularExpressionInterface"));
  owner.reset();  // deletes both; the sanitizer build checks nothing leaks
}

// ---- Published type information ----

TEST(PublishedInformation, RegularExpressionListsEverySettingWithItsDefault) {
  const PublishedClass& info = RegularExpression::ClassInfo();
  struct Expected {
    const char* name;
    const char* type;
    // Options and Matches declare "[]" as their default, yet their initial values differ; for
    // MatchOptions the setter turns an empty set into [MatchDefault].
    const char* defaultText;  // null: none declared
    const char* initial;
  };
  const Expected expected[] = {
      {"ContinueFiles", "bool", "True", "True"},
      {"DirectoryRecursion", "bool", "False", "False"},
      {"Expression", "AnsiString", nullptr, ""},
      {"ExpressionOptions", "Options", "[]",
       "[EscapeInCharacterSets, CharacterClasses, Intervals, BackReferences, NoLocaleSpecificCollation, Normal]"},
      {"FilesToMatch", "AnsiString", nullptr, ""},
      {"FormatString", "AnsiString", nullptr, ""},
      {"FormatType", "FormatTypes", "FormatTypeAll", "FormatTypeAll"},
      {"LocaleDll", "AnsiString", nullptr, ""},
      {"LocaleModel", "LocaleModels", "LocaleModelCpp", "LocaleModelCpp"},
      {"MatchOptions", "Matches", "[]", "[MatchDefault]"},
      {"MaximumSplits", "unsigned long", "0", "0"},
      {"MergeCopy", "bool", "False", "False"},
      {"MergeOnlyFirst", "bool", "False", "False"},
      {"SaveExtension", "AnsiString", nullptr, ""},
      {"SplitInputDelete", "bool", "False", "False"},
      {"StringToMatch", "AnsiString", nullptr, ""},
  };
  const auto& props = info.Properties();
  ASSERT_EQ(props.size(), sizeof expected / sizeof expected[0]);
  // Create builds the component through the class info; Read renders each initial value as text,
  // sets as a bracketed list in declaration order.
  std::unique_ptr<RegularExpressionCustom> rx(info.Create(nullptr));
  ASSERT_NE(dynamic_cast<RegularExpression*>(rx.get()), nullptr);
  for (std::size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(props[i].Name, expected[i].name);
    EXPECT_STREQ(props[i].Type, expected[i].type);
    if (expected[i].defaultText)
      EXPECT_STREQ(props[i].Default, expected[i].defaultText);
    else
      EXPECT_EQ(props[i].Default, nullptr);
    EXPECT_EQ(props[i].Read(*rx), AnsiString(expected[i].initial));
  }
  const char* events[] = {"OnChangingFiles", "OnFindFiles", "OnGrepping", "OnGreppingFiles",
                          "OnMatching",      "OnMerging",   "OnSearching"};
  // Exactly seven events, listed in alphabetical order.
  ASSERT_EQ(info.Events().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_STREQ(info.Events()[i].Name, events[i]);
}

// What the main window's form resource streams into RegularExpression1.
TEST(PublishedInformation, AFormLoaderWritesThroughTheSetters) {
  std::unique_ptr<RegularExpressionCustom> rx(RegularExpression::ClassInfo().Create(nullptr));
  // Finds the property by name and writes the text through its Write; an unknown name fails the
  // test.
  auto write = [&](const char* name, const char* value) {
    for (const auto& p : RegularExpression::ClassInfo().Properties())
      if (std::string(p.Name) == name) return p.Write(*rx, value);
    FAIL() << name;
  };
  write("ExpressionOptions",
        "[EscapeInCharacterSets, CharacterClasses, Intervals, BackReferences, NoLocaleSpecificCollation, Perl]");
  write("FormatType", "FormatTypePerl");
  write("MatchOptions", "[MatchDefault]");
  // 4294967295 is the largest 32-bit unsigned value; one more, 4294967296, is rejected below.
  write("MaximumSplits", "4294967295");
  write("MergeCopy", "True");
  write("Expression", "<table");
  EXPECT_TRUE(rx->GetOptions() == (DefaultOptions() - Opts({RC::Normal})) + Opts({RC::Perl}));
  EXPECT_EQ(rx->GetFormatType(), RC::FormatTypePerl);
  EXPECT_EQ(rx->GetMaximumSplits(), 0xFFFFFFFFu);
  EXPECT_TRUE(rx->GetMergeCopy());
  EXPECT_EQ(rx->GetExpression(), AnsiString("<table"));
  write("MatchOptions", "[]");  // the setter's rule applies
  EXPECT_TRUE(rx->GetMatches() == Ms({RC::MatchDefault}));
  // Each pair throws EConvertError: an unknown enumerator, a bool other than True or False, a
  // number out of range, an unknown set member, and a set without brackets.
  for (auto bad : {std::make_pair("FormatType", "FormatTypeNone"), std::make_pair("MergeCopy", "yes"),
                   std::make_pair("MaximumSplits", "4294967296"), std::make_pair("ExpressionOptions", "[Perl, Foo]"),
                   std::make_pair("MatchOptions", "MatchDefault")}) {
    SCOPED_TRACE(bad.first);
    EXPECT_THROW(write(bad.first, bad.second), EConvertError);
  }
}

TEST(PublishedInformation, InterfacePublishesExpressionAndOptionsOnly) {
  const PublishedClass& info = RegularExpressionInterface::ClassInfo();
  // The interface class publishes two properties and no events.
  ASSERT_EQ(info.Properties().size(), 2u);
  EXPECT_STREQ(info.Properties()[0].Name, "Expression");
  EXPECT_STREQ(info.Properties()[1].Name, "ExpressionOptions");
  EXPECT_TRUE(info.Events().empty());
  std::unique_ptr<RegularExpressionCustom> rx(info.Create(nullptr));
  EXPECT_NE(dynamic_cast<RegularExpressionInterface*>(rx.get()), nullptr);
}

TEST(PublishedInformation, EventEntriesReachTheAccessors) {
  Handlers h;
  RegularExpression rx(nullptr);
  for (const auto& e : RegularExpression::ClassInfo().Events()) {
    if (std::string(e.Name) != "OnMerging") continue;
    // std::get picks the GreppingEvent accessor pair from the variant; Set and Get are member
    // pointers called on rx.
    const auto& access = std::get<EventAccessors<GreppingEvent>>(e.Access);
    (rx.*access.Set)(GreppingEvent(&h, &Handlers::Grepping));
    EXPECT_EQ((rx.*access.Get)().Object(), &h);
  }
  EXPECT_TRUE(rx.GetOnMerging().Assigned());
  EXPECT_FALSE(rx.GetOnGrepping().Assigned());
}
