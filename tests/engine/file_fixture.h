// Shared set-up of the file-search engine's tests: a fresh temporary folder
// that a test fills with files, removed with them when the test ends.
#pragma once

#include "component/ComponentProbe.h"

#include <string>

// A fresh folder with a way to fill it.
class Folder : public RegexComponentTest::TempDir {
public:
  void Write(const std::string& name, const std::string& content) const {
    RegexComponentTest::WriteBytes(*this / name, content);
  }
};
