// The open and save dialogs. Execute runs the dialog modally and answers
// whether the user confirmed a name; FileName then holds it. The filter has
// the class library's form "text|masks|text|masks", masks separated by ';'.
// File names are the file system's 8-bit names. GUI thread only.
#pragma once

#include "Classes.hpp"

typedef Closure<void(TObject* Sender, bool& CanClose)> TCloseQueryEvent;

class TCommonDialog : public TComponent {
public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  virtual bool Execute() = 0;
};

class TOpenDialog : public TCommonDialog {
public:
  explicit TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

  // The open dialog takes names of files that do not exist, as the class
  // library's does by default.
  bool Execute() override;

  AnsiString FileName() const { return fileName_; }
  void SetFileName(const AnsiString& value) { fileName_ = value; }
  // Empty: the dialog starts in the working folder.
  AnsiString InitialDir() const { return initialDir_; }
  void SetInitialDir(const AnsiString& value) { initialDir_ = value; }
  // Added to a typed name that has no extension ("htm", without the dot).
  AnsiString DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const AnsiString& value) { defaultExt_ = value; }
  WideString Filter() const { return filter_; }
  void SetFilter(const WideString& value) { filter_ = value; }
  // 1-based, as the class library counts.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int value) { filterIndex_ = value; }

  // Called with the confirmed name in FileName; leaving CanClose true closes
  // the dialog, setting it false keeps it open. An exception it throws is
  // shown by the application object, and the dialog closes.
  TCloseQueryEvent OnCanClose;

protected:
  virtual bool Saving() const { return false; }

private:
  AnsiString fileName_;
  AnsiString initialDir_;
  AnsiString defaultExt_;
  WideString filter_;
  int filterIndex_ = 1;
};

// Replaces an existing file without asking, as the class library's does by
// default.
class TSaveDialog : public TOpenDialog {
public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

protected:
  bool Saving() const override { return true; }
};

namespace VclLayer {

// The filter's choices as Qt name filters: each text, then its masks in
// parentheses ("*.*" becomes "*", which also takes names without a dot).
std::vector<WideString> NameFilters(const WideString& filter);

}  // namespace VclLayer
