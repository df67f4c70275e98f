/*
 * Out-of-line parts of the core types: trimming, class names from RTTI, and WideString's
 * conversions, which go through Win32Layer's code-page routines.
 */
#include "System.hpp"

#include "CodePage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

AnsiString AnsiString::Trim() const {
  std::size_t first = 0;
  std::size_t last = text_.size();
  while (first < last && static_cast<unsigned char>(text_[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text_[last - 1]) <= 32) --last;
  return AnsiString(text_.substr(first, last - first));
}

AnsiString TObject::ClassName() const {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
  // Falls back to the raw type name when demangling fails; everything up to the last "::" is then
  // dropped, so "VclLayer::TFoo" gives "TFoo".
  std::string full = status == 0 && name ? name.get() : typeid(*this).name();
  const auto colon = full.rfind("::");
  return AnsiString(colon == std::string::npos ? full : full.substr(colon + 2));
}

WideString::WideString(const char* utf8) : text_(Win32Layer::Utf8ToWide(utf8 ? utf8 : "")) {}

WideString WideString::FromAnsi(const AnsiString& ansi) { return WideString(Win32Layer::AnsiToWide(ansi.str())); }

AnsiString WideString::ToAnsi() const { return AnsiString(Win32Layer::WideToAnsi(text_)); }

std::string WideString::ToUtf8() const { return Win32Layer::WideToUtf8(text_); }
