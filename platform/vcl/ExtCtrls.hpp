// Panels: a framed area that groups other controls, its frame drawn as the
// class library's outer and inner bevels. Owned by its form; GUI thread only.
#pragma once

#include "Controls.hpp"

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* AOwner);

  void SetBevelOuter(TPanelBevel value);
  void SetBevelInner(TPanelBevel value);

private:
  void ApplyBevel();
  TPanelBevel outer_ = bvRaised;
  TPanelBevel inner_ = bvNone;
};
