/*
 * Tests the loader of Windows-style resource libraries. LoadLibraryA checks a PE file and maps its
 * string table resources, LoadStringA gives a string by id in the ANSI code page, and FreeLibrary
 * counts loads down until the module is released. Besides the prebuilt strings.dll, the tests
 * patch copies at offsets that Layout reads from the file, widen it to PE32+ with To64Bit, and
 * build resource trees through PeWriter. These check that every block is found and that trees
 * reaching one directory, data entry or string range twice are refused.
 */
#include <windows.h>
#include "locale_guards.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Dll(const char* name) { return std::string(ARDEL_TEST_DLL_DIR) + "/" + name + ".dll"; }

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The top byte is widened to uint32_t before the shift, so a byte of 0x80 or more is not shifted
// into the sign bit of an int.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
// Little-endian, low byte first, like the reads.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Where the fields of a PE32 file that the tests break lie.
struct Layout {
  std::size_t pe, optional, sections, rsrcFile;
  std::uint32_t rsrcAddress;
  std::size_t typeEntry;   // the string type's entry in the root directory
  std::size_t dataEntry;   // the first string block's first language's data entry
  std::size_t firstBlock;  // that block's bytes
  std::size_t rsrcEnd;     // the end of the resource section's image bytes in the file

  explicit Layout(const Bytes& b) {
    // The DOS header's field at 0x3C holds the file offset of the PE signature.
    pe = Get32(b, 0x3C);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    optional = pe + 24;
    // The file header's optional header size, at pe + 20, places the section table.
    sections = optional + Get16(b, pe + 20);
    // The PE32 data directories begin 96 bytes into the optional header, 8 bytes each, so + 16 is
    // the RVA of the third one, the resource directory.
    const std::uint32_t rva = Get32(b, optional + 96 + 16);
    // The section count is at pe + 6, and each header is 40 bytes. The wanted section has the RVA
    // between its virtual address, at + 12, and that address plus its raw size, at + 16.
    for (std::size_t s = sections; s < sections + Get16(b, pe + 6) * 40u; s += 40) {
      if (rva >= Get32(b, s + 12) && rva < Get32(b, s + 12) + Get32(b, s + 16)) {
        rsrcAddress = Get32(b, s + 12);
        // The resources' file offset is the section's raw data offset, at + 20, plus how far the
        // RVA lies into the section.
        rsrcFile = Get32(b, s + 20) + (rva - rsrcAddress);
        // The smaller of the virtual size, at + 8, and the raw size is taken as the image bytes
        // the file must hold.
        rsrcEnd = Get32(b, s + 20) + std::min(Get32(b, s + 8), Get32(b, s + 16));
      }
    }
    // Past the root directory's 16-byte header, its first 8-byte entry is taken as the string
    // type's.
    typeEntry = rsrcFile + 16;
    // An entry's second word has the high bit set for a subdirectory; with that bit masked off, it
    // is an offset from the resource start.
    const std::size_t blocks = rsrcFile + (Get32(b, typeEntry + 4) & 0x7FFFFFFF);
    const std::size_t languages = rsrcFile + (Get32(b, blocks + 16 + 4) & 0x7FFFFFFF);
    // The first language entry's word, which has no high bit, is the offset of a data entry.
    dataEntry = rsrcFile + Get32(b, languages + 16 + 4);
    // A data entry begins with the RVA of its bytes; minus the resource RVA, it becomes an offset
    // from rsrcFile.
    firstBlock = rsrcFile + (Get32(b, dataEntry) - rva);
  }
};

// The same library as a PE32+ (64-bit) file: the optional header widened by
// its four 64-bit sizes and its 64-bit image base, the section table moved.
Bytes To64Bit(const Bytes& b) {
  const Layout l(b);
  const std::size_t o = l.optional;
  // The first 24 bytes are kept, and the 4-byte base-of-data field at 24, which PE32+ lacks, is
  // dropped.
  Bytes wide(b.begin() + o, b.begin() + o + 24);
  // 0x20B is the PE32+ magic.
  Put16(wide, 0, 0x20B);
  auto append32 = [&](std::size_t at) { wide.insert(wide.end(), b.begin() + at, b.begin() + at + 4); };
  // A widened field is the 32-bit value with four zero bytes after it, its little-endian upper
  // half.
  auto append64 = [&](std::size_t at) {
    append32(at);
    wide.insert(wide.end(), 4, 0);
  };
  append64(o + 28);                                           // image base
  wide.insert(wide.end(), b.begin() + o + 32, b.begin() + o + 72);  // alignments .. dll characteristics
  for (std::size_t at = o + 72; at < o + 88; at += 4) append64(at);  // stack and heap sizes
  wide.insert(wide.end(), b.begin() + o + 88, b.begin() + l.sections);  // loader flags, directories
  Bytes out = b;
  Put16(out, l.pe + 4, 0x8664);
  // The header grows by 16 bytes in all: base of data -4, image base +4, the four sizes +16. The
  // section table therefore starts 16 bytes later.
  Put16(out, l.pe + 20, static_cast<std::uint16_t>(wide.size()));
  const std::size_t tableSize = Get16(b, l.pe + 6) * 40u;
  // In out, the wider header covers the table's first 16 bytes, so the table is taken from the
  // unchanged input and written 16 bytes later.
  Bytes table(b.begin() + l.sections, b.begin() + l.sections + tableSize);
  std::copy(wide.begin(), wide.end(), out.begin() + o);
  std::copy(table.begin(), table.end(), out.begin() + o + wide.size());
  return out;
}

std::string Text(HMODULE module, UINT id, int size = 256) {
  // The buffer is one byte larger than size and filled with '#', so the check after the call fails
  // if no NUL ends the returned bytes, even when n is 0.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
  const int n = LoadStringA(module, id, buffer.data(), size);
  EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0');
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}


class ResourceLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's and creates the folder, a unique one per test.
    char pattern[] = "/tmp/ardel-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    good = ReadAll(Dll("strings"));
    ASSERT_GT(good.size(), 1024u);
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so every file a test makes must be listed in files.
    for (const auto& f : files) std::remove(f.c_str());
    rmdir(folder.c_str());
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
    return path;
  }

  std::string folder;
  std::vector<std::string> files;
  Bytes good;
};

}  // namespace

TEST_F(ResourceLibrary, ReadsStringsOfEveryBlockAsData) {
  PageGuard page("UTF-8");
  HMODULE module = LoadLibraryA(Dll("strings").c_str());
  ASSERT_NE(module, nullptr);
  struct Case { UINT id; std::string text; };
  // Blocks hold 16 ids, so 17 is in block 2 and 65535 ends block 4096. 5, 16 and 4001 share a
  // block with a present id, yet read as missing.
  const Case cases[] = {{3, "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xed\x85\x8d\xec\x8a\xa4\xed\x8a\xb8"},  // 한국어 텍스트
                        {17, "second block"}, {4000, "far"}, {65535, "last"},
                        {1, ""},  // present but empty reads as missing
                        {5, ""}, {16, ""}, {4001, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Text(module, c.id), c.text);
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourceLibrary, CutsTextsToTheBufferAtWholeCharacters) {
  struct Case { const char* page; UINT id; int size; std::size_t bytes; };
  // size counts the NUL, so at most size - 1 bytes fit, cut back to a whole character. Thus 254
  // bytes hold 84 three-byte or 127 two-byte characters, 3 bytes hold one two-byte character, and
  // a size of 1 holds only the NUL.
  const Case cases[] = {
      {"UTF-8", 2, 255, 254}, {"UTF-8", 2, 4, 3}, {"UTF-8", 2, 1, 0},
      {"UTF-8", 4, 255, 252},  // 84 three-byte characters
      {"CP949", 4, 255, 254},  // 127 two-byte characters
      {"CP949", 4, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " id " + std::to_string(c.id) + " size " + std::to_string(c.size));
    PageGuard page(c.page);
    HMODULE module = LoadLibraryA(Dll("strings").c_str());
    ASSERT_NE(module, nullptr);
    const std::string text = Text(module, c.id, c.size);
    EXPECT_EQ(text.size(), c.bytes);
    if (c.id == 4) {
      // Utf8ToAnsi gives one character's bytes in the current page, so the text must be whole
      // repeats that begin with it.
      const std::string one = Win32Layer::Utf8ToAnsi("\xea\xb0\x80");  // 가
      EXPECT_EQ(text.size() % one.size(), 0u);
      EXPECT_EQ(text.substr(0, one.size()), one);
    } else {
      EXPECT_EQ(text, std::string(c.bytes, 'x'));
    }
    FreeLibrary(module);
  }
}

TEST_F(ResourceLibrary, TextsAreInTheAnsiCodePage) {
  PageGuard page("CP949");
  HMODULE module = LoadLibraryA(Dll("strings").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Text(module, 3), "\xc7\xd1\xb1\xb9\xbe\xee \xc5\xd8\xbd\xba\xc6\xae");
  FreeLibrary(module);
}

TEST_F(ResourceLibrary, TheUsersLanguageWinsElseTheFirst) {
  PageGuard page("UTF-8");
  struct Case { const char* locale; const char* text; };
  // C matches neither language and gets the same text as en_US.
  const Case cases[] = {{"ko_KR.UTF-8", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"}, {"en_US.UTF-8", "English"}, {"C", "English"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    UserLocaleGuard user(c.locale);
    HMODULE module = LoadLibraryA(Dll("strings").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Text(module, 5000), c.text);
    FreeLibrary(module);
  }
}

TEST_F(ResourceLibrary, OneModulePerFileFreedAtItsLastFree) {
  // The tests run in the build's tests folder, beside dlls/.
  HMODULE a = LoadLibraryA(Dll("strings").c_str());
  HMODULE b = LoadLibraryA("dlls/strings.dll");
  HMODULE c = LoadLibraryA("dlls\\strings.dll");
  ASSERT_NE(a, nullptr);
  // The absolute path, the relative one and its backslash form load one file, so all three return
  // one handle, counted three times.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(a));
  // After two of its three frees, the module still gives strings.
  EXPECT_EQ(Text(a, 17), "second block");
  EXPECT_TRUE(FreeLibrary(a));
  // The fourth free fails because the count is spent, and the module no longer gives strings.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(Text(a, 17), "");
  HMODULE again = LoadLibraryA(Dll("strings").c_str());
  EXPECT_NE(again, a);  // a stale handle never names a later module
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(LoadStringA(nullptr, 17, nullptr, 0), 0);
  FreeLibrary(again);
}

TEST_F(ResourceLibrary, ABareNameIsFoundInTheCurrentFolder) {
  Write("copy.dll", good);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The bare names resolve against the current folder. The folder is restored before any ASSERT
  // that could return with it still changed.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  HMODULE module = LoadLibraryA("copy.dll");
  HMODULE missing = LoadLibraryA("absent.dll");
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(Text(module, 4000), "far");
  FreeLibrary(module);
}

TEST_F(ResourceLibrary, RefusesWhatIsNoLibrary) {
  const std::string text = Write("text.dll", Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::string empty = Write("empty.dll", Bytes{});
  // An empty path, a missing file, a folder, five bytes of text and an empty file must all be
  // refused.
  for (const std::string& path : {std::string(), folder + "/absent.dll", folder, text, empty}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST_F(ResourceLibrary, RefusesBrokenFiles) {
  const Layout l(good);
  struct Case { const char* what; void (*breakIt)(Bytes&, const Layout&); };
  // Each case patches one field in a copy of the good file, at offsets that Layout took from the
  // unbroken file.
  const Case cases[] = {
      {"wrong DOS magic", [](Bytes& b, const Layout&) { b[0] = 'X'; }},
      {"header offset past the end", [](Bytes& b, const Layout&) { Put32(b, 0x3C, 0xFFFFFFF0); }},
      {"wrong PE signature", [](Bytes& b, const Layout& l) { b[l.pe + 1] = 'X'; }},
      {"unknown optional header", [](Bytes& b, const Layout& l) { Put16(b, l.optional, 0x0107); }},
      {"optional header past the end", [](Bytes& b, const Layout& l) { Put16(b, l.pe + 20, 0xFFFF); }},
      {"section table past the end", [](Bytes& b, const Layout& l) { Put16(b, l.pe + 6, 0xFFFF); }},
      {"resources in no section", [](Bytes& b, const Layout& l) { Put32(b, l.optional + 96 + 16, 0x7FFF0000); }},
      {"section data past the end", [](Bytes& b, const Layout& l) {
         // The resource section is found by its address, and its raw data offset is sent past the
         // end of the file.
         for (std::size_t s = l.sections; s < l.sections + Get16(b, l.pe + 6) * 40u; s += 40)
           if (Get32(b, s + 12) == l.rsrcAddress) Put32(b, s + 20, 0x7FFFFF00);
       }},
      {"subdirectory outside the section", [](Bytes& b, const Layout& l) { Put32(b, l.typeEntry + 4, 0x80000000u | 0x7FFFFF00); }},
      {"entry count past the section", [](Bytes& b, const Layout& l) { Put16(b, l.rsrcFile + 14, 0xFFFF); }},
      {"string data outside the file", [](Bytes& b, const Layout& l) { Put32(b, l.dataEntry, 0x7FFFFF00); }},
      {"string data larger than its section", [](Bytes& b, const Layout& l) { Put32(b, l.dataEntry + 4, 0x00FFFFFF); }},
      {"string longer than its block", [](Bytes& b, const Layout& l) { Put16(b, l.firstBlock, 0xFFFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes broken = good;
    c.breakIt(broken, l);
    EXPECT_EQ(LoadLibraryA(Write("broken.dll", broken).c_str()), nullptr);
  }
}

TEST_F(ResourceLibrary, RefusesEveryTruncationOfTheImage) {
  // What the linker writes after the last section is no part of the image.
  const std::size_t end = Layout(good).rsrcEnd;
  ASSERT_LE(end, good.size());
  const std::string path = folder + "/cut.dll";
  files.push_back(path);
  // Sizes step by 3, and only a file of exactly end bytes may load. The loop reaches end only when
  // end is a multiple of 3.
  for (std::size_t size = 0; size <= end; size += 3) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(size));
    HMODULE module = LoadLibraryA(path.c_str());
    EXPECT_EQ(module != nullptr, size == end) << "cut at " << size;
    if (module) FreeLibrary(module);
  }
  // Cut exactly at end, the file loads and still gives the last string, id 65535.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(end));
  HMODULE whole = LoadLibraryA(path.c_str());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(Text(whole, 65535), "last");
  FreeLibrary(whole);
}

TEST_F(ResourceLibrary, Reads64BitLibraries) {
  // The widened copy must give strings from both ends of the id range.
  HMODULE module = LoadLibraryA(Write("wide.dll", To64Bit(good)).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Text(module, 17), "second block");
  EXPECT_EQ(Text(module, 65535), "last");
  FreeLibrary(module);
}

TEST_F(ResourceLibrary, ThreadsShareTheCountedModule) {
  HMODULE kept = LoadLibraryA(Dll("strings").c_str());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // 8 threads make 1600 load, read and free rounds while kept holds a count, so each load must
  // return kept and the count never reaches zero.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HMODULE m = LoadLibraryA(Dll("strings").c_str());
        char buffer[64];
        // The id 4000 string is the 3 bytes "far".
        if (m != kept || LoadStringA(m, 4000, buffer, sizeof buffer) != 3 || !FreeLibrary(m)) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(FreeLibrary(kept));
  // After the joins, only kept's own load remains: one free succeeds and the next fails.
  EXPECT_FALSE(FreeLibrary(kept));
}

namespace {

using PeWriter::kStringType;
using PeWriter::kSubdirectory;
using PeWriter::ResourceTree;

std::vector<std::u16string> Sixteen(const std::u16string& first) {
  // A block holds 16 strings; only the first is set, and the rest are empty.
  std::vector<std::u16string> strings(16);
  strings[0] = first;
  return strings;
}

// A tree whose string type has `blocks` entries, each naming block 1 + its
// index through the language directory that `language(b)` gives.
template <class LanguageOf>
Bytes Blocks(ResourceTree& t, std::size_t blocks, LanguageOf language) {
  const std::uint32_t root = t.Directory(1);
  const std::uint32_t dir = t.Directory(blocks);
  t.SetEntry(root, 0, kStringType, kSubdirectory | dir);
  for (std::size_t b = 0; b < blocks; ++b)
    t.SetEntry(dir, b, static_cast<std::uint32_t>(b + 1), kSubdirectory | language(b));
  return t.Library();
}

// One language directory with one entry.
std::uint32_t OneLanguage(ResourceTree& t, std::uint32_t dataEntry) {
  const std::uint32_t languages = t.Directory(1);
  t.SetEntry(languages, 0, 0x409, dataEntry);
  return languages;
}

}  // namespace

TEST_F(ResourceLibrary, ReadsWrittenLibrariesOfEveryBlock) {
  PageGuard page("UTF-8");
  UserLocaleGuard user("ko_KR.UTF-8");
  std::vector<PeWriter::Block> blocks;
  // The uint16_t loop stops after 1, since 0 fails the test. Block b holds ids 16 * (b - 1) to 16
  // * b - 1, so id 0 is "b1" and 16 * 99 = 1584 opens block 100.
  for (std::uint16_t b = 4096; b >= 1; --b) {  // listed last block first
    std::u16string name = u"b";
    for (char c : std::to_string(b)) name += static_cast<char16_t>(c);
    blocks.push_back({b, {{0x409, Sixteen(name)}}});
  }
  // blocks[0] is block 4096, whose first id, 16 * 4095 = 65520, is read below.
  blocks[0].languages.push_back({0x412, Sixteen(u"\uD55C")});  // 한: the user's language wins
  HMODULE module = LoadLibraryA(Write("every.dll", PeWriter::StringLibrary(blocks)).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Text(module, 0), "b1");
  EXPECT_EQ(Text(module, 16 * 99), "b100");
  // The second string of block 100 was left empty by Sixteen.
  EXPECT_EQ(Text(module, 16 * 99 + 1), "");
  EXPECT_EQ(Text(module, 16 * 4095), "\xed\x95\x9c");
  FreeLibrary(module);
}

TEST_F(ResourceLibrary, RefusesTreesThatReachOnePartTwice) {
  struct Case { const char* what; Bytes (*make)(); };
  // Each case reaches one directory, data entry or string range by two paths, and every one must
  // be refused.
  const Case cases[] = {
      {"the string type listed twice", [] {
         ResourceTree t;
         const std::uint32_t root = t.Directory(2), blocks = t.Directory(1);
         t.SetEntry(root, 0, kStringType, kSubdirectory | blocks);
         t.SetEntry(root, 1, kStringType, kSubdirectory | blocks);
         t.SetEntry(blocks, 0, 1, kSubdirectory | OneLanguage(t, t.DataEntry(t.Strings(Sixteen(u"a")))));
         return t.Library();
       }},
      {"two string types", [] {
         ResourceTree t;
         const std::uint32_t root = t.Directory(2);
         for (std::size_t i = 0; i < 2; ++i) {
           const std::uint32_t blocks = t.Directory(1);
           t.SetEntry(root, i, kStringType, kSubdirectory | blocks);
           t.SetEntry(blocks, 0, static_cast<std::uint32_t>(i + 1),
                      kSubdirectory | OneLanguage(t, t.DataEntry(t.Strings(Sixteen(u"a")))));
         }
         return t.Library();
       }},
      {"a block id listed twice", [] {
         ResourceTree t;
         const std::uint32_t root = t.Directory(1), blocks = t.Directory(2);
         t.SetEntry(root, 0, kStringType, kSubdirectory | blocks);
         for (std::size_t i = 0; i < 2; ++i)
           t.SetEntry(blocks, i, 1, kSubdirectory | OneLanguage(t, t.DataEntry(t.Strings(Sixteen(u"a")))));
         return t.Library();
       }},
      {"blocks that share their language directory", [] {
         ResourceTree t;
         std::uint32_t shared = 0;
         return Blocks(t, 2, [&](std::size_t b) {
           if (b == 0) shared = OneLanguage(t, t.DataEntry(t.Strings(Sixteen(u"a"))));
           return shared;
         });
       }},
      {"languages that share a data entry", [] {
         ResourceTree t;
         return Blocks(t, 1, [&](std::size_t) {
           const std::uint32_t data = t.DataEntry(t.Strings(Sixteen(u"a"))), languages = t.Directory(2);
           t.SetEntry(languages, 0, 0x409, data);
           t.SetEntry(languages, 1, 0x412, data);
           return languages;
         });
       }},
      {"blocks that share a data entry", [] {
         ResourceTree t;
         std::uint32_t data = 0;
         return Blocks(t, 2, [&](std::size_t b) {
           if (b == 0) data = t.DataEntry(t.Strings(Sixteen(u"a")));
           return OneLanguage(t, data);
         });
       }},
      {"data entries naming the same strings", [] {
         ResourceTree t;
         PeWriter::Span strings{0, 0};
         return Blocks(t, 2, [&](std::size_t b) {
           if (b == 0) strings = t.Strings(Sixteen(u"a"));
           return OneLanguage(t, t.DataEntry(strings));
         });
       }},
      {"blocks whose strings overlap", [] {
         ResourceTree t;
         std::vector<std::u16string> seventeen = Sixteen(u"abc");
         seventeen.push_back(u"");
         PeWriter::Span all{0, 0};
         return Blocks(t, 2, [&](std::size_t b) {
           // "abc" takes 8 bytes, a 2-byte length and three units, and each empty string takes 2,
           // so 40 bytes in all. Dropping the last 2 bytes leaves strings 0 to 15, and skipping
           // the first 8 leaves strings 1 to 16; the two spans share 30 bytes.
           if (b == 0) all = t.Strings(seventeen);
           // The first block's strings 0-15 and the second's, its 1-16.
           const PeWriter::Span span = b == 0 ? PeWriter::Span{all.offset, all.size - 2}
                                              : PeWriter::Span{all.offset + 8, all.size - 8};
           return OneLanguage(t, t.DataEntry(span));
         });
       }},
      {"80 string types of 80 blocks of 80 languages, one of each", [] {
         // One data entry is reached through 80 types, 80 blocks and 80 languages of shared
         // directories, which makes 80 * 80 * 80 = 512000 paths.
         ResourceTree t;
         const std::uint32_t root = t.Directory(80), blocks = t.Directory(80), languages = t.Directory(80);
         const std::uint32_t data = t.DataEntry(t.Strings(Sixteen(u"a")));
         for (std::size_t i = 0; i < 80; ++i) {
           t.SetEntry(root, i, kStringType, kSubdirectory | blocks);
           t.SetEntry(blocks, i, 1, kSubdirectory | languages);
           t.SetEntry(languages, i, 0x409, data);
         }
         return t.Library();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HMODULE module = LoadLibraryA(Write("aliased.dll", c.make()).c_str());
    EXPECT_EQ(module, nullptr);
    if (module) FreeLibrary(module);
  }
}
