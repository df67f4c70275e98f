/*
 * Builds the menu bar's widget from the action manager's layout for this bar, sharing each
 * action's QAction rather than copying it.
 */
#include "ActnMenus.hpp"

#include "QtBridge.h"

#include <QMenu>
#include <QMenuBar>

TActionMainMenuBar::TActionMainMenuBar(TComponent* AOwner) : TCustomActionBar(AOwner) {
  auto* bar = new QMenuBar;
  // In the window, as the class library draws it, not in a desktop-wide bar.
  bar->setNativeMenuBar(false);
  SetWidget(bar);
}

void TActionMainMenuBar::RecreateControls() {
  auto* bar = static_cast<QMenuBar*>(Widget());
  // The menus that addMenu made in an earlier build are children of the bar, so they are deleted
  // here and each rebuild starts empty.
  bar->clear();
  for (QMenu* menu : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete menu;
  TActionBarItem* layout = ActionManager() ? ActionManager()->FindItemByActionBar(this) : nullptr;
  if (layout) {
    TActionClients* top = layout->Items();
    for (int i = 0; i < top->Count(); ++i) {
      TActionClientItem* item = top->Items(i);
      // A top item with an action becomes a bar entry itself. Other top items become a menu, and
      // any sub-item without a TCustomAction is skipped.
      if (auto* action = dynamic_cast<TCustomAction*>(item->Action())) {
        bar->addAction(action->Action());
        continue;
      }
      QMenu* menu = bar->addMenu(VclLayer::ToQString(item->Caption()));
      // The drop-down windows take the bar's font.
      menu->setAttribute(Qt::WA_WindowPropagation);
      for (int j = 0; j < item->Items()->Count(); ++j)
        if (auto* action = dynamic_cast<TCustomAction*>(item->Items()->Items(j)->Action()))
          menu->addAction(action->Action());
    }
  }
  SetHeight(bar->sizeHint().height());
}
