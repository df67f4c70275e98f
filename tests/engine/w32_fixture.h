// Shared set-up of the Win32-locale traits tests: a known user locale and
// code page, and the traits' process-wide tables rebuilt for each test.
#pragma once

#include "w32_regex_traits.hpp"

#include <gtest/gtest.h>

#include <string>

typedef RegexEngine::w32_regex_traits<char> Traits;
typedef boost::basic_regex<char, Traits> W32Regex;

inline std::string TestDll(const char* name) { return std::string(ARDEL_TEST_DLL_DIR) + "/" + name + ".dll"; }

class W32TraitsTest : public ::testing::Test {
protected:
  void SetUp() override { Locale("en_US.UTF-8", "UTF-8"); }
  void TearDown() override {
    Win32Layer::SetUserLocaleForTesting("");
    Win32Layer::SetAnsiCodePageForTesting("");
    Rebuild("");
  }

  // The user's locale and code page, and tables built from them afresh.
  static void Locale(const char* user, const char* page) {
    Win32Layer::SetUserLocaleForTesting(user);
    Win32Layer::SetAnsiCodePageForTesting(page);
    Rebuild("");
  }
  // Names the catalogue and rebuilds, even when it is the one stored.
  static void Rebuild(const std::string& catalogue) {
    Traits::set_message_catalogue(catalogue + "-");
    Traits::set_message_catalogue(catalogue);
    Traits::update();
  }
  // A compile as every caller makes it: update first.
  static W32Regex Compile(const std::string& expression, boost::regex_constants::syntax_option_type flags = boost::regex::perl) {
    Traits::update();
    return W32Regex(expression, flags);
  }
  static std::string Found(const W32Regex& e, const std::string& text) {
    boost::match_results<std::string::const_iterator> m;
    return boost::regex_search(text, m, e) ? m.str(0) : "<none>";
  }
  static Traits::char_class_type Class(const std::string& name) {
    return Traits::lookup_classname(name.data(), name.data() + name.size());
  }
};
