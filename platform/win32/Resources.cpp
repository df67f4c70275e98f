#include "Resources.h"

#include "CodePage.h"
#include "Nls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

const std::uint64_t kMaxFileSize = 64u << 20;
const std::uint32_t kStringType = 6;  // RT_STRING
const std::uint32_t kMaxBlock = 4096;  // block b holds ids (b - 1) * 16 .. b * 16 - 1

// A module's strings: their UTF-16 units one after the other, and per id
// where its units lie, sorted by id. Kept this compact so that a library
// costs a small multiple of its size whatever it holds: a few bytes per
// string beside its units, never a copy per alias.
struct StringTable {
  struct Slot {
    UINT id;
    std::uint32_t start;
    std::uint32_t length;
  };
  std::vector<char16_t> units;
  std::vector<Slot> slots;

  const Slot* Find(UINT id) const {
    auto it = std::lower_bound(slots.begin(), slots.end(), id, [](const Slot& s, UINT v) { return s.id < v; });
    return it != slots.end() && it->id == id ? &*it : nullptr;
  }
};

// Bounds-checked little-endian reads over the whole file.
class Image {
public:
  explicit Image(const std::vector<unsigned char>& bytes) : data(bytes) {}

  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= data.size() && length <= data.size() - offset;
  }
  bool U16(std::uint64_t offset, std::uint16_t& v) const {
    if (!Has(offset, 2)) return false;
    v = static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
    return true;
  }
  bool U32(std::uint64_t offset, std::uint32_t& v) const {
    if (!Has(offset, 4)) return false;
    v = static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
        (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
    return true;
  }

private:
  const std::vector<unsigned char>& data;
};

struct Section {
  std::uint32_t address;  // where the section starts in the loaded image
  std::uint32_t size;     // the bytes of it that the file holds
  std::uint32_t offset;   // where they start in the file
};

// Reads the string table of a resource tree in one pass. The tree is a
// graph in the file: entries point at directories and data by offset, so a
// small file can list one directory or one block's data any number of
// times. Such a file is refused rather than walked: every directory and
// every data entry is reached at most once, the ids within a directory are
// distinct, and the data of no two string blocks overlap. Each byte of the
// file is then read a bounded number of times.
class PeFile {
public:
  explicit PeFile(const std::vector<unsigned char>& bytes) : image(bytes) {}

  // False when the file is not a well-formed PE file; a file without a
  // resource directory or without strings is well formed and has none.
  bool ReadStrings(StringTable& table, WORD preferredLanguage) {
    std::uint16_t magic;
    std::uint32_t peOffset, signature;
    if (!image.U16(0, magic) || magic != 0x5A4D) return false;  // "MZ"
    if (!image.U32(0x3C, peOffset) || !image.U32(peOffset, signature) || signature != 0x00004550) return false;
    std::uint16_t sectionCount, optionalSize, optionalMagic;
    const std::uint64_t coff = std::uint64_t(peOffset) + 4;
    if (!image.U16(coff + 2, sectionCount) || !image.U16(coff + 16, optionalSize)) return false;
    const std::uint64_t optional = coff + 20;
    if (!image.U16(optional, optionalMagic) || !image.Has(optional, optionalSize)) return false;
    std::uint64_t countAt, directoriesAt;
    if (optionalMagic == 0x10B) {  // PE32
      countAt = optional + 92;
      directoriesAt = optional + 96;
    } else if (optionalMagic == 0x20B) {  // PE32+
      countAt = optional + 108;
      directoriesAt = optional + 112;
    } else {
      return false;
    }
    const std::uint64_t sectionsAt = optional + optionalSize;
    if (!image.Has(sectionsAt, std::uint64_t(sectionCount) * 40)) return false;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
      const std::uint64_t s = sectionsAt + std::uint64_t(i) * 40;
      std::uint32_t virtualSize = 0, address = 0, rawSize = 0, rawOffset = 0;
      image.U32(s + 8, virtualSize);
      image.U32(s + 12, address);
      image.U32(s + 16, rawSize);
      image.U32(s + 20, rawOffset);
      // Raw data past the section's virtual size is file padding, not image.
      const std::uint32_t size = (virtualSize != 0 && virtualSize < rawSize) ? virtualSize : rawSize;
      sections.push_back({address, size, rawOffset});
    }
    std::uint32_t directoryCount = 0;
    if (countAt + 4 > sectionsAt || !image.U32(countAt, directoryCount)) return false;
    if (directoryCount <= 2 || directoriesAt + 3 * 8 > sectionsAt) return true;  // no resource directory
    std::uint32_t resourceAddress = 0;
    image.U32(directoriesAt + 16, resourceAddress);
    if (resourceAddress == 0) return true;
    if (!Map(resourceAddress, 16, rootOffset, &rootSize)) return false;
    if (!ReadStringType(table, preferredLanguage)) return false;
    std::sort(table.slots.begin(), table.slots.end(),
              [](const StringTable::Slot& a, const StringTable::Slot& b) { return a.id < b.id; });
    table.units.shrink_to_fit();
    table.slots.shrink_to_fit();
    return true;
  }

private:
  struct Entry {
    std::uint32_t name;    // an id, or a name's offset with the top bit set
    std::uint32_t target;  // a subdirectory's offset with the top bit set, else a data entry's
  };

  // Where the 16 strings of one block lie in the file.
  struct Block {
    std::uint64_t at[16];
    std::uint16_t length[16];
  };

  // The file offset of [address, address + length) of the loaded image, and
  // optionally how many bytes of its section follow it.
  bool Map(std::uint32_t address, std::uint64_t length, std::uint64_t& offset, std::uint64_t* available = nullptr) const {
    for (const Section& s : sections) {
      if (address < s.address) continue;
      const std::uint64_t into = std::uint64_t(address) - s.address;
      if (into > s.size || length > s.size - into) continue;
      offset = std::uint64_t(s.offset) + into;
      if (!image.Has(offset, length)) return false;
      if (available) {
        std::uint64_t inFile = s.size - into;
        if (!image.Has(offset, inFile)) inFile = 0;
        *available = inFile;
        if (inFile < length) return false;
      }
      return true;
    }
    return false;
  }

  // False when a directory or data entry at this offset was reached before.
  bool FirstVisit(std::uint32_t at) { return visited.insert(at).second; }

  // False when [offset, offset + size) of the file overlaps the data of a
  // block read before; else it is taken.
  bool TakeData(std::uint64_t offset, std::uint64_t size) {
    auto next = taken.lower_bound(offset);
    if (next != taken.end() && next->first < offset + size) return false;
    if (next != taken.begin() && std::prev(next)->second > offset) return false;
    taken.emplace(offset, offset + size);
    return true;
  }

  // A directory of the resource tree, at an offset from the tree's root,
  // reached for the first time; its entries' names must be distinct.
  bool ReadDirectory(std::uint32_t at, std::vector<Entry>& entries) {
    std::uint16_t named = 0, ids = 0;
    if (std::uint64_t(at) + 16 > rootSize || !FirstVisit(at)) return false;
    image.U16(rootOffset + at + 12, named);
    image.U16(rootOffset + at + 14, ids);
    const std::uint64_t count = std::uint64_t(named) + ids;
    if (std::uint64_t(at) + 16 + count * 8 > rootSize) return false;
    entries.clear();
    std::vector<std::uint32_t> names;
    for (std::uint64_t i = 0; i < count; ++i) {
      Entry e{0, 0};
      image.U32(rootOffset + at + 16 + i * 8, e.name);
      image.U32(rootOffset + at + 20 + i * 8, e.target);
      entries.push_back(e);
      names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
  }

  static bool IsId(const Entry& e) { return (e.name & 0x80000000u) == 0; }
  static bool IsDirectory(const Entry& e) { return (e.target & 0x80000000u) != 0; }
  static std::uint32_t Offset(const Entry& e) { return e.target & 0x7FFFFFFFu; }

  bool ReadStringType(StringTable& table, WORD preferredLanguage) {
    std::vector<Entry> types, blocks, languages;
    if (!ReadDirectory(0, types)) return false;
    for (const Entry& type : types) {
      if (!IsId(type) || type.name != kStringType) continue;
      if (!IsDirectory(type) || !ReadDirectory(Offset(type), blocks)) return false;
      for (const Entry& block : blocks) {
        if (!IsDirectory(block) || !ReadDirectory(Offset(block), languages)) return false;
        if (!IsId(block)) continue;  // string blocks are numbered, never named
        if (block.name == 0 || block.name > kMaxBlock) return false;
        // One language per block: the preferred one when the block has it.
        // Every language must be well formed, so all are read; only the
        // chosen one is kept.
        Block chosen{}, strings{};
        bool haveChosen = false, preferred = false;
        for (const Entry& language : languages) {
          if (IsDirectory(language) || !ReadBlock(language, strings)) return false;
          const bool isPreferred = IsId(language) && (language.name & 0xFFFF) == preferredLanguage;
          if (!haveChosen || (isPreferred && !preferred)) {
            chosen = strings;
            haveChosen = true;
            preferred = isPreferred;
          }
        }
        if (haveChosen) Keep(chosen, block.name, table);
      }
    }
    return true;
  }

  // A block holds the 16 strings from id (block - 1) * 16, each a length and
  // that many UTF-16 units.
  bool ReadBlock(const Entry& language, Block& strings) {
    const std::uint32_t at = Offset(language);
    std::uint32_t address = 0, size = 0;
    if (std::uint64_t(at) + 16 > rootSize || !FirstVisit(at)) return false;
    image.U32(rootOffset + at, address);
    image.U32(rootOffset + at + 4, size);
    std::uint64_t offset = 0;
    if (!Map(address, size, offset) || !TakeData(offset, size)) return false;
    std::uint64_t pos = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
      std::uint16_t length = 0;
      if (pos + 2 > size || !image.U16(offset + pos, length)) return false;
      pos += 2;
      if (pos + std::uint64_t(length) * 2 > size) return false;
      strings.at[i] = offset + pos;
      strings.length[i] = length;
      pos += std::uint64_t(length) * 2;
    }
    return true;
  }

  void Keep(const Block& strings, std::uint32_t block, StringTable& table) const {
    for (std::uint32_t i = 0; i < 16; ++i) {
      // An empty string is stored like a missing one: both read as absent.
      if (strings.length[i] == 0) continue;
      const auto start = static_cast<std::uint32_t>(table.units.size());
      for (std::uint16_t k = 0; k < strings.length[i]; ++k) {
        std::uint16_t unit = 0;
        image.U16(strings.at[i] + k * 2u, unit);
        table.units.push_back(static_cast<char16_t>(unit));
      }
      table.slots.push_back({(block - 1) * 16 + i, start, strings.length[i]});
    }
  }

  Image image;
  std::vector<Section> sections;
  std::uint64_t rootOffset = 0;
  std::uint64_t rootSize = 0;
  std::set<std::uint32_t> visited;               // directories and data entries, by offset from the root
  std::map<std::uint64_t, std::uint64_t> taken;  // the blocks' data in the file: start -> end
};

struct Module {
  std::string path;
  int count = 0;
  StringTable strings;
};

struct Registry {
  std::mutex mutex;
  std::map<std::uintptr_t, Module> modules;
  std::map<std::string, std::uintptr_t> byPath;
  std::uintptr_t next = 1;
};

// Never destroyed: modules may still be freed by static destructors at exit.
Registry& Modules() {
  static Registry* registry = new Registry;
  return *registry;
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kMaxFileSize;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (n == 0) bytes.resize(done);  // the file shrank while being read
      else ok = false;
    }
  }
  close(fd);
  return ok;
}

HMODULE ToHandle(std::uintptr_t id) { return reinterpret_cast<HMODULE>(id << 16); }
std::uintptr_t FromHandle(HMODULE h) { return reinterpret_cast<std::uintptr_t>(h) >> 16; }

}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) return nullptr;
  std::string name = lpLibFileName;
  for (char& c : name)
    if (c == '\\') c = '/';
  std::vector<std::string> candidates;
  if (name.find('/') != std::string::npos) {
    candidates.push_back(name);
  } else {
    candidates.push_back(ExecutableDirectory() + "/" + name);
    candidates.push_back(name);
  }
  const WORD language = LANGIDFROMLCID(GetUserDefaultLCID());
  Registry& r = Modules();
  for (const std::string& candidate : candidates) {
    char resolved[PATH_MAX];
    if (!realpath(candidate.c_str(), resolved)) continue;  // not there: look further
    const std::string key = resolved;
    auto counted = [&]() -> HMODULE {
      auto known = r.byPath.find(key);
      if (known == r.byPath.end()) return nullptr;
      ++r.modules[known->second].count;
      return ToHandle(known->second);
    };
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      if (HMODULE h = counted()) return h;
    }
    // Read without the lock, so that a large file holds up no other
    // thread's strings; a thread that loaded the same file meanwhile wins.
    std::vector<unsigned char> bytes;
    Module module;
    if (!ReadFile(key, bytes) || !PeFile(bytes).ReadStrings(module.strings, language)) return nullptr;
    module.path = key;
    module.count = 1;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (HMODULE h = counted()) return h;
    const std::uintptr_t id = r.next++;
    r.modules[id] = std::move(module);
    r.byPath[key] = id;
    return ToHandle(id);
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  Registry& r = Modules();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.modules.find(FromHandle(hLibModule));
  if (!hLibModule || it == r.modules.end()) return FALSE;
  if (--it->second.count == 0) {
    r.byPath.erase(it->second.path);
    r.modules.erase(it);
  }
  return TRUE;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax <= 0) return 0;
  lpBuffer[0] = '\0';
  std::u16string wide;
  {
    Registry& r = Modules();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.modules.find(FromHandle(hInstance));
    if (!hInstance || it == r.modules.end()) return 0;
    const StringTable& table = it->second.strings;
    const StringTable::Slot* s = table.Find(uID);
    if (!s) return 0;
    wide.assign(table.units.data() + s->start, s->length);
  }
  const std::size_t room = static_cast<std::size_t>(cchBufferMax) - 1;
  std::string text = Win32Layer::WideToAnsi(wide);
  if (text.size() > room) {
    // The longest prefix of whole characters that fits.
    auto convert = [&](std::size_t units) {
      if (units > 0 && units < wide.size() && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF) --units;
      return Win32Layer::WideToAnsi(wide.substr(0, units));
    };
    std::size_t fits = 0, fails = wide.size();
    while (fails - fits > 1) {
      const std::size_t mid = fits + (fails - fits) / 2;
      if (convert(mid).size() <= room) fits = mid;
      else fails = mid;
    }
    text = convert(fits);
  }
  std::memcpy(lpBuffer, text.data(), text.size());
  lpBuffer[text.size()] = '\0';
  return static_cast<int>(text.size());
}
