/*
 * Counts the unit's start-ups and shut-downs; no object is built or destroyed here.
 */
#include "RegularExpressionCriticalSection.h"

#include <atomic>

namespace RegexComponent {

namespace {
std::atomic<int> unitCount{0};
}

void RegularExpressionCriticalSectionInitialize() { --unitCount; }
void RegularExpressionCriticalSectionFinalize() { ++unitCount; }

}  // namespace RegexComponent
