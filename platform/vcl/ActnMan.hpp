// The action manager: an action list that also holds the layout of the
// action bars that show its actions: for each bar, its items (a menu's
// caption with the actions under it). Items belong to the manager; GUI
// thread only.
#pragma once

#include "ActnList.hpp"

#include <memory>
#include <vector>

class TActionClients;
class TCustomActionBar;

// One item of a bar: a menu with its own caption and items, or an action.
class TActionClientItem {
public:
  TActionClientItem();
  ~TActionClientItem();

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value) { caption_ = value; }
  TContainedAction* Action() const { return action_; }
  void SetAction(TContainedAction* value) { action_ = value; }
  TActionClients* Items() const { return items_.get(); }

private:
  WideString caption_;
  TContainedAction* action_ = nullptr;
  std::unique_ptr<TActionClients> items_;
};

class TActionClients {
public:
  TActionClientItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TActionClientItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

private:
  std::vector<std::unique_ptr<TActionClientItem>> items_;
};

// A bar and the items that it shows.
class TActionBarItem {
public:
  TCustomActionBar* ActionBar() const { return actionBar_; }
  void SetActionBar(TCustomActionBar* value) { actionBar_ = value; }
  TActionClients* Items() { return &items_; }

private:
  TCustomActionBar* actionBar_ = nullptr;
  TActionClients items_;
};

class TActionBars {
public:
  TActionBarItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TActionBarItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

private:
  std::vector<std::unique_ptr<TActionBarItem>> items_;
};

class TActionManager : public TCustomActionList {
public:
  explicit TActionManager(TComponent* AOwner) : TCustomActionList(AOwner) {}
  TActionBars* ActionBars() { return &actionBars_; }
  // The items that the manager lays out on this bar, or null.
  TActionBarItem* FindItemByActionBar(const TCustomActionBar* bar);

private:
  TActionBars actionBars_;
};

// A control that shows the items that its action manager lays out for it.
// The manager only holds the layout: each kind of bar (the menu bar, above
// this file) reads it and builds what it shows itself.
class TCustomActionBar : public TWinControl {
public:
  explicit TCustomActionBar(TComponent* AOwner) : TWinControl(AOwner) {}
  TActionManager* ActionManager() const { return actionManager_; }
  void SetActionManager(TActionManager* value) { actionManager_ = value; }
  // Builds the shown items again from the manager's layout.
  virtual void RecreateControls() = 0;

private:
  TActionManager* actionManager_ = nullptr;
};
