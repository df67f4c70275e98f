#include "ComponentProbe.h"
#include "RegularExpressionMessagesComponent.h"

#include <regex_mapping.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace RegexComponentTest;

namespace {

// A locale that owns one MessagesChar, and the facet as the engine sees it.
struct Facet {
  std::locale locale{std::locale::classic(), new MessagesChar()};
  const std::messages<char>& m = std::use_facet<std::messages<char>>(locale);
  int Open(const std::string& name) const { return m.open(name, locale); }
  std::string Get(int id, int msgid, const char* dflt = "default") const { return m.get(id, 0, msgid, dflt); }
};

const int kPlainId = 251;  // an id the engine does not renumber

}  // namespace

TEST(MessagesChar, CataloguesTakeTheLowestFreeId) {
  Facet f;
  const std::string msgs = TestDll("locale_msgs"), bare = TestDll("locale_bare");
  EXPECT_EQ(f.Open(msgs), 0);
  EXPECT_EQ(f.Open(bare), 1);
  f.m.close(0);
  EXPECT_EQ(f.Open(bare), 0);
  EXPECT_EQ(f.Open(msgs), 2);
  f.m.close(1);
  EXPECT_EQ(f.Open(msgs), 1);
  EXPECT_EQ(f.Get(1, kPlainId), "Leerer Ausdruck");
  EXPECT_EQ(f.Get(0, kPlainId), "default");  // bare lacks it
  for (int id : {0, 1, 2}) f.m.close(id);
  EXPECT_TRUE(ComponentTLSSlot->CurrentLocaleDllMap()->empty());
}

TEST(MessagesChar, AnUnloadableNameGivesMinusOneAndChangesNothing) {
  Facet f;
  EXPECT_EQ(f.Open(TestDll("no-such-library")), -1);
  EXPECT_TRUE(ComponentTLSSlot->CurrentLocaleDllMap()->empty());
  EXPECT_EQ(f.Get(0, kPlainId), "default");
  f.m.close(0);  // nothing to close
}

TEST(MessagesChar, GetIgnoresTheSetAndFallsBackToTheDefault) {
  Facet f;
  const int id = f.Open(TestDll("locale_msgs"));
  ASSERT_EQ(id, 0);
  EXPECT_EQ(f.m.get(id, 0, kPlainId, "d"), "Leerer Ausdruck");
  EXPECT_EQ(f.m.get(id, 7, kPlainId, "d"), "Leerer Ausdruck");
  EXPECT_EQ(f.Get(id, 4000), "default");
  // Longer than the buffer: cut, never more than 254 bytes.
  const std::string longText = f.Get(id, 500);
  EXPECT_LE(longText.size(), 254u);
  EXPECT_GE(longText.size(), 200u);
  EXPECT_EQ(longText, std::string(longText.size(), 'y'));
  f.m.close(id);
}

// The engine asks with its own ids: syntax kind k as k, error code c as
// 200 + c, class names in its own order; the DLL answers with its ids.
TEST(MessagesChar, EngineMessageIdsReachTheTextsOfTheSameMeaning) {
  Facet f;
  const int id = f.Open(TestDll("locale_msgs"));
  EXPECT_EQ(f.Get(id, 11, "|"), "|%");                         // alternation, DLL 111
  EXPECT_EQ(f.Get(id, 43, "none"), "none");                    // no such kind in the engine
  EXPECT_EQ(f.Get(id, 208, "x"), "Klammer ( offen");           // unmatched (
  EXPECT_EQ(f.Get(id, 218, "complexity"), "complexity");       // DLL 215: absent
  EXPECT_EQ(RegexEngine::catalogue_message_id(221), 218);
  EXPECT_EQ(RegexEngine::catalogue_message_id(305), -1);       // horizontal space
  EXPECT_EQ(RegexEngine::catalogue_message_id(306), 305);      // lower
  EXPECT_EQ(RegexEngine::catalogue_message_id(313), 311);      // blank
  f.m.close(id);
}

TEST(MessagesChar, ClosingTwiceFreesTheModuleOnce) {
  Facet f;
  const int a = f.Open(TestDll("locale_msgs"));
  const int b = f.Open(TestDll("locale_msgs"));
  f.m.close(a);
  f.m.close(a);
  EXPECT_EQ(f.Get(b, kPlainId), "Leerer Ausdruck");  // b's load still stands
  f.m.close(b);
}

TEST(MessagesChar, CataloguesArePerThread) {
  Facet f;
  const int mine = f.Open(TestDll("locale_msgs"));
  ASSERT_EQ(mine, 0);
  int theirs = -2;
  std::string seenFromThere;
  std::thread([&] {
    theirs = f.Open(TestDll("locale_bare"));
    seenFromThere = f.Get(theirs, kPlainId);  // their id 0 is bare
    f.m.close(theirs);
    ComponentTLSSlot->ReleaseLocaleDllMap();
  }).join();
  EXPECT_EQ(theirs, 0);
  EXPECT_EQ(seenFromThere, "default");
  EXPECT_EQ(f.Get(mine, kPlainId), "Leerer Ausdruck");  // closing there left ours open
  f.m.close(mine);
}

TEST(MessagesChar, MakingOneGivesTheThreadItsRecordAndDestroyingReleasesIt) {
  bool before = true, during = false, after = true;
  std::thread([&] {
    before = ComponentTLSSlot->GetData() != nullptr;
    {
      Facet f;
      during = ComponentTLSSlot->GetData() != nullptr;
    }
    after = ComponentTLSSlot->GetData() != nullptr;
  }).join();
  EXPECT_FALSE(before);
  EXPECT_TRUE(during);
  EXPECT_FALSE(after);
}
