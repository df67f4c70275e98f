// The program's three windows, made as WinMain makes them, over a fresh
// folder that also holds the settings file (the executable's name is
// pointed there); exceptions of handlers are recorded, not shown.
#pragma once

#include "gui_support.h"

#include "about.h"
#include "option.h"
#include "regex.h"

#include <QPlainTextEdit>

class ProgramWindows : public ::testing::Test {
protected:
  void SetUp() override {
    TApplication::SetExeNameForTesting(folder.File("ardel").c_str());
    Application->CreateForm(Ardel);
    Application->CreateForm(AboutBox);
    Application->CreateForm(Form1);
    Ardel->Show();
  }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete Ardel;
    Ardel = nullptr;
    TApplication::SetExeNameForTesting("");
  }

  std::string Panel() const { return Ardel->StatusBar1->Panels()->Items(0)->Text().str(); }
  std::string EditorText() const { return Ardel->Memo1->Lines()->Text().str(); }
  QPlainTextEdit* Editor() const { return static_cast<QPlainTextEdit*>(Ardel->Memo1->Widget()); }
  std::string Settings() const { return folder.File("ardel.INI"); }

  // Through the open dialog, as the user does it.
  void Open(const std::string& path) {
    AnswerFileDialog(path);
    Ardel->FileOpen->Execute();
  }

  TempFolder folder;
  ExceptionLog log;
};
