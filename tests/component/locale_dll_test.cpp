/*
 * Tests how the component turns a locale DLL name into candidate file names and which texts a
 * loaded library supplies. The fixture gives each test a temporary directory for copied test DLLs
 * and sets the user locale through Win32Layer, starting from en_US.UTF-8. A bare name gets
 * suffixes cut from the native language and country names, and resolution returns the first file
 * that loads: ".EnU" before ".En" before ".dll". A name with an extension is tried alone. Each
 * loaded library replaces the space-class letter and both message texts.
 */
#include "ComponentProbe.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace RegexComponentTest;

namespace {

// Candidates are completed from the user's locale; each test names its own.
class LocaleDll : public ::testing::Test {
protected:
  void SetUp() override {
    // Fails the test at once if the temporary directory could not be created.
    ASSERT_FALSE(dir.Path().empty());
    UseLocale("en_US.UTF-8");
  }
  void TearDown() override { Win32Layer::SetUserLocaleForTesting(""); }
  static void UseLocale(const char* name) { Win32Layer::SetUserLocaleForTesting(name); }
  // hasExtension starts as true, so the check below shows that the call clears it for a bare name.
  std::string Candidate(Probe& rx, bool withCountry) {
    bool hasExtension = true;
    const std::string c = rx.P().LocaleDllCandidate(withCountry, hasExtension);
    EXPECT_FALSE(hasExtension);
    return c;
  }
  TempDir dir;
};

}  // namespace

TEST(LocaleDllName, HasExtensionLooksAfterTheLastSeparator) {
  const std::pair<const char*, bool> cases[] = {{"msgs.dll", true}, {"msgs", false},   {"lang.d\\msgs", false},
                                                {"lang.d/msgs", false}, {"a/b.c/d.e", true}, {"", false},
                                                {".dll", true}};
  // Only the part after the last slash or backslash is searched for a dot: "lang.d\\msgs" has
  // none, while ".dll" counts.
  for (const auto& c : cases) EXPECT_EQ(RegularExpressionCustomPimpl::HasExtension(c.first), c.second) << c.first;
}

TEST_F(LocaleDll, CandidatesComeFromTheNativeLanguageAndCountryNames) {
  struct Case { const char* locale; const char* withCountry; const char* withoutCountry; };
  const Case cases[] = {
      {"en_US.UTF-8", "msgs.EnU", "msgs.En"},
      // Cut by bytes: the first two bytes of "한국어", the first of "대한민국".
      {"ko_KR.UTF-8", "msgs.\xED\x95\xEB", "msgs.\xED\x95"},
      {"C", "", ""},  // no names at all
  };
  Probe rx;
  rx.SetLocaleDll("msgs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    UseLocale(c.locale);
    EXPECT_EQ(Candidate(rx, true), c.withCountry);
    EXPECT_EQ(Candidate(rx, false), c.withoutCountry);
  }
  // A name with an extension is taken as it is; an empty one gives nothing.
  bool hasExtension = false;
  rx.SetLocaleDll("lang.d/msgs.x");
  // A name with an extension comes back unchanged, with hasExtension set.
  EXPECT_EQ(rx.P().LocaleDllCandidate(true, hasExtension), "lang.d/msgs.x");
  EXPECT_TRUE(hasExtension);
  rx.SetLocaleDll("");
  EXPECT_EQ(rx.P().LocaleDllCandidate(true, hasExtension), "");
  EXPECT_FALSE(hasExtension);
}

TEST_F(LocaleDll, ResolutionTakesTheFirstCandidateThatLoads) {
  const std::string base = dir / "msgs";
  Probe rx;
  rx.SetLocaleDll(base);
  // No candidate file exists yet, so nothing resolves and the result is empty.
  EXPECT_EQ(rx.P().ResolveLocaleDll(), "");
  CopyTo(TestDll("locale_bare"), base + ".dll");
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".dll");
  CopyTo(TestDll("locale_bare"), base + ".En");
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".En");
  CopyTo(TestDll("locale_bare"), base + ".EnU");
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".EnU");

  UseLocale("ko_KR.UTF-8");
  // The English-named copies are not candidates under ko_KR, so ".dll" is found again.
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".dll");
  CopyTo(TestDll("locale_bare"), base + ".\xED\x95\xEB");
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".\xED\x95\xEB");

  // Under a locale without names only ".dll" is tried.
  UseLocale("C");
  EXPECT_EQ(rx.P().ResolveLocaleDll(), base + ".dll");
}

TEST_F(LocaleDll, ANameWithAnExtensionIsTriedAloneAndTheTextsStay) {
  Probe rx;
  rx.SetLocaleDll(TestDll("locale_msgs"));
  ASSERT_EQ(rx.P().ResolveLocaleDll(), TestDll("locale_msgs"));
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 's');
  EXPECT_EQ(rx.P().EmptyExpressionText(), "Leerer Ausdruck");
  EXPECT_EQ(rx.P().LocaleDllErrorText(), "Locale-DLL fehlt: ");

  const std::string missing = dir / "msgs.dll";
  // Appending ".dll" to the missing name would find this file; resolution stays empty instead, and
  // the earlier texts remain.
  CopyTo(TestDll("locale_bare"), dir / "msgs.dll.dll");  // would be the ".dll" candidate
  rx.SetLocaleDll(missing);
  EXPECT_EQ(rx.P().ResolveLocaleDll(), "");
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 's');
  EXPECT_EQ(rx.P().EmptyExpressionText(), "Leerer Ausdruck");
}

TEST_F(LocaleDll, EachLoadedLibraryReplacesAllThreeTexts) {
  Probe rx;
  rx.SetLocaleDll(TestDll("locale_msgs"));
  rx.P().ResolveLocaleDll();
  rx.SetLocaleDll(TestDll("locale_bare"));
  EXPECT_EQ(rx.P().ResolveLocaleDll(), TestDll("locale_bare"));
  // locale_bare supplies no texts, so the letter becomes 0 and both messages fall back to their
  // defaults.
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 0);
  EXPECT_EQ(rx.P().EmptyExpressionText(), "Empty expression");
  EXPECT_EQ(rx.P().LocaleDllErrorText(), "Unable to open the Locale DLL ");
}

// Only the Win32-locale traits read the letter as the space class.
TEST_F(LocaleDll, ASpaceClassLetterOnlyUnderTheWin32LocaleModel) {
  Probe rx;
  rx.P().Texts.SpaceClassLetter = 'w';
  // Under the default model the stored letter is not reported.
  EXPECT_EQ(rx.P().GetSpaceClassLetter(), 0);
  rx.SetLocaleModel(RC::LocaleModelWin32);
  EXPECT_EQ(rx.P().GetSpaceClassLetter(), 'w');
  rx.SetLocaleModel(RC::LocaleModelC);
  EXPECT_EQ(rx.P().GetSpaceClassLetter(), 0);
}

TEST_F(LocaleDll, ALongNameLoadsButGivesNoTexts) {
  std::string deep = dir.Path();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  const std::string name = deep + "/m.dll";
  CopyTo(TestDll("locale_msgs"), name);
  Probe rx;
  rx.SetLocaleDll(name);
  // The file at the long path still resolves, but no texts are read from it.
  EXPECT_EQ(rx.P().ResolveLocaleDll(), name);
  EXPECT_EQ(rx.P().Texts.SpaceClassLetter, 0);
  EXPECT_EQ(rx.P().EmptyExpressionText(), "Empty expression");
}
