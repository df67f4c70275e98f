// RegularExpressionInterface: the component with only Expression and
// ExpressionOptions published. Adds no state or behaviour to
// RegularExpressionCustom; same ownership, threading and failure rules.
#pragma once

#include "RegularExpressionCustom.h"

namespace RegexComponent {

class RegularExpressionInterface : public RegularExpressionCustom {
public:
  explicit RegularExpressionInterface(TComponent* Owner);
  RegularExpressionInterface(const RegularExpressionInterface& source);
  ~RegularExpressionInterface() override;
  RegularExpressionInterface& operator=(const RegularExpressionInterface& source);
  bool operator==(const RegularExpressionInterface& other) const;

  // Expression and ExpressionOptions, no events, with the virtual constructor.
  static const PublishedClass& ClassInfo();
};

}  // namespace RegexComponent
