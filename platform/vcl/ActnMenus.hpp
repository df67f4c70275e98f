// The main-menu bar of an action manager: one menu for each of its bar
// item's top items, holding the actions of that item's own items in order,
// each shown by its action's caption, shortcut and enabled state. It builds
// them once the form has loaded. GUI thread only.
#pragma once

#include "ActnMan.hpp"

class TActionMainMenuBar : public TCustomActionBar {
public:
  explicit TActionMainMenuBar(TComponent* AOwner);
  void Loaded() override { RecreateControls(); }
  void RecreateControls() override;
};
