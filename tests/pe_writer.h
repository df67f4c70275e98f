// Writes small PE32 resource libraries byte by byte, for the tests and the
// fuzz seeds that need libraries no resource compiler makes: trees that list
// one directory many times, blocks that share their data, thousands of
// distinct string tables. A ResourceTree is laid out entry by entry (offsets
// from the tree's root, which starts the one section); Library() wraps it in
// the headers that LoadLibraryA reads. Header-only, no failure modes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PeWriter {

typedef std::vector<unsigned char> Bytes;

const std::uint32_t kSubdirectory = 0x80000000u;  // an entry's target is a directory
const std::uint32_t kStringType = 6;
const std::uint32_t kSectionAddress = 0x1000;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

// Bytes of a tree in the file: where they start from the root, how many.
struct Span {
  std::uint32_t offset;
  std::uint32_t size;
};

class ResourceTree {
public:
  // A directory of count id entries, each zero until set.
  std::uint32_t Directory(std::size_t count) {
    const std::uint32_t at = Append(16 + 8 * count);
    Put16(tree_, at + 14, static_cast<std::uint32_t>(count));
    return at;
  }
  void SetEntry(std::uint32_t directory, std::size_t index, std::uint32_t name, std::uint32_t target) {
    Put32(tree_, directory + 16 + 8 * index, name);
    Put32(tree_, directory + 20 + 8 * index, target);
  }
  // Strings as a block holds them: each its length and its UTF-16 units.
  // Sixteen make a block; fewer or more are written as given.
  Span Strings(const std::vector<std::u16string>& strings) {
    std::size_t size = 0;
    for (const auto& s : strings) size += 2 + 2 * s.size();
    const std::uint32_t at = Append(size);
    std::size_t pos = at;
    for (const auto& s : strings) {
      Put16(tree_, pos, static_cast<std::uint32_t>(s.size()));
      pos += 2;
      for (char16_t u : s) {
        Put16(tree_, pos, u);
        pos += 2;
      }
    }
    Align();
    return {at, static_cast<std::uint32_t>(size)};
  }
  // A data entry that names the span.
  std::uint32_t DataEntry(Span data) {
    const std::uint32_t at = Append(16);
    Put32(tree_, at, kSectionAddress + data.offset);
    Put32(tree_, at + 4, data.size);
    return at;
  }
  const Bytes& bytes() const { return tree_; }

  // The library: DOS and PE headers, one section ".rsrc" holding the tree,
  // the resource directory naming its root.
  Bytes Library() const {
    const std::size_t headers = 0x200, optional = 0x58, sectionTable = optional + 224;
    const std::size_t raw = (tree_.size() + 0x1FF) & ~std::size_t(0x1FF);
    Bytes b(headers + raw, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x40);
    b[0x40] = 'P';
    b[0x41] = 'E';
    Put16(b, 0x44, 0x14C);        // i386
    Put16(b, 0x46, 1);            // one section
    Put16(b, 0x54, 224);          // optional header size
    Put16(b, 0x56, 0x2102);       // a DLL
    Put16(b, optional, 0x10B);    // PE32
    Put32(b, optional + 28, 0x10000000);
    Put32(b, optional + 32, 0x1000);
    Put32(b, optional + 36, 0x200);
    Put32(b, optional + 56, kSectionAddress + static_cast<std::uint32_t>((tree_.size() + 0xFFF) & ~std::size_t(0xFFF)));
    Put32(b, optional + 60, static_cast<std::uint32_t>(headers));
    Put32(b, optional + 92, 16);  // data directories
    Put32(b, optional + 96 + 16, kSectionAddress);
    Put32(b, optional + 96 + 20, static_cast<std::uint32_t>(tree_.size()));
    const char name[] = ".rsrc";
    for (std::size_t i = 0; i < 5; ++i) b[sectionTable + i] = static_cast<unsigned char>(name[i]);
    Put32(b, sectionTable + 8, static_cast<std::uint32_t>(tree_.size()));
    Put32(b, sectionTable + 12, kSectionAddress);
    Put32(b, sectionTable + 16, static_cast<std::uint32_t>(raw));
    Put32(b, sectionTable + 20, static_cast<std::uint32_t>(headers));
    Put32(b, sectionTable + 36, 0x40000040);  // initialised data, readable
    std::copy(tree_.begin(), tree_.end(), b.begin() + headers);
    return b;
  }

private:
  std::uint32_t Append(std::size_t size) {
    const auto at = static_cast<std::uint32_t>(tree_.size());
    tree_.resize(tree_.size() + size, 0);
    return at;
  }
  void Align() { tree_.resize((tree_.size() + 3) & ~std::size_t(3), 0); }

  Bytes tree_;
};

// What a resource compiler makes of string tables: per block its languages,
// per language the block's strings (up to 16, the rest empty).
struct Language {
  std::uint16_t id;
  std::vector<std::u16string> strings;
};
struct Block {
  std::uint16_t id;  // 1-4096: ids (id - 1) * 16 onward
  std::vector<Language> languages;
};

inline Bytes StringLibrary(const std::vector<Block>& blocks) {
  ResourceTree t;
  const std::uint32_t root = t.Directory(1);
  const std::uint32_t blockDirectory = t.Directory(blocks.size());
  t.SetEntry(root, 0, kStringType, kSubdirectory | blockDirectory);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::uint32_t languages = t.Directory(blocks[b].languages.size());
    t.SetEntry(blockDirectory, b, blocks[b].id, kSubdirectory | languages);
    for (std::size_t l = 0; l < blocks[b].languages.size(); ++l) {
      std::vector<std::u16string> strings = blocks[b].languages[l].strings;
      strings.resize(16);
      t.SetEntry(languages, l, blocks[b].languages[l].id, t.DataEntry(t.Strings(strings)));
    }
  }
  return t.Library();
}

// The block and its strings that hold string id alone, in one language.
inline Bytes OneString(unsigned id, const std::u16string& text, std::uint16_t language = 0x409) {
  std::vector<std::u16string> strings(16);
  strings[id % 16] = text;
  return StringLibrary({{static_cast<std::uint16_t>(id / 16 + 1), {{language, strings}}}});
}

}  // namespace PeWriter
