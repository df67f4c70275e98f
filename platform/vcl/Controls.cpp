/*
 * Mirrors each control's state onto its Qt widget and keeps the parent-child structure: parents
 * hold child lists, tab lists and an alignment pass. Widgets are tagged with their control's
 * pointer so that FromWidget can map any widget back. A ControlEvents filter turns resize,
 * font-change and file-drag events into re-alignment, font updates and posted WM_DROPFILES
 * messages. Setters store the value first and apply it only when a widget exists.
 */
#include "Controls.hpp"

#include "QtBridge.h"

#include <Shell.h>

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const char* const ControlProperty = "vclControl";

QFont ToQFont(const TFont& font) {
  QFont result;
  const QString name = VclLayer::ToQString(font.Name());
  // The forms name Windows fonts; where the desktop lacks one, take a font
  // that holds Hangul rather than the desktop's default, which may not.
  if (QFontDatabase::hasFamily(name)) result.setFamilies({name});
  else result.setFamilies({name, "NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"});
  // The absolute height becomes the pixel size, so -12 and 12 both give 12 pixels. Zero keeps the
  // default size.
  const int pixels = std::abs(font.Height());
  if (pixels > 0) result.setPixelSize(pixels);
  return result;
}

QColor ToQColor(TColor color) {
  // Values with every clSystemColor bit set are looked up in the application palette. Other values
  // hold red in the low byte, then green, then blue: 0x804000 gives red 0, green 64, blue 128.
  if ((color & clSystemColor) == clSystemColor) {
    const QPalette palette = QApplication::palette();
    switch (color) {
      case clMenu: return palette.color(QPalette::Window);
      case clWindow: return palette.color(QPalette::Base);
      case clMenuText: return palette.color(QPalette::WindowText);
      case clWindowText: return palette.color(QPalette::Text);
      case clBtnFace: return palette.color(QPalette::Button);
      default: return palette.color(QPalette::Window);
    }
  }
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> names;
  if (!data || !data->hasUrls()) return names;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) names.push_back(VclLayer::QStringToFileName(url.toLocalFile()).str());
  return names;
}

// Delivers a file drop on a control's widget: WM_DROPFILES, posted to the
// nearest windowed control (the control itself or a parent) that accepts
// dropped files. False when none does or the drag holds no local files.
bool RouteFileDrop(TControl* control, QEvent* event) {
  TWinControl* target = nullptr;
  // Walks from the control through its parents to the first windowed control whose handle accepts
  // dropped files.
  for (TControl* c = control; c && !target; c = c->Parent()) {
    auto* windowed = dynamic_cast<TWinControl*>(c);
    if (windowed && Win32Layer::AcceptsDroppedFiles(windowed->Handle())) target = windowed;
  }
  if (!target) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  const std::vector<std::string> names = LocalFiles(drop->mimeData());
  if (names.empty()) return false;
  drop->acceptProposedAction();
  // Enter and move events only accept the proposed action. The drop handle is made only for the
  // drop itself.
  if (event->type() != QEvent::Drop) return true;
  // Posted, as the shell posts it: the handler runs after the drag has
  // finished, so that a message box it shows does not hold the drag source.
  HDROP handle = Win32Layer::CreateDrop(names);
  // The QPointer turns null if the widget is destroyed before the queued call runs. FromWidget
  // then finds no control, and the handle is finished here instead of by a handler.
  QPointer<QWidget> widget = target->Widget();
  QMetaObject::invokeMethod(
      qApp,
      [widget, handle] {
        auto* receiver = dynamic_cast<TWinControl*>(TControl::FromWidget(widget.data()));
        if (!receiver) {
          DragFinish(handle);
          return;
        }
        TMessage message{WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0, 0};
        VclLayer::Guarded([&] { receiver->WndProc(message); });
      },
      Qt::QueuedConnection);
  return true;
}

}  // namespace

// Feeds a control's widget events back to the control: resizing re-aligns
// its children, and file drags go to the window that accepts drops.
class ControlEvents : public QObject {
public:
  explicit ControlEvents(TControl* control) : control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
        // The filter is installed on every widget of the control, but only the main widget's
        // resize and font change are acted on. Returning false lets Qt handle the event as well.
        if (watched == control_->Widget())
          if (auto* windowed = dynamic_cast<TWinControl*>(control_)) windowed->AlignControls();
        return false;
      case QEvent::FontChange:
        if (watched == control_->Widget()) control_->WidgetFontChanged();
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return RouteFileDrop(control_, event);
      default:
        return false;
    }
  }

private:
  TControl* control_;
};

void TFont::SetName(const WideString& name) {
  name_ = name;
  Changed();
}

void TFont::SetHeight(int height) {
  height_ = height;
  Changed();
}

void TFont::SetColor(TColor color) {
  color_ = color;
  Changed();
}

void TFont::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TFont*>(Source)) {
    name_ = other->name_;
    height_ = other->height_;
    color_ = other->color_;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TFont::Changed() { OnChange(this); }

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  font_.OnChange = TNotifyEvent(this, &TControl::FontChanged);
}

TControl::~TControl() {
  // Leaves the parent's lists first, so the parent's re-alignment no longer sees this control.
  Detach();
  delete widget_;
  delete events_;
}

void TControl::Detach() {
  if (!parent_) return;
  auto& controls = parent_->controls_;
  controls.erase(std::remove(controls.begin(), controls.end(), this), controls.end());
  auto& tabs = parent_->tabList_;
  tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
  if (align_ != alNone) parent_->AlignControls();
  parent_ = nullptr;
}

TControl* TControl::FromWidget(const QWidget* widget) {
  // Walks up the widget parents, so an untagged widget inside a control maps to the nearest tagged
  // ancestor's control.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(ControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

void TControl::SetWidget(QWidget* widget) {
  widget_ = widget;
  // Creates the filter that AddWidget installs, so it must come before AddWidget. An enabled state
  // set before the widget existed is applied now.
  events_ = new ControlEvents(this);
  AddWidget(widget);
  widget_->setEnabled(enabled_);
}

void TControl::AddWidget(QWidget* widget) {
  widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  widget->installEventFilter(events_);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  Detach();
  parent_ = AParent;
  if (widget_) widget_->setParent(parent_ ? parent_->Widget() : nullptr);
  if (parent_) {
    parent_->controls_.push_back(this);
    // Only windowed controls join the tab list, appended at its end. Stored bounds and visibility
    // are applied now that the widget has a parent.
    if (auto* windowed = dynamic_cast<TWinControl*>(this)) parent_->tabList_.push_back(windowed);
    ApplyBounds();
    ApplyVisible();
    if (align_ != alNone) parent_->AlignControls();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  // Negative sizes become zero.
  width_ = std::max(0, AWidth);
  height_ = std::max(0, AHeight);
  ApplyBounds();
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

void TControl::ApplyBounds() {
  if (widget_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetAlign(TAlign value) {
  align_ = value;
  // Re-aligns even for alNone, so the space that an aligned control held is handed back.
  if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool value) {
  visible_ = value;
  ApplyVisible();
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

void TControl::ApplyVisible() {
  // A widget without a parent would become a window of its own.
  if (widget_ && parent_) widget_->setVisible(visible_);
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  if (widget_) widget_->setEnabled(value);
}

void TControl::SetColor(TColor value) {
  color_ = value;
  colorSet_ = true;
  if (!widget_) return;
  QPalette palette = widget_->palette();
  palette.setColor(widget_->backgroundRole(), ToQColor(value));
  widget_->setPalette(palette);
  widget_->setAutoFillBackground(true);
}

void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  if (!widget_) return;
  if (value) {
    // A default QFont sets no attributes, so the widget goes back to inheriting its parent's font.
    widget_->setFont(QFont());
  } else {
    widget_->setFont(ToQFont(font_));
  }
}

void TControl::FontChanged(TObject*) {
  // Any change to font_ stops following the parent font, and the font's colour goes to the
  // foreground role.
  parentFont_ = false;
  if (!widget_) return;
  widget_->setFont(ToQFont(font_));
  QPalette palette = widget_->palette();
  palette.setColor(widget_->foregroundRole(), ToQColor(font_.Color()));
  widget_->setPalette(palette);
}

// The message passes through Dispatch to DefaultHandler, which does nothing here. Subclasses
// override a step to handle it.
void TControl::WndProc(TMessage& Message) { Dispatch(&Message); }

void TControl::Dispatch(void* Message) { DefaultHandler(Message); }

void TControl::DefaultHandler(void*) {}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Child controls go with their parent, last first.
  while (!controls_.empty()) delete controls_.back();
  if (Widget()) DragAcceptFiles(Handle(), FALSE);
}

HWND TWinControl::Handle() const { return reinterpret_cast<HWND>(Widget()); }

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& tabs = Parent()->tabList_;
  const auto at = std::find(tabs.begin(), tabs.end(), this);
  return at == tabs.end() ? -1 : static_cast<int>(at - tabs.begin());
}

void TWinControl::SetTabOrder(int value) {
  if (!Parent()) return;
  auto& tabs = Parent()->tabList_;
  tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
  // The value is clamped after the control is removed: with three others, 7 places it last and -1
  // places it first.
  const auto at = static_cast<std::size_t>(std::clamp(value, 0, static_cast<int>(tabs.size())));
  tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), this);
}

void TWinControl::CollectTabOrder(std::vector<TWinControl*>& order) const {
  // Depth-first: each child is followed by its own tab order before the next sibling.
  for (TWinControl* child : tabList_) {
    order.push_back(child);
    child->CollectTabOrder(order);
  }
}

void TWinControl::SetFocus() {
  if (Widget()) Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return Widget() && Widget()->hasFocus(); }

void TWinControl::AlignControls() {
  // Returns at once while a pass runs, because each placement below re-enters through SetBounds.
  if (aligning_ || !Widget()) return;
  aligning_ = true;
  const QRect area = Widget()->contentsRect();
  int left = area.left(), top = area.top(), right = area.left() + area.width(), bottom = area.top() + area.height();
  auto place = [](TControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, w, h); };
  // Passes take edges in the order top, bottom, left, right, then client, each pass shrinking the
  // free rectangle, and invisible controls are skipped. On a 400 by 300 area, a 20-high top bar
  // and a 19-high bottom bar leave a client control at y 20, sized 400 by 261. Several client
  // controls all get the same rectangle.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop: place(c, left, top, right - left, c->Height()); top += c->Height(); break;
        case alBottom: bottom -= c->Height(); place(c, left, bottom, right - left, c->Height()); break;
        case alLeft: place(c, left, top, c->Width(), bottom - top); left += c->Width(); break;
        case alRight: right -= c->Width(); place(c, right, top, c->Width(), bottom - top); break;
        default: place(c, left, top, right - left, bottom - top); break;
      }
    }
  }
  aligning_ = false;
}
