// Actions: commands with a caption, a shortcut and an enabled state, shown
// by menus (each action has one QAction that every menu shares). Executing
// runs OnExecute or, without one, acts on a target: the focused control of
// the action's form, the form, the application, the first that the action
// handles. Actions belong to their form and are listed by an action list.
// GUI thread only; a handler's exception passes to the caller of Execute.
#pragma once

#include "Controls.hpp"

#include <vector>

class QAction;
class TCustomActionList;

// Keys and shortcuts as the class library codes them: the virtual key in
// the low byte, scShift, scCtrl and scAlt above it.
typedef WORD TShortCut;
const TShortCut scShift = 0x2000;
const TShortCut scCtrl = 0x4000;
const TShortCut scAlt = 0x8000;
TShortCut ShortCut(WORD Key, TShiftState Shift);

class TBasicAction : public TComponent {
public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

  // OnExecute when assigned, else ExecuteTarget on the first target the
  // action handles; false when neither ran.
  virtual bool Execute();
  // OnUpdate when assigned, else UpdateTarget on the first target the action
  // handles; false when neither ran.
  virtual bool Update();
  virtual bool HandlesTarget(TObject* Target);
  virtual void ExecuteTarget(TObject* Target);
  virtual void UpdateTarget(TObject* Target);

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

protected:
  std::vector<TObject*> Targets() const;
};

class TContainedAction : public TBasicAction {
public:
  explicit TContainedAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  ~TContainedAction() override;

  TCustomActionList* ActionList() const { return actionList_; }
  void SetActionList(TCustomActionList* value);
  WideString Category() const { return category_; }
  void SetCategory(const WideString& value) { category_ = value; }

private:
  TCustomActionList* actionList_ = nullptr;
  WideString category_;
};

class TCustomAction : public TContainedAction {
public:
  explicit TCustomAction(TComponent* AOwner);
  ~TCustomAction() override;

  // With '&' before the mnemonic letter ("&&" for '&' itself).
  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value);
  // "short|long": the short part is the tool tip.
  WideString Hint() const { return hint_; }
  void SetHint(const WideString& value);

  // Updates first and runs only while enabled.
  bool Execute() override;
  // An action without OnExecute whose update nobody handled is disabled.
  bool Update() override;

  // The layer's own: the Qt action that menus show.
  QAction* Action() const { return action_; }

private:
  QAction* action_;
  WideString caption_;
  WideString hint_;
  bool enabled_ = true;
  TShortCut shortCut_ = 0;
};

class TAction : public TCustomAction {
public:
  explicit TAction(TComponent* AOwner) : TCustomAction(AOwner) {}
};

class TCustomActionList : public TComponent {
public:
  explicit TCustomActionList(TComponent* AOwner);
  ~TCustomActionList() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TContainedAction* Actions(int index) const { return actions_.at(static_cast<std::size_t>(index)); }

  // Makes the shortcuts of its actions work anywhere in the owner's form.
  void Loaded() override;

private:
  friend class TContainedAction;
  std::vector<TContainedAction*> actions_;
};
