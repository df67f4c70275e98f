#include "RegularExpressionCustom.h"
#include "RegularExpressionCustomPimpl.h"
#include "RegularExpressionCriticalSection.h"

namespace RegexComponent {

// Serialise every compile under their model: the state around it (traits
// tables, message DLL, catalogue name, last catalogue names) is process-wide.
RegularExpressionCriticalSection* Win32ModelSection = nullptr;
RegularExpressionCriticalSection* CppModelSection = nullptr;

namespace {
int customUnitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionCustomInitialize() {
  if (customUnitCount-- == 0) {
    Win32ModelSection = new RegularExpressionCriticalSection();
    CppModelSection = new RegularExpressionCriticalSection();
  }
}

void RegularExpressionCustomFinalize() {
  if (++customUnitCount == 0) {
    delete CppModelSection;
    CppModelSection = nullptr;
    delete Win32ModelSection;
    Win32ModelSection = nullptr;
  }
}

}  // namespace RegexComponent
