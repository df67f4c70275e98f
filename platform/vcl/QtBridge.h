// Inside the GUI part of the class-library layer only, below every other
// file of it: conversions between the layer's texts and Qt's, and the guard
// that keeps an event handler's exception out of Qt's event loop (Qt cannot
// unwind through it) and hands it to the application object instead. GUI
// thread only.
#pragma once

#include "System.hpp"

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

// Runs a handler called from Qt; an exception it throws goes to
// TApplication::HandleException, by the handler below.
void Guarded(const std::function<void()>& handler);

// How Guarded reaches the application object, which lives above this file:
// the forms set this when they start the application. Called inside Guarded's
// catch block; false when there is no application object to take the
// exception, and Guarded then writes a line to stderr instead.
typedef bool (*EscapedExceptionHandler)();
void SetEscapedExceptionHandler(EscapedExceptionHandler handler);

}  // namespace VclLayer
