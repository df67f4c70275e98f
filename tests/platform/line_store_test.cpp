/*
 * Checks LineStore, which holds one text of CR LF ended lines together with the begin and end
 * offset of each line within it. Assign, Insert and Put split their input at CR, LF or CR LF and
 * write each end as CR LF, while Add and AssignCrLf split at CR LF alone. After each assign or
 * edit, ExpectConsistent checks that every line but the last ends at its CR LF and that the next
 * line begins two bytes later. Comparing the full text shows whether the last line has an end.
 */
#include <LineStore.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using VclLayer::LineStore;

namespace {

std::vector<std::string> Lines(const LineStore& store) {
  std::vector<std::string> lines;
  // Line(i) gives a line without its CR LF.
  for (std::size_t i = 0; i < store.Count(); ++i) lines.push_back(store.Line(i));
  return lines;
}

// Every line begins right after the CR LF of the line before.
void ExpectConsistent(const LineStore& store) {
  for (std::size_t i = 0; i + 1 < store.Count(); ++i) {
    ASSERT_EQ(store.Text().compare(store.End(i), 2, "\r\n"), 0) << "line " << i;
    ASSERT_EQ(store.End(i) + 2, store.Begin(i + 1)) << "line " << i;
  }
}

}  // namespace

TEST(LineStore, AssignMakesEveryLineEndCrLf) {
  typedef std::vector<std::string> L;
  struct Case { std::string in; std::string text; L lines; };
  // A lone CR, a CR LF and a lone LF are each one end, so "\r\r\n\n" gives three empty lines and
  // LF CR counts as two ends. A final end adds no empty line, and a NUL byte stays in its line.
  const Case cases[] = {
      {"", "", L{}},
      {"a", "a", L{"a"}},
      {"a\r\n", "a\r\n", L{"a"}},
      {"\n", "\r\n", L{""}},
      {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd", L{"a", "b", "c", "d"}},
      {"\r\r\n\n", "\r\n\r\n\r\n", L{"", "", ""}},
      {"\n\rx\r", "\r\n\r\nx\r\n", L{"", "", "x"}},
      {std::string("x\0y\r\n", 5), std::string("x\0y\r\n", 5), L{std::string("x\0y", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Copied, and handed over with and without room to grow in place.
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(form);
      LineStore store;
      // The "old" line must be gone afterwards: Assign replaces the content, it does not append.
      store.Add("old");
      std::string in = c.in;
      // Twice the length plus one is room for every byte to become a two-byte CR LF.
      if (form == 2) in.reserve(2 * in.size() + 1);
      if (form == 0) store.Assign(c.in);
      else store.Assign(std::move(in));
      EXPECT_EQ(store.Text(), c.text);
      EXPECT_EQ(Lines(store), c.lines);
      ExpectConsistent(store);
    }
  }
}

TEST(LineStore, AddAndAssignCrLfEndLinesAtCrLfOnly) {
  LineStore store;
  store.Add("a\rb\nc\r\n");
  store.Add("");
  // Add's trailing CR LF ends "a\rb\nc" and opens an empty line; Add("") adds the third.
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"a\rb\nc", "", ""}));
  EXPECT_EQ(store.Text(), "a\rb\nc\r\n\r\n\r\n");
  store.AssignCrLf("x\r\r\n\ny\r\n");
  // The lone CR and LF stay inside the lines, and the final CR LF ends "\ny" without an empty line
  // after it.
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"x\r", "\ny"}));
  EXPECT_EQ(store.Text(), "x\r\r\n\ny\r\n");
  store.AssignCrLf("");
  EXPECT_EQ(store.Count(), 0u);
  store.AssignCrLf("last");  // no line end yet: Add puts one first
  store.Add("more");
  EXPECT_EQ(store.Text(), "last\r\nmore\r\n");
}

TEST(LineStore, EditsKeepTheOffsetsAndTheLastLineEnd) {
  typedef std::vector<std::string> L;
  struct Case { const char* start; std::function<void(LineStore&)> edit; const char* text; L lines; };
  // Delete(2) keeps b's CR LF, while an unended last line stays unended when other lines change.
  // Insert(2, "z") past the end ends both b and z, and Put can turn one line into two.
  const Case cases[] = {
      {"a\r\nb\r\nc", [](LineStore& s) { s.Delete(2); }, "a\r\nb\r\n", L{"a", "b"}},
      {"a\r\nb\r\nc", [](LineStore& s) { s.Delete(0); }, "b\r\nc", L{"b", "c"}},
      {"a", [](LineStore& s) { s.Delete(0); }, "", L{}},
      {"a\r\nb", [](LineStore& s) { s.Insert(0, "x\ny\r\n"); }, "x\r\ny\r\n\r\na\r\nb", L{"x", "y", "", "a", "b"}},
      {"a\r\nb", [](LineStore& s) { s.Insert(2, "z"); }, "a\r\nb\r\nz\r\n", L{"a", "b", "z"}},
      {"a\r\nb\r\nc", [](LineStore& s) { s.Put(1, "long\rline"); }, "a\r\nlong\r\nline\r\nc", L{"a", "long", "line", "c"}},
      {"a\r\nb\r\n", [](LineStore& s) { s.Put(1, ""); }, "a\r\n\r\n", L{"a", ""}},
      {"a\r\nb\r\nc", [](LineStore& s) { s.Put(0, ""); }, "\r\nb\r\nc", L{"", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    LineStore store;
    store.Assign(c.start);
    c.edit(store);
    EXPECT_EQ(store.Text(), c.text);
    EXPECT_EQ(Lines(store), c.lines);
    ExpectConsistent(store);
  }
}

TEST(LineStore, FirstLineFromFindsTheLineAtOrAfterAnOffset) {
  LineStore store;
  store.Assign("ab\r\ncd\r\n\r\ne");
  const std::size_t expected[] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4};
  for (std::size_t offset = 0; offset < store.Text().size() + 1; ++offset)
    EXPECT_EQ(store.FirstLineFrom(offset), expected[offset]) << offset;
}
