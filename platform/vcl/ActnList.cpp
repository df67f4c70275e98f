/*
 * Binds actions to Qt: each TCustomAction owns a QAction whose triggered signal runs Execute, and
 * its setters mirror caption, enabled state, shortcut and tool tip into it. Execute and Update use
 * the assigned handler, else the first of Targets that HandlesTarget accepts. A list's Loaded adds
 * its actions' QActions to the form's widget so that their shortcuts fire there.
 */
#include "ActnList.hpp"

#include "Forms.hpp"
#include "QtBridge.h"

#include <WinUser.h>

#include <QAction>
#include <QWidget>

#include <algorithm>

TShortCut ShortCut(WORD Key, TShiftState Shift) {
  // Only the low byte of Key is kept, and the modifier bits are or-ed in above it: 'S' (0x53) with
  // Ctrl gives 0x4053.
  TShortCut result = static_cast<TShortCut>(Key & 0xFF);
  if (Shift.Contains(ssShift)) result |= scShift;
  if (Shift.Contains(ssCtrl)) result |= scCtrl;
  if (Shift.Contains(ssAlt)) result |= scAlt;
  return result;
}

namespace {

// The one place where the class library's key codes meet Qt's.
QKeySequence ToKeySequence(TShortCut shortCut) {
  // Only letters, digits, Delete and F1 to F12 translate. A zero key or any other key yields an
  // empty sequence, so the QAction gets no shortcut. F-keys map by offset: VK_F1 + 2 becomes
  // Qt::Key_F3.
  const int key = shortCut & 0xFF;
  if (key == 0) return QKeySequence();
  int qtKey;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) qtKey = key;  // Qt::Key_A.. and Key_0.. match
  else if (key == VK_DELETE) qtKey = Qt::Key_Delete;
  else if (key >= VK_F1 && key <= VK_F12) qtKey = Qt::Key_F1 + (key - VK_F1);
  else return QKeySequence();
  int modifiers = 0;
  if (shortCut & scShift) modifiers |= Qt::SHIFT;
  if (shortCut & scCtrl) modifiers |= Qt::CTRL;
  if (shortCut & scAlt) modifiers |= Qt::ALT;
  return QKeySequence(qtKey | modifiers);
}

}  // namespace

// Searches up the owner chain for the nearest form. The order pushed here is the order in which
// Execute and Update try the targets. Without a form, only Application is offered.
std::vector<TObject*> TBasicAction::Targets() const {
  std::vector<TObject*> targets;
  TCustomForm* form = nullptr;
  for (TComponent* c = Owner(); c && !form; c = c->Owner()) form = dynamic_cast<TCustomForm*>(c);
  if (form) {
    if (TWinControl* control = form->ActiveControl()) targets.push_back(control);
    targets.push_back(form);
  }
  if (Application) targets.push_back(Application);
  return targets;
}

bool TBasicAction::Execute() {
  if (OnExecute.Assigned()) {
    OnExecute(this);
    return true;
  }
  for (TObject* target : Targets()) {
    if (HandlesTarget(target)) {
      ExecuteTarget(target);
      return true;
    }
  }
  return false;
}

bool TBasicAction::Update() {
  if (OnUpdate.Assigned()) {
    OnUpdate(this);
    return true;
  }
  for (TObject* target : Targets()) {
    if (HandlesTarget(target)) {
      UpdateTarget(target);
      return true;
    }
  }
  return false;
}

bool TBasicAction::HandlesTarget(TObject*) { return false; }

void TBasicAction::ExecuteTarget(TObject*) {}

void TBasicAction::UpdateTarget(TObject*) {}

TContainedAction::~TContainedAction() { SetActionList(nullptr); }

// Leaves the old list before joining the new one, so passing the same list again moves the action
// to the end of that list.
void TContainedAction::SetActionList(TCustomActionList* value) {
  if (actionList_) {
    auto& actions = actionList_->actions_;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  actionList_ = value;
  if (actionList_) actionList_->actions_.push_back(this);
}

TCustomAction::TCustomAction(TComponent* AOwner) : TContainedAction(AOwner), action_(new QAction) {
  // The QAction is the connection's context, so the connection ends when the destructor deletes
  // it.
  QObject::connect(action_, &QAction::triggered, action_, [this] { VclLayer::Guarded([this] { Execute(); }); });
}

TCustomAction::~TCustomAction() { delete action_; }

void TCustomAction::SetCaption(const WideString& value) {
  caption_ = value;
  action_->setText(VclLayer::ToQString(value));
}

void TCustomAction::SetEnabled(bool value) {
  enabled_ = value;
  action_->setEnabled(value);
}

void TCustomAction::SetShortCut(TShortCut value) {
  shortCut_ = value;
  action_->setShortcut(ToKeySequence(value));
}

void TCustomAction::SetHint(const WideString& value) {
  hint_ = value;
  const QString hint = VclLayer::ToQString(value);
  // Only the text before the first '|' becomes the tool tip: "Open|Opens a file" gives "Open". A
  // hint without '|' is used whole.
  action_->setToolTip(hint.section('|', 0, 0));
}

bool TCustomAction::Execute() {
  // Updates first, so a handler-less action whose update went unhandled is disabled here, and
  // Execute then returns false without running.
  Update();
  if (!enabled_) return false;
  return TContainedAction::Execute();
}

bool TCustomAction::Update() {
  const bool handled = TContainedAction::Update();
  if (!handled && !OnExecute.Assigned()) SetEnabled(false);
  return handled;
}

namespace {

// A form's UpdateActions: each action of each of the form's action lists.
void UpdateFormActions(TCustomForm* form) {
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* list = dynamic_cast<TCustomActionList*>(form->Components(i));
    if (!list) continue;
    for (int a = 0; a < list->ActionCount(); ++a) list->Actions(a)->Update();
  }
}

}  // namespace

TCustomActionList::TCustomActionList(TComponent* AOwner) : TComponent(AOwner) {
  // The forms sit below the actions and learn from here how to update them.
  VclLayer::SetActionUpdater(&UpdateFormActions);
}

TCustomActionList::~TCustomActionList() {
  // Iterates a copy because each SetActionList(nullptr) erases the action from actions_.
  for (TContainedAction* action : std::vector<TContainedAction*>(actions_)) action->SetActionList(nullptr);
}

void TCustomActionList::Loaded() {
  TCustomForm* form = nullptr;
  for (TComponent* c = Owner(); c && !form; c = c->Owner()) form = dynamic_cast<TCustomForm*>(c);
  if (!form) return;
  for (TContainedAction* action : actions_)
    if (auto* custom = dynamic_cast<TCustomAction*>(action)) form->Widget()->addAction(custom->Action());
}
