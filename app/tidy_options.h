// The six options of the tidy command as the settings file keeps them: the
// section, the keys in the order they are written, and each key's default,
// in one place for the options window (which shows and writes them) and the
// tidy command (which reads them at every run). The file lies beside the
// executable with its base name and the extension ".INI". GUI thread; a
// write that fails raises EIniFileException, with the keys before it written.
#pragma once

#include <System.hpp>

struct TidyOptions {
  bool Comment;       // the merges write the marker comments
  bool Table;         // the indentation counts table nesting
  bool Tr;            // rows start lines and count in the indentation
  bool Tag1;          // lines are trimmed only from the first table tag on
  bool CheckProgram;  // after tidying, save and start Program on the file
  AnsiString Program;

  // The options the file holds; a missing file, section or key gives the
  // key's default. The file is read once and not held open afterwards.
  static TidyOptions Read();
  // Each key in its order, each reaching the file at once.
  void Write() const;
};

// Built anew at every use: the executable's path with ".INI" for its extension.
AnsiString SettingsFileName();
