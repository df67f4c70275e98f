/*
 * Shows a panel as a QFrame whose single frame stands for both bevels. The constructor and each
 * bevel setter rerun ApplyBevel, so the frame follows the current pair.
 */
#include "ExtCtrls.hpp"

#include <QFrame>

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new QFrame);
  ApplyBevel();
}

void TPanel::SetBevelOuter(TPanelBevel value) {
  outer_ = value;
  ApplyBevel();
}

void TPanel::SetBevelInner(TPanelBevel value) {
  inner_ = value;
  ApplyBevel();
}

void TPanel::ApplyBevel() {
  auto* frame = static_cast<QFrame*>(Widget());
  // One frame shows both bevels: the inner one wins when it is set.
  const TPanelBevel shown = inner_ != bvNone ? inner_ : outer_;
  if (shown == bvNone) {
    frame->setFrameStyle(QFrame::NoFrame);
    return;
  }
  frame->setFrameStyle(QFrame::Panel | (shown == bvLowered ? QFrame::Sunken : QFrame::Raised));
  // With both bevels set the line is two pixels wide; outer raised and inner lowered draw a sunken
  // frame 2 wide.
  frame->setLineWidth(inner_ != bvNone && outer_ != bvNone ? 2 : 1);
}
