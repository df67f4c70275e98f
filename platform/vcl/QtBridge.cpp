/*
 * Converts between the layer's strings and QString through WideString's UTF-16, with 8-bit text
 * passing through FromAnsi and ToAnsi, and file names through QFile's local 8-bit encoding.
 * Guarded runs a handler called from Qt and passes any exception to the handler set here.
 */
#include "QtBridge.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>

namespace VclLayer {

QString ToQString(const WideString& text) { return QString::fromStdU16String(text.str()); }

WideString FromQString(const QString& text) { return WideString(text.toStdU16String()); }

QString AnsiToQString(const AnsiString& text) { return ToQString(WideString::FromAnsi(text)); }

AnsiString QStringToAnsi(const QString& text) { return FromQString(text).ToAnsi(); }

QString FileNameToQString(const AnsiString& fileName) { return QFile::decodeName(QByteArray::fromStdString(fileName.str())); }

AnsiString QStringToFileName(const QString& fileName) { return AnsiString(QFile::encodeName(fileName).toStdString()); }

namespace {
// Null until the forms set it; every Guarded call reads it.
EscapedExceptionHandler escapedHandler = nullptr;
}  // namespace

void SetEscapedExceptionHandler(EscapedExceptionHandler handler) { escapedHandler = handler; }

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // The exception ends here either way: with no handler, or one that returns false, one line
    // goes to stderr and control returns to Qt.
    if (!escapedHandler || !escapedHandler()) std::fputs("unhandled exception in an event handler\n", stderr);
  }
}

}  // namespace VclLayer
