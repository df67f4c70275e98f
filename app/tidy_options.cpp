/*
 * Reads and writes the six tidy options as keys of the Coding section in an INI file named after
 * the executable. The five flags go through one table of member pointers, so Read and Write visit
 * them in the same order. The program path follows as a string.
 */
#include "tidy_options.h"

#include <Forms.hpp>
#include <IniFiles.hpp>

namespace {

const char* const Section = "Coding";

struct BoolKey {
  const char* Name;
  bool TidyOptions::*Field;
  bool Default;
};
// In the order in which they are read and written.
const BoolKey BoolKeys[] = {
    {"Comment", &TidyOptions::Comment, true},     {"Table", &TidyOptions::Table, true},
    {"Tr", &TidyOptions::Tr, false},              {"Tag1", &TidyOptions::Tag1, false},
    {"CheckProgram", &TidyOptions::CheckProgram, false},
};
const char* const ProgramKey = "Program";
const char* const ProgramDefault = "";

}  // namespace

// The executable's path with its extension swapped, so tool.exe gives tool.INI in the same folder.
AnsiString SettingsFileName() { return ChangeFileExt(Application->ExeName(), ".INI"); }

TidyOptions TidyOptions::Read() {
  const TIniFile ini(SettingsFileName());
  TidyOptions options;
  // A key missing from the file takes its default from the table.
  for (const BoolKey& key : BoolKeys) options.*key.Field = ini.ReadBool(Section, key.Name, key.Default);
  options.Program = ini.ReadString(Section, ProgramKey, ProgramDefault);
  return options;
}

void TidyOptions::Write() const {
  TIniFile ini(SettingsFileName());
  for (const BoolKey& key : BoolKeys) ini.WriteBool(Section, key.Name, this->*key.Field);
  ini.WriteString(Section, ProgramKey, Program);
}
