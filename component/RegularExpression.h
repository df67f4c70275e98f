// RegularExpression: the component with every setting and event published,
// the form that form resources create (the application's RegularExpression1).
// Adds no state or behaviour to RegularExpressionCustom; same ownership,
// threading and failure rules.
#pragma once

#include "RegularExpressionCustom.h"

namespace RegexComponent {

class RegularExpression : public RegularExpressionCustom {
public:
  explicit RegularExpression(TComponent* Owner);
  RegularExpression(const RegularExpression& source);
  ~RegularExpression() override;
  RegularExpression& operator=(const RegularExpression& source);
  bool operator==(const RegularExpression& other) const;

  // The 16 settings in published order (ContinueFiles ... StringToMatch),
  // then the 7 events, with the virtual constructor.
  static const PublishedClass& ClassInfo();
};

}  // namespace RegexComponent
