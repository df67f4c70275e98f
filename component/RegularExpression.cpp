/*
 * Forwards construction, copy, assignment and comparison to RegularExpressionCustom and describes
 * the class for publishing. The description holds the factory Create and two lists, each built
 * once, on its first call, from names looked up with Detail::PropertyInfo and Detail::EventInfo.
 */
#include "RegularExpression.h"

namespace RegexComponent {

RegularExpression::RegularExpression(TComponent* Owner) : RegularExpressionCustom(Owner) {}
RegularExpression::RegularExpression(const RegularExpression& source) : RegularExpressionCustom(source) {}
RegularExpression::~RegularExpression() = default;

RegularExpression& RegularExpression::operator=(const RegularExpression& source) {
  RegularExpressionCustom::operator=(source);
  return *this;
}

bool RegularExpression::operator==(const RegularExpression& other) const {
  return RegularExpressionCustom::operator==(other);
}

namespace {
// The virtual constructor: it makes a RegularExpression but hands it back as its base, for callers
// that know only RegularExpressionCustom.
RegularExpressionCustom* Create(TComponent* Owner) { return new RegularExpression(Owner); }

const std::vector<PublishedProperty>& Properties() {
  // A function-local static, so the list is built once, on the first call, and each later call
  // returns the same list.
  static const std::vector<PublishedProperty> list = [] {
    std::vector<PublishedProperty> v;
    // The order of these names is the published order; each name's description is looked up and
    // copied into the list.
    for (const char* name : {"ContinueFiles", "DirectoryRecursion", "Expression", "ExpressionOptions", "FilesToMatch",
                             "FormatString", "FormatType", "LocaleDll", "LocaleModel", "MatchOptions", "MaximumSplits",
                             "MergeCopy", "MergeOnlyFirst", "SaveExtension", "SplitInputDelete", "StringToMatch"})
      v.push_back(*Detail::PropertyInfo(name));
    return v;
  }();
  return list;
}

const std::vector<PublishedEvent>& Events() {
  static const std::vector<PublishedEvent> list = [] {
    std::vector<PublishedEvent> v;
    for (const char* name : {"OnChangingFiles", "OnFindFiles", "OnGrepping", "OnGreppingFiles", "OnMatching",
                             "OnMerging", "OnSearching"})
      v.push_back(*Detail::EventInfo(name));
    return v;
  }();
  return list;
}
}  // namespace

const PublishedClass& RegularExpression::ClassInfo() {
  // Ties the class name to the factory and to the two list functions, not to the lists themselves,
  // so neither list is built until it is asked for.
  static const PublishedClass info = {"RegularExpression", &Create, &Properties, &Events};
  return info;
}

}  // namespace RegexComponent
