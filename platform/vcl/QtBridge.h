// Inside the GUI part of the class-library layer only: conversions between
// the layer's texts and Qt's, fonts and colours, and the guard that keeps an
// event handler's exception out of Qt's event loop (Qt cannot unwind through
// it) and hands it to the application object instead. GUI thread only.
#pragma once

#include "Controls.hpp"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QKeySequence>
#include <QString>

#include <functional>

namespace VclLayer {

QString ToQString(const WideString& text);
WideString FromQString(const QString& text);
// 8-bit text in the ANSI code page, decoded losslessly (see CodePage.h).
QString AnsiToQString(const AnsiString& text);
AnsiString QStringToAnsi(const QString& text);
// File names are the file system's bytes, as Qt reads and writes them.
QString FileNameToQString(const AnsiString& fileName);
AnsiString QStringToFileName(const QString& fileName);

QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color);

// Runs a handler called from Qt; an exception it throws goes to
// TApplication::HandleException.
void Guarded(const std::function<void()>& handler);

// Delivers a file drop on a control's widget: WM_DROPFILES, posted to the
// nearest windowed control (the control itself or a parent) that accepts
// dropped files. False when none does or the drag holds no local files.
bool RouteFileDrop(TControl* control, QEvent* event);

}  // namespace VclLayer
