/*
 * Exercises TIniFile against real files in a temporary folder that the fixture makes fresh for
 * each test. Write puts raw bytes into the settings file and Read returns them, so a test can set
 * the content before or between calls and compare the exact bytes the class leaves behind. One
 * TIniFile sees each new Write, so it reads the file on each call rather than once. Writes keep
 * every line they do not touch byte for byte, with its LF or CR LF end.
 */
#include <IniFiles.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep the folders of parallel runs and of other tests apart;
    // remove_all first clears a folder left by an earlier run that stopped early.
    dir = fs::temp_directory_path() / ("ardel-ini-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    name = (dir / "ardel.INI").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode keeps the bytes as given, so tests can mix LF and CR LF ends.
  void Write(const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir;
  std::string name;
};

TEST_F(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
  TIniFile ini(name.c_str());
  EXPECT_TRUE(ini.ReadBool("Coding", "Comment", true));
  EXPECT_EQ(ini.ReadString("Coding", "Program", "none"), AnsiString("none"));
  Write("[Other]\r\nComment=0\r\n");
  EXPECT_TRUE(ini.ReadBool("Coding", "Comment", true));  // only its own section counts
  // The reads must create no file: no ARDEL.INI appears beside the ardel.INI written above.
  EXPECT_FALSE(fs::exists(dir / "ARDEL.INI"));
}

TEST_F(IniFile, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  Write("; settings\r\n[ coding ]\r\n  PROGRAM = /usr/bin/my editor -x  \r\ncomment=0\r\n[Coding]\r\nTr=1\r\n");
  TIniFile ini(name.c_str());
  EXPECT_EQ(ini.ReadString("Coding", "Program", ""), AnsiString("/usr/bin/my editor -x"));
  EXPECT_FALSE(ini.ReadBool("CODING", "Comment", true));
  // Tr=1 sits only in the second [Coding], yet the default false comes back, so the search ends
  // with the first matching section.
  EXPECT_FALSE(ini.ReadBool("Coding", "Tr", false));  // the first of two equal sections counts
}

TEST_F(IniFile, ReadBoolTakesDecimalAndHexadecimalNumbers) {
  struct Case { const char* value; bool whenDefaultTrue, whenDefaultFalse; };
  // Each value is read with both defaults. Where the two columns agree, the value was parsed.
  // Where they read true, false, the value was refused and the default returned, as for
  // 4294967296, one past the 32-bit range.
  const Case cases[] = {
      {"1", true, true},        {"2", true, true},     {"-1", true, true},       {"0", false, false},
      {"0x10", true, true},     {"0X0", false, false}, {"$1F", true, true},      {"$0", false, false},
      {"word", true, false},    {"", true, false},     {"1x", true, false},      {"0x", true, false},
      {"$", true, false},       {"4294967296", true, false},                     {"$FFFFFFFF", true, true},
  };
  TIniFile ini(name.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Write(std::string("[Coding]\r\nKey=") + c.value + "\r\n");
    EXPECT_EQ(ini.ReadBool("Coding", "Key", true), c.whenDefaultTrue);
    EXPECT_EQ(ini.ReadBool("Coding", "Key", false), c.whenDefaultFalse);
  }
  Write("[Coding]\r\nKey=-2147483648\r\nHex=$FFFFFFFF\r\n");
  // Written as -2147483647 - 1 because 2147483648 does not fit in int, so -2147483648 would not be
  // an int literal; the key shows that the lowest int parses.
  EXPECT_EQ(ini.ReadInteger("Coding", "Key", 7), -2147483647 - 1);
  // A hexadecimal value fills all 32 bits, so $FFFFFFFF reads as -1 instead of being refused.
  EXPECT_EQ(ini.ReadInteger("Coding", "Hex", 7), -1);
}

TEST_F(IniFile, ReadStringKeepsAtMost2047Characters) {
  Write("[Coding]\nProgram=" + std::string(3000, 'p') + "\n");
  // 3000 characters with LF ends: the value is cut to 2047, not refused.
  EXPECT_EQ(TIniFile(name.c_str()).ReadString("Coding", "Program", "").Length(), 2047);
}

TEST_F(IniFile, FirstWritesCreateTheFileAndTheSectionInOrder) {
  TIniFile ini(name.c_str());
  ini.WriteBool("Coding", "Comment", true);
  ini.WriteBool("Coding", "Tr", false);
  ini.WriteString("Coding", "Program", "/opt/an editor/bin/ed");
  // The first write creates the file with CR LF ends, and the keys follow in the order they were
  // written.
  EXPECT_EQ(Read(), "[Coding]\r\nComment=1\r\nTr=0\r\nProgram=/opt/an editor/bin/ed\r\n");
  EXPECT_EQ(ini.ReadString("Coding", "Program", ""), AnsiString("/opt/an editor/bin/ed"));
}

TEST_F(IniFile, WritesLeaveEveryOtherLineAsItWas) {
  Write("; kept\n[First]\nA=1\n\n[coding]\nTr=1\nExtra = x\n\n\n[Last]\nB=2");
  TIniFile ini(name.c_str());
  ini.WriteBool("Coding", "TR", false);          // replaces the line, in place
  ini.WriteBool("Coding", "Comment", true);      // after the section's last key, before its blank lines
  ini.WriteString("New", "Key", "v");            // a new section at the end
  // Only lines the class writes get CR LF. Comment=1 goes after Extra, and B=2, which had no end,
  // gains one so that [New] starts its own line.
  EXPECT_EQ(Read(), "; kept\n[First]\nA=1\n\n[coding]\nTR=0\nExtra = x\nComment=1\r\n\n\n[Last]\nB=2\r\n"
                    "[New]\r\nKey=v\r\n");
}

TEST_F(IniFile, AFailedWriteNamesTheFile) {
  fs::create_directories(name);  // a folder where the file should be: no one can write it
  TIniFile ini(name.c_str());
  try {
    ini.WriteBool("Coding", "Comment", true);
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message, AnsiString("Unable to write to " + name));
  }
  EXPECT_TRUE(ini.ReadBool("Coding", "Comment", true));  // reading still gives the default
}
