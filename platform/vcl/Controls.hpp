// Controls of the class library, shown through Qt Widgets. Each TControl
// creates and destroys the one widget that shows it; a TWinControl parents
// other controls, destroys them with itself, keeps their tab order and lays
// out those aligned to its edges. Controls belong to their form (the owner).
// GUI thread only. Sizes are in pixels; a window's frame is the desktop's and
// is not counted in its size.
#pragma once

#include "Classes.hpp"
#include "Messages.hpp"

#include <vector>

class QWidget;
class QObject;

// A request that the control's state does not allow ("Cannot make a visible
// window modal").
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

typedef std::int32_t TColor;
// System colours name a role of the desktop's palette, not a value; other
// colours are 0x00BBGGRR.
const TColor clSystemColor = static_cast<TColor>(0xFF000000u);
const TColor clMenu = clSystemColor | 4;
const TColor clWindow = clSystemColor | 5;
const TColor clMenuText = clSystemColor | 7;
const TColor clWindowText = clSystemColor | 8;
const TColor clBtnFace = clSystemColor | 15;
const TColor clBlack = 0x000000;
const TColor clWhite = 0xFFFFFF;

typedef int TModalResult;
const TModalResult mrNone = 0;
const TModalResult mrOk = 1;
const TModalResult mrCancel = 2;

enum TAlign {
  alNone,    // keeps its own bounds
  alTop,     // stacked from the parent's top edge, full width
  alBottom,  // stacked from the bottom edge, full width
  alLeft,
  alRight,
  alClient,  // fills what the others leave
};

class TFont : public TPersistent {
public:
  // A family the desktop lacks ("MS Sans Serif", Korean Windows fonts) is
  // shown with an installed font that holds Korean.
  WideString Name() const { return name_; }
  void SetName(const WideString& name);
  // Negative: the characters' height in pixels; positive: the cell height.
  int Height() const { return height_; }
  void SetHeight(int height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

private:
  void Changed();
  WideString name_ = "MS Sans Serif";
  int height_ = -11;
  TColor color_ = clWindowText;
};

class TWinControl;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // Setting anything of Font makes the control keep its own font; while
  // ParentFont is on it shows its parent's.
  TFont* Font() { return &font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);

  // Window messages: WndProc hands each to Dispatch, which a control may
  // override for the messages it handles; the rest go on to DefaultHandler.
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(void* Message);
  virtual void DefaultHandler(void* Message);

  // The layer's own: the widget that shows the control, and back.
  QWidget* Widget() const { return widget_; }
  static TControl* FromWidget(const QWidget* widget);

protected:
  // Takes ownership of the widget; called once by the subclass's constructor.
  void SetWidget(QWidget* widget);
  // Marks another widget of the control (a scroll area's viewport) as its.
  void AddWidget(QWidget* widget);
  virtual void ApplyBounds();
  virtual void ApplyVisible();
  // The widget's font has changed, its own or the one it inherits.
  virtual void WidgetFontChanged() {}

private:
  friend class TWinControl;
  friend class ControlEvents;
  void FontChanged(TObject* Sender);
  void Detach();
  QWidget* widget_ = nullptr;
  QObject* events_ = nullptr;  // the filter that feeds the widget's events back
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool colorSet_ = false;
  TFont font_;
  bool parentFont_ = true;
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window's handle for the Win32 layer (drops, messages).
  HWND Handle() const;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

  // Position among the parent's windowed controls in the Tab key's order;
  // a new control comes last. Setting it moves the control there.
  int TabOrder() const;
  void SetTabOrder(int value);
  void SetFocus();
  bool Focused() const;

  // The input method asked for while the control has the focus. Kept for
  // the form's sake; on this desktop the user's input method is used.
  WideString ImeName() const { return imeName_; }
  void SetImeName(const WideString& value) { imeName_ = value; }

  // Gives the aligned children their bounds in the client area.
  void AlignControls();
  // The windowed controls below this one in the Tab key's order, depth first.
  void CollectTabOrder(std::vector<TWinControl*>& order) const;

private:
  friend class TControl;
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  WideString imeName_;
  bool aligning_ = false;
};
