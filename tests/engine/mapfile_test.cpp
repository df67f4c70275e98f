// mapfile and file_bytes on real files: the whole range, NUL bytes included,
// read whole or mapped, and their failure kinds with Win32's codes, with
// nothing left open after a failure.
#include "engine/file_fixture.h"
#include "mapfile.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include "FileHooks.h"

#include <cstdint>
#include <string>

namespace {

using RegexEngine::map_file_error;

struct Failure {
  int kind = -1;
  std::uint32_t error = 0;
  std::string what;
};

template <class Open>
Failure FailureOf(Open open) {
  Failure f;
  try {
    open();
  } catch (const map_file_error& e) {
    f.kind = e.kind;
    f.error = e.error;
    f.what = e.what();
  }
  return f;
}

TEST(MapFile, FailsWithTheStepAndWin32sCodeAndKeepsNothingOpen) {
  Folder dir;
  dir.Write("empty", "");
  dir.Write("some", std::string("a\0b", 3));
  const std::size_t before = Win32Layer::OpenFileObjects();
  struct Case {
    const char* name;
    bool viewFault;
    int kind;
    std::uint32_t error;
    const char* what;
  };
  const Case cases[] = {{"missing", false, 0, ERROR_FILE_NOT_FOUND, "Unable to open file."},
                        {"empty", false, 1, ERROR_FILE_INVALID, "Unable to create file mapping."},
                        {"some", true, 2, ERROR_NOT_ENOUGH_MEMORY, "Unable to create file mapping."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.viewFault) Win32Layer::FailFileCall(Win32Layer::FileCall::MapViewOfFile, ERROR_NOT_ENOUGH_MEMORY);
    RegexEngine::mapfile map;
    const Failure f = FailureOf([&] { map.open((dir / c.name).c_str()); });
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.what, c.what);
    EXPECT_FALSE(map.is_open());
    map.close();
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  Win32Layer::ClearFileFaults();
}

TEST(MapFile, TheRangeIsTheWholeFileNulBytesIncluded) {
  Folder dir;
  const std::string content("a\0b\0\0c", 6);
  dir.Write("f", content);
  const std::size_t before = Win32Layer::OpenFileObjects();
  {
    RegexEngine::mapfile map((dir / "f").c_str());
    EXPECT_EQ(std::string(map.begin(), map.end()), content);
    EXPECT_FALSE(map.lost_pages());
    map.close();
    map.close();
    EXPECT_FALSE(map.is_open());
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  // Read whole or mapped, the same bytes and the same failures.
  for (std::size_t limit : {std::size_t(0), std::size_t(1) << 20}) {
    SCOPED_TRACE(limit);
    RegexEngine::file_bytes bytes(limit);
    bytes.open((dir / "f").c_str());
    EXPECT_EQ(bytes.mapped(), limit == 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    dir.Write("e", "");
    const Failure f = FailureOf([&] { bytes.open((dir / "e").c_str()); });
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.error, static_cast<std::uint32_t>(ERROR_FILE_INVALID));
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
  }
  // Files around the first buffer's size and beyond it: every byte, in order,
  // also after a larger file has grown the buffer.
  {
    RegexEngine::file_bytes bytes;
    for (std::size_t size : {std::size_t(256) << 10, (std::size_t(256) << 10) + 1, std::size_t(3) << 20,
                             std::size_t(5)}) {
      SCOPED_TRACE(size);
      std::string big(size, '\0');
      for (std::size_t i = 0; i < size; ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
      dir.Write("big", big);
      bytes.open((dir / "big").c_str());
      EXPECT_FALSE(bytes.mapped());
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == big);
    }
  }
  // A read that fails is the view step's failure.
  RegexEngine::file_bytes bytes;
  Win32Layer::FailFileCall(Win32Layer::FileCall::ReadFile, ERROR_IO_DEVICE);
  const Failure f = FailureOf([&] { bytes.open((dir / "f").c_str()); });
  Win32Layer::ClearFileFaults();
  EXPECT_EQ(f.kind, 2);
  EXPECT_EQ(f.error, static_cast<std::uint32_t>(ERROR_IO_DEVICE));
  EXPECT_EQ(Win32Layer::OpenFileObjects(), before);
}

}  // namespace
