// Test access to a component's private record, set literals, and the
// process-wide catalogue state put back.
#pragma once

#include "RegularExpression.h"
#include "RegularExpressionCustomPimpl.h"

#include <regex_mapping.hpp>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>

namespace RegexComponentTest {

using namespace RegexComponent;
typedef RegularExpressionCustom RC;

struct Probe : RegularExpression {
  explicit Probe(TComponent* owner = nullptr) : RegularExpression(owner) {}
  RegularExpressionCustomPimpl& P() { return *pimpl; }
  // f called with the current model's compiled expression.
  template <class F>
  decltype(auto) WithExpression(F&& f) {
    return P().WithCurrentModel([&](auto& model) -> decltype(auto) { return f(model.Expression); });
  }
  // The current model's program as a fixed run; null when it is none.
  const RegexEngine::fixed_sequence* Run() {
    return P().WithCurrentModel([](auto& model) { return model.ExpressionFacts().run(); });
  }
};

inline RC::OptionsSet Opts(std::initializer_list<RC::Options> members) {
  RC::OptionsSet s;
  for (auto m : members) s << m;
  return s;
}

inline RC::MatchesSet Ms(std::initializer_list<RC::Matches> members) {
  RC::MatchesSet s;
  for (auto m : members) s << m;
  return s;
}

inline RC::OptionsSet DefaultOptions() {
  return Opts({RC::EscapeInCharacterSets, RC::CharacterClasses, RC::Intervals, RC::BackReferences,
               RC::NoLocaleSpecificCollation, RC::Normal});
}

// A fresh folder under the system's temporary directory (or under parent),
// removed with everything in it.
class TempDir {
public:
  explicit TempDir(const std::string& parent = std::string()) {
    std::string pattern =
        ((parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent)) / "ardel-XXXXXX")
            .string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// A file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// The names a folder holds, without "." and "..".
inline std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The process-wide catalogue state as a new process has it: no DLL named to
// either model's traits and no last names, so that a test does not see the
// names of the one before.
inline void ResetCatalogues() {
  RegexEngine::w32_regex_traits<char>::set_message_catalogue("");
  RegexEngine::w32_regex_traits<char>::update();
  RegexEngine::set_cpp_catalogue("");
  *LastCppCatalogueName = "";
  *LastWin32CatalogueName = "";
}

// A test library built by the build, by its name without extension.
inline std::string TestDll(const std::string& name) { return std::string(ARDEL_TEST_DLL_DIR) + "/" + name + ".dll"; }

inline void CopyTo(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace RegexComponentTest
