#include "RegularExpressionCustomPimpl.h"

namespace RegexComponent {

namespace {
int pimplUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

// Built by the unit's first start-up, in this order; destroyed in reverse.
std::string* DefaultSplitExpressionText = nullptr;
std::string* DefaultEmptyExpressionText = nullptr;
std::string* DefaultLocaleDllErrorText = nullptr;
std::string* LastCppCatalogueName = nullptr;
std::string* LastWin32CatalogueName = nullptr;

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
