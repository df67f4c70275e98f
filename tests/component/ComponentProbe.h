// Test access to a component's private record, and set literals.
#pragma once

#include "RegularExpression.h"
#include "RegularExpressionCustomPimpl.h"

#include <initializer_list>

namespace RegexComponentTest {

using namespace RegexComponent;
typedef RegularExpressionCustom RC;

struct Probe : RegularExpression {
  explicit Probe(TComponent* owner = nullptr) : RegularExpression(owner) {}
  RegularExpressionCustomPimpl& P() { return *pimpl; }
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

}  // namespace RegexComponentTest
