// Writes the hostile seed libraries of fuzz_resource_dll into the folder
// named by its one argument: trees that list one directory or one block's
// data many times (small files that once cost cubic time or a copy per
// block), and a well-formed table with every block in two languages.
#include "pe_writer.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace PeWriter;

namespace {

std::vector<std::u16string> Sixteen(std::size_t length) {
  std::vector<std::u16string> strings;
  for (std::size_t i = 0; i < 16; ++i) strings.push_back(std::u16string(length, static_cast<char16_t>(u'a' + i)));
  return strings;
}

// n string types, n blocks, n languages, each level one directory listed n times.
Bytes Cube(std::size_t n) {
  ResourceTree t;
  const std::uint32_t root = t.Directory(n), blocks = t.Directory(n), languages = t.Directory(n);
  const std::uint32_t data = t.DataEntry(t.Strings(Sixteen(1)));
  for (std::size_t i = 0; i < n; ++i) {
    t.SetEntry(root, i, kStringType, kSubdirectory | blocks);
    t.SetEntry(blocks, i, static_cast<std::uint32_t>(i + 1), kSubdirectory | languages);
    t.SetEntry(languages, i, static_cast<std::uint32_t>(0x400 + i), data);
  }
  return t.Library();
}

// n blocks whose one language names one data entry of long strings.
Bytes SharedData(std::size_t n, std::size_t length) {
  ResourceTree t;
  const std::uint32_t root = t.Directory(1), blocks = t.Directory(n);
  t.SetEntry(root, 0, kStringType, kSubdirectory | blocks);
  const std::uint32_t data = t.DataEntry(t.Strings(Sixteen(length)));
  for (std::size_t b = 0; b < n; ++b) {
    const std::uint32_t languages = t.Directory(1);
    t.SetEntry(languages, 0, 0x409, data);
    t.SetEntry(blocks, b, static_cast<std::uint32_t>(b + 1), kSubdirectory | languages);
  }
  return t.Library();
}

Bytes EveryBlock() {
  std::vector<Block> blocks;
  for (std::uint16_t b = 1; b <= 4096; b += 15) blocks.push_back({b, {{0x409, Sixteen(2)}, {0x412, Sixteen(1)}}});
  return StringLibrary(blocks);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"cube-80.dll", Cube(80)},
      {"cube-3.dll", Cube(3)},
      {"shared-data-4096.dll", SharedData(4096, 4000)},
      {"shared-data-4.dll", SharedData(4, 8)},
      {"every-block.dll", EveryBlock()},
  };
  for (const auto& s : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
