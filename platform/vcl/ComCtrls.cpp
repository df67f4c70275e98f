/*
 * The status bar's widget is a horizontal layout of sunken plain-text labels, one per panel, and
 * every width change runs Layout again over all panels.
 */
#include "ComCtrls.hpp"

#include "QtBridge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

void TStatusPanel::SetText(const AnsiString& value) {
  text_ = value;
  // label_ is null only until Add attaches the panel's label.
  if (label_) label_->setText(VclLayer::AnsiToQString(value));
}

void TStatusPanel::SetWidth(int value) {
  width_ = value;
  bar_->Panels()->Layout();
}

TStatusPanel* TStatusPanels::Add() {
  panels_.emplace_back(new TStatusPanel(bar_));
  TStatusPanel* panel = panels_.back().get();
  panel->label_ = new QLabel(bar_->Widget());
  panel->label_->setTextFormat(Qt::PlainText);
  panel->label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bar_->Widget()->layout()->addWidget(panel->label_);
  Layout();
  return panel;
}

TStatusPanel* TStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + AnsiString(std::to_string(index)) + ")");
  return panels_[static_cast<std::size_t>(index)].get();
}

void TStatusPanels::Layout() {
  // Panels before the last are fixed at their width by an equal minimum and maximum. The last has
  // no bounds and stretch 1, so with widths 100 and 80 the third panel takes the rest of the row.
  auto* layout = static_cast<QHBoxLayout*>(bar_->Widget()->layout());
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    QLabel* label = panels_[i]->label_;
    const bool last = i + 1 == panels_.size();
    label->setMinimumWidth(last ? 0 : panels_[i]->width_);
    label->setMaximumWidth(last ? QWIDGETSIZE_MAX : panels_[i]->width_);
    layout->setStretchFactor(label, last ? 1 : 0);
  }
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), panels_(this) {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  SetWidget(bar);
  SetBounds(0, 0, 0, 19);
}

TStatusBar::~TStatusBar() = default;
