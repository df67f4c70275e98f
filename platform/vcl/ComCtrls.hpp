// The status bar: a row of text panels along a window's edge. Each panel has
// its width, except the last, which reaches to the bar's right end. Panel
// texts are 8-bit ANSI text. Panels belong to their bar; GUI thread only.
#pragma once

#include "Controls.hpp"

#include <memory>
#include <vector>

class QLabel;
class TStatusBar;

class TStatusPanel {
public:
  AnsiString Text() const { return text_; }
  void SetText(const AnsiString& value);
  int Width() const { return width_; }
  void SetWidth(int value);

private:
  friend class TStatusPanels;
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  TStatusBar* bar_;
  QLabel* label_ = nullptr;
  AnsiString text_;
  int width_ = 50;
};

class TStatusPanels {
public:
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(panels_.size()); }
  // Throws EListError for an index out of range.
  TStatusPanel* Items(int index) const;

private:
  friend class TStatusBar;
  friend class TStatusPanel;
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  void Layout();
  TStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

// An index outside a collection: "List index out of bounds (%d)".
class EListError : public Exception {
public:
  using Exception::Exception;
};

class TStatusBar : public TWinControl {
public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;

  TStatusPanels* Panels() { return &panels_; }

private:
  friend class TStatusPanel;
  friend class TStatusPanels;
  TStatusPanels panels_;
};
