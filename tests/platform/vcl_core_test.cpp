/*
 * Tests the core VCL types of the platform layer: the bit layout of Set, when a Closure counts as
 * assigned and gets called, how a TComponent owner destroys what it owns, and the error an
 * inherited Assign raises between unrelated classes.
 */
#include <vcl.h>

#include <gtest/gtest.h>

namespace {
enum Letters : unsigned char { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V };
typedef Set<Letters, A, V> LetterSet;          // 22 members
typedef Set<Letters, A, M> ShortSet;           // 13 members

struct Counter : TObject {
  int calls = 0;
  bool last = true;
  void Hit(int n, bool& go) { calls += n; go = last; }
};

struct Owned : TComponent {
  Owned(TComponent* owner, std::vector<int>& log, int id) : TComponent(owner), log(log), id(id) {}
  ~Owned() override { log.push_back(id); }
  std::vector<int>& log;
  int id;
};
}  // namespace

TEST(Set, StorageAndMembership) {
  EXPECT_EQ(sizeof(LetterSet), 4u);
  EXPECT_EQ(sizeof(ShortSet), 2u);
  LetterSet all;
  for (int i = A; i <= V; ++i) all << static_cast<Letters>(i);
  for (int i = A; i <= V; ++i) EXPECT_TRUE(all.Contains(static_cast<Letters>(i)));
  LetterSet s;
  s << B << V;
  unsigned char raw[4];
  std::memcpy(raw, &s, 4);
  EXPECT_EQ(raw[0], 0x02);  // member n is bit n from the lowest bit of byte 0
  // V is member 21: byte 21/8 = 2, bit 21%8 = 5, so the byte is 0x20.
  EXPECT_EQ(raw[2], 0x20);
  s >> B;
  EXPECT_FALSE(s.Contains(B));
  LetterSet t;
  t << V;
  EXPECT_EQ(s, t);
  EXPECT_NE(s, all);
}

TEST(Closure, AssignedOnlyWithAFunctionPart) {
  Counter counter;
  Closure<void(int, bool&)> empty;
  Closure<void(int, bool&)> objectOnly(&counter, static_cast<void (Counter::*)(int, bool&)>(nullptr));
  Closure<void(int, bool&)> bound(&counter, &Counter::Hit);
  EXPECT_FALSE(empty.Assigned());
  EXPECT_FALSE(objectOnly.Assigned());
  EXPECT_TRUE(bound.Assigned());
  bool go = true;
  // An object with a null method is not assigned, and calling it does nothing: calls stays 0 until
  // the copy below runs.
  objectOnly(5, go);  // skipped
  counter.last = false;
  auto copy = bound;
  copy(3, go);
  EXPECT_EQ(counter.calls, 3);
  EXPECT_FALSE(go);
}

TEST(Component, OwnerDestroysWhatItOwnsAndAnEarlyDeleteLeavesTheList) {
  std::vector<int> log;
  auto* owner = new TComponent(nullptr);
  new Owned(owner, log, 1);
  auto* second = new Owned(owner, log, 2);
  new Owned(owner, log, 3);
  delete second;
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  // The early delete logged 2 and left the owner's list; the owner then destroyed the rest newest
  // first, 3 before 1.
  EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
}

TEST(Persistent, InheritedAssignRefusesAnUnknownSource) {
  TStringList list;
  TComponent other(nullptr);
  try {
    list.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, AnsiString("Cannot assign a TComponent to a TStringList"));
  }
  TStringList from;
  from.Add("x");
  // Assign from another string list is accepted and copies its single line.
  list.Assign(&from);
  EXPECT_EQ(list.Count(), 1);
}
