/*
 * Collections own their items through unique_ptr, so pointers from Add stay valid while the
 * collection lives. Each client item nests a collection of its own.
 */
#include "ActnMan.hpp"

TActionClientItem::TActionClientItem() : items_(new TActionClients) {}

TActionClientItem::~TActionClientItem() = default;

TActionClientItem* TActionClients::Add() {
  items_.emplace_back(new TActionClientItem);
  return items_.back().get();
}

TActionBarItem* TActionBars::Add() {
  items_.emplace_back(new TActionBarItem);
  return items_.back().get();
}

TActionBarItem* TActionManager::FindItemByActionBar(const TCustomActionBar* bar) {
  // A linear search: the first bar item naming bar wins.
  for (int i = 0; i < actionBars_.Count(); ++i)
    if (actionBars_.Items(i)->ActionBar() == bar) return actionBars_.Items(i);
  return nullptr;
}
