/*
 * Gives RegularExpressionInterface its construction, copying and comparison, each forwarded
 * unchanged to RegularExpressionCustom, and its published class record. ClassInfo bundles the
 * class name with a factory that makes a new instance for an owner, a property list copied from
 * the shared table's Expression and ExpressionOptions entries, and an empty event list. All three
 * are function-local statics built on first call.
 */
#include "RegularExpressionInterface.h"

namespace RegexComponent {

RegularExpressionInterface::RegularExpressionInterface(TComponent* Owner) : RegularExpressionCustom(Owner) {}
RegularExpressionInterface::RegularExpressionInterface(const RegularExpressionInterface& source)
    : RegularExpressionCustom(source) {}
RegularExpressionInterface::~RegularExpressionInterface() = default;

RegularExpressionInterface& RegularExpressionInterface::operator=(const RegularExpressionInterface& source) {
  RegularExpressionCustom::operator=(source);
  return *this;
}

bool RegularExpressionInterface::operator==(const RegularExpressionInterface& other) const {
  return RegularExpressionCustom::operator==(other);
}

namespace {
RegularExpressionCustom* Create(TComponent* Owner) { return new RegularExpressionInterface(Owner); }

const std::vector<PublishedProperty>& Properties() {
  // Entries are copies of the shared table's records, so their readers and writers are the ones
  // used for the full component.
  static const std::vector<PublishedProperty> list = {*Detail::PropertyInfo("Expression"),
                                                      *Detail::PropertyInfo("ExpressionOptions")};
  return list;
}

const std::vector<PublishedEvent>& Events() {
  static const std::vector<PublishedEvent> none;
  return none;
}
}  // namespace

const PublishedClass& RegularExpressionInterface::ClassInfo() {
  static const PublishedClass info = {"RegularExpressionInterface", &Create, &Properties, &Events};
  return info;
}

}  // namespace RegexComponent
