// Fuzz target: the bytes of one resource library, loaded through the
// platform's LoadLibraryA from a file, its strings read with LoadStringA in
// buffers of several sizes, the module counted and freed. Aborts where the
// calls break their contract (a text past its buffer, an unbalanced count).
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One file per process, rewritten for every input.
const std::string& InputPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/ardel-fuzz-dll-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    static std::string kept;
    kept = folder;
    std::atexit([] {
      std::remove((kept + "/input.dll").c_str());
      rmdir(kept.c_str());
    });
    return kept + "/input.dll";
  }();
  return path;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return 0;
  Check(LoadLibraryA(path.c_str()) == module);
  // Ids over every block, and one the input chooses.
  UINT ids[258];
  for (UINT k = 0; k < 256; ++k) ids[k] = (k * 257) & 0xFFFF;
  ids[256] = size >= 2 ? (data[size - 1] << 8 | data[size - 2]) : 0;
  ids[257] = 65535;
  for (UINT id : ids) {
    for (int room : {256, 7, 2, 1}) {
      char buffer[257];
      std::memset(buffer, '#', sizeof buffer);
      const int n = LoadStringA(module, id, buffer, room);
      Check(n >= 0 && n < room && buffer[n] == '\0' && buffer[room] == '#');
    }
  }
  Check(FreeLibrary(module) && FreeLibrary(module) && !FreeLibrary(module));
  return 0;
}
