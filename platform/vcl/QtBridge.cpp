#include "QtBridge.h"

#include "Forms.hpp"

#include <Shell.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace VclLayer {

QString ToQString(const WideString& text) { return QString::fromStdU16String(text.str()); }

WideString FromQString(const QString& text) { return WideString(text.toStdU16String()); }

QString AnsiToQString(const AnsiString& text) { return ToQString(WideString::FromAnsi(text)); }

AnsiString QStringToAnsi(const QString& text) { return FromQString(text).ToAnsi(); }

QString FileNameToQString(const AnsiString& fileName) { return QFile::decodeName(QByteArray::fromStdString(fileName.str())); }

AnsiString QStringToFileName(const QString& fileName) { return AnsiString(QFile::encodeName(fileName).toStdString()); }

QFont ToQFont(const TFont& font) {
  QFont result;
  const QString name = ToQString(font.Name());
  // The forms name Windows fonts; where the desktop lacks one, take a font
  // that holds Hangul rather than the desktop's default, which may not.
  if (QFontDatabase::hasFamily(name)) result.setFamilies({name});
  else result.setFamilies({name, "NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"});
  const int pixels = std::abs(font.Height());
  if (pixels > 0) result.setPixelSize(pixels);
  return result;
}

QColor ToQColor(TColor color) {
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

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (Application) {
      Application->HandleException(nullptr);
    } else {
      std::fputs("unhandled exception in an event handler\n", stderr);
    }
  }
}

namespace {

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> names;
  if (!data || !data->hasUrls()) return names;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) names.push_back(QStringToFileName(url.toLocalFile()).str());
  return names;
}

}  // namespace

bool RouteFileDrop(TControl* control, QEvent* event) {
  TWinControl* target = nullptr;
  for (TControl* c = control; c && !target; c = c->Parent()) {
    auto* windowed = dynamic_cast<TWinControl*>(c);
    if (windowed && Win32Layer::AcceptsDroppedFiles(windowed->Handle())) target = windowed;
  }
  if (!target) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  const std::vector<std::string> names = LocalFiles(drop->mimeData());
  if (names.empty()) return false;
  drop->acceptProposedAction();
  if (event->type() != QEvent::Drop) return true;
  // Posted, as the shell posts it: the handler runs after the drag has
  // finished, so that a message box it shows does not hold the drag source.
  HDROP handle = Win32Layer::CreateDrop(names);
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
        Guarded([&] { receiver->WndProc(message); });
      },
      Qt::QueuedConnection);
  return true;
}

}  // namespace VclLayer
