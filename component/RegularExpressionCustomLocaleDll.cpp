// The locale DLL and the component's texts: the DLL's name completed from
// the user's language and country names and resolved to the first candidate
// that loads, the three texts the component reads from it (the space-class
// letter and two error texts), the built-in texts that stand in for them,
// and the unit start-up that builds those and the last catalogue names.
#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"

#include <windows.h>

#include <locale_dll_ids.hpp>

#include <string>

namespace RegexComponent {

namespace dll_id = RegexEngine::dll_id;
namespace syntax_kind = RegexEngine::syntax_kind;

// Built by the unit's first start-up, in this order; destroyed in reverse.
std::string* DefaultSplitExpressionText = nullptr;
std::string* DefaultEmptyExpressionText = nullptr;
std::string* DefaultLocaleDllErrorText = nullptr;
std::string* LastCppCatalogueName = nullptr;
std::string* LastWin32CatalogueName = nullptr;

bool RegularExpressionCustomPimpl::HasExtension(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', from) != std::string::npos;
}

// The letter goes into the default split expression, so it is given only
// where the model's traits read it as the space class: the Win32-locale
// traits take their class escapes from the DLL; the C library's traits read
// no DLL, and Boost 1.74's standard-locale traits know the class escapes by
// their own letters only (\s is the space class there whatever the DLL says).
char RegularExpressionCustomPimpl::GetSpaceClassLetter() const {
  return Published.LocaleModel == RegularExpressionCustom::LocaleModelWin32 ? Texts.SpaceClassLetter : 0;
}

std::string RegularExpressionCustomPimpl::EmptyExpressionText() const {
  const std::string& text = Texts.LocalizedEmptyExpressionText;
  return text.empty() ? *DefaultEmptyExpressionText : text;
}

std::string RegularExpressionCustomPimpl::LocaleDllErrorText() const {
  const std::string& text = Texts.LocalizedLocaleDllErrorText;
  return text.empty() ? *DefaultLocaleDllErrorText : text;
}

std::string RegularExpressionCustomPimpl::LoadResourceString(HINSTANCE module, UINT id) {
  char buffer[256] = {};
  if (LoadStringA(module, id, buffer, 255) == 0) return std::string();
  return std::string(buffer);
}

void RegularExpressionCustomPimpl::LoadSpaceClassLetter(HINSTANCE module) {
  const std::string text = LoadResourceString(module, dll_id::syntax_text(syntax_kind::space_class));
  Texts.SpaceClassLetter = text.empty() ? 0 : text[0];
}

void RegularExpressionCustomPimpl::LoadEmptyExpressionText(HINSTANCE module) {
  Texts.LocalizedEmptyExpressionText = LoadResourceString(module, dll_id::empty_expression_text);
}

void RegularExpressionCustomPimpl::LoadLocaleDllErrorText(HINSTANCE module) {
  Texts.LocalizedLocaleDllErrorText = LoadResourceString(module, dll_id::locale_dll_error_text);
}

// A LocaleDll without extension is completed from the user's native language
// and country names, cut by bytes (a double-byte name may be cut inside a
// character; the file names were made the same way).
std::string RegularExpressionCustomPimpl::LocaleDllCandidate(bool withCountry, bool& hasExtension) const {
  hasExtension = false;
  if (Published.LocaleDll.empty()) return std::string();
  if (HasExtension(Published.LocaleDll)) {
    hasExtension = true;
    return Published.LocaleDll;
  }
  const std::string language = GetLocaleStr(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, "").str();
  if (language.empty()) return std::string();
  if (!withCountry) return Published.LocaleDll + "." + language.substr(0, 2);
  const std::string country = GetLocaleStr(LOCALE_USER_DEFAULT, LOCALE_SNATIVECTRYNAME, "").str();
  if (country.empty()) return std::string();
  return Published.LocaleDll + "." + language.substr(0, 2) + country.substr(0, 1);
}

// Tries language and country, language alone, then ".dll"; a name with an
// extension only as it is. The first that loads gives the component's texts
// and is released again: the traits load it themselves.
std::string RegularExpressionCustomPimpl::ResolveLocaleDll() {
  bool hasExtension = false;
  auto tryLoad = [this](const std::string& name) {
    if (name.empty()) return false;
    HMODULE module = LoadLibraryA(name.c_str());
    if (!module) return false;
    if (name.size() < 256) {
      LoadSpaceClassLetter(module);
      LoadEmptyExpressionText(module);
      LoadLocaleDllErrorText(module);
    }
    FreeLibrary(module);
    return true;
  };
  const std::string c1 = LocaleDllCandidate(true, hasExtension);
  if (!c1.empty()) {
    if (tryLoad(c1)) return c1;
    if (!hasExtension) {
      const std::string c2 = LocaleDllCandidate(false, hasExtension);
      if (tryLoad(c2)) return c2;
    }
  } else {
    const std::string c2 = LocaleDllCandidate(false, hasExtension);
    if (tryLoad(c2)) return c2;
  }
  if (!HasExtension(Published.LocaleDll)) {
    const std::string c3 = Published.LocaleDll + ".dll";
    if (tryLoad(c3)) return c3;
  }
  return std::string();
}

std::string RegularExpressionCustomPimpl::DefaultSplitExpression() const {
  std::string text = *DefaultSplitExpressionText;
  const char letter = GetSpaceClassLetter();
  if (letter != 0) text[1] = letter;
  return text;
}

// ---- Unit start-up ----

namespace {
int pimplUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionCustomPimplInitialize() {
  if (pimplUnitCount-- != 0) return;
  DefaultSplitExpressionText = new std::string("\\s+");
  DefaultEmptyExpressionText = new std::string("Empty expression");
  DefaultLocaleDllErrorText = new std::string("Unable to open the Locale DLL ");
  LastCppCatalogueName = new std::string();
  LastWin32CatalogueName = new std::string();
}

void RegularExpressionCustomPimplFinalize() {
  if (++pimplUnitCount != 0) return;
  delete LastWin32CatalogueName;
  LastWin32CatalogueName = nullptr;
  delete LastCppCatalogueName;
  LastCppCatalogueName = nullptr;
  delete DefaultLocaleDllErrorText;
  DefaultLocaleDllErrorText = nullptr;
  delete DefaultEmptyExpressionText;
  DefaultEmptyExpressionText = nullptr;
  delete DefaultSplitExpressionText;
  DefaultSplitExpressionText = nullptr;
}

}  // namespace RegexComponent
