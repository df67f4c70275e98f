/*
 * Tests the string helpers of the VCL layer: AnsiString trimming, length and concatenation, the
 * file-name functions, and TStringList loading, saving, text and sorting. File tests run in a
 * per-test temporary folder and write and read in binary mode, so the bytes compared are exactly
 * those on disk.
 */
#include <vcl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(AnsiString, TrimRemovesControlBytesAndBlanksFromBothEnds) {
  struct Case { std::string text, trimmed; };
  // Trim drops control bytes, NUL and blanks from each end only; blanks inside the text stay.
  const Case cases[] = {
      {"", ""}, {"  \t\r\n", ""}, {" a b ", "a b"}, {std::string("\x01x\x1f", 3), "x"},
      {"\xa1\xa1x ", "\xa1\xa1x"},  // bytes above 127 are text
      {std::string("\0a\0", 3), "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Trim(AnsiString(c.text)).str(), c.trimmed);
  }
}

TEST(AnsiString, KeepsEmbeddedNulInLengthButNotInCStr) {
  AnsiString s(std::string("ab\0cd", 5));
  EXPECT_EQ(s.Length(), 5);
  EXPECT_STREQ(s.c_str(), "ab");
  // Indexing is 1-based: s[1] is the first character.
  EXPECT_EQ(s[1], 'a');
  EXPECT_TRUE(AnsiString().IsEmpty());
  EXPECT_STREQ(AnsiString(static_cast<const char*>(nullptr)).c_str(), "");
  EXPECT_EQ(AnsiString("a") + "b" + AnsiString("c"), AnsiString("abc"));
}

TEST(FileNames, ChangeFileExtAndExtractFilePath) {
  struct Case { const char* name; const char* ini; const char* path; };
  // The extension is the part after the last dot of the name alone: the dot in the folder a.b is
  // ignored and a name without one gets .INI appended; the path keeps everything up to and
  // including the last slash, or nothing.
  const Case cases[] = {
      {"/usr/bin/ardel", "/usr/bin/ardel.INI", "/usr/bin/"},
      {"/opt/a.b/ardel.exe", "/opt/a.b/ardel.INI", "/opt/a.b/"},
      {"page.htm", "page.INI", ""},
      {"", ".INI", ""},
      {"/dir/", "/dir/.INI", "/dir/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChangeFileExt(c.name, ".INI"), AnsiString(c.ini));
    EXPECT_EQ(ExtractFilePath(c.name), AnsiString(c.path));
  }
}

class StringListFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so concurrent runs and tests do not
    // share files; TearDown removes the folder.
    dir = fs::temp_directory_path() / ("ardel-strings-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir;
};

TEST_F(StringListFiles, LineEndsBecomeCrLfAndBytesStayAsTheyAre) {
  struct Case { std::string in, out; int lines; };
  // CRLF, a lone LF and a lone CR each end a line, a last line without an ending still counts, and
  // saving writes CRLF after every line, the last included.
  const Case cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n", 2},
      {"a\nb", "a\r\nb\r\n", 2},
      {"a\rb\r", "a\r\nb\r\n", 2},
      {"a\n\nb", "a\r\n\r\nb\r\n", 3},
      {"\n\r", "\r\n\r\n", 2},  // LF then a lone CR: two empty lines
      {"", "", 0},
      {std::string("x\0y\xff\xfe\x80\r\n", 8), std::string("x\0y\xff\xfe\x80\r\n", 8), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto src = Write("in.txt", c.in);
    TStringList list;
    list.LoadFromFile(src);
    EXPECT_EQ(list.Count(), c.lines);
    const auto dst = (dir / "out.txt").string();
    list.SaveToFile(dst);
    EXPECT_EQ(Read(dst), c.out);
  }
}

TEST_F(StringListFiles, MissingOrUnwritableFilesNameTheFile) {
  TStringList list;
  list.Add("kept");
  // A missing file, and a folder: it opens, but cannot be read as a file.
  for (const std::string& path : {(dir / "missing.htm").string(), dir.string()}) {
    SCOPED_TRACE(path);
    try {
      list.LoadFromFile(path);
      FAIL() << "no exception";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message, AnsiString("Cannot open file " + path));
    }
    EXPECT_EQ(list.Count(), 1);  // a failed load keeps the lines
  }
  const auto bad = (dir / "no-such-dir" / "x.htm").string();
  try {
    list.SaveToFile(bad);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, AnsiString("Cannot create file " + bad));
  }
}

TEST(StringList, TextIndexingAndSorted) {
  TStringList list;
  list.SetText("b\r\na\nc");
  EXPECT_EQ(list.Text(), AnsiString("b\r\na\r\nc\r\n"));
  EXPECT_THROW(list.Get(3), EStringListError);
  list.SetSorted(true);
  EXPECT_EQ(list[0], AnsiString("a"));
  // A sorted list ignores a duplicate Add and returns the index of the entry already there.
  EXPECT_EQ(list.Add("b"), 1);  // already there
  EXPECT_EQ(list.Count(), 3);
  list.SetSorted(false);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Once unsorted, Append adds at the end, so y follows z.
  list.Append("z");
  list.Append("y");
  EXPECT_EQ(list[1], AnsiString("y"));
}
