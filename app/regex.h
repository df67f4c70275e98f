// The main window: a plain-text editor over the page being tidied, with its
// menu bar of actions, the open dialog, the status bar that names the file
// and the dropping of files. One instance, made by WinMain and owned by the
// application; GUI thread only. A file that cannot be loaded or saved raises
// the class library's exception, which the application object shows; so
// does a tidy command whose save fails (the program is then not started).
#pragma once

#include <Classes.hpp>
#include <Controls.hpp>
#include <StdCtrls.hpp>
#include <Forms.hpp>
#include <Dialogs.hpp>
#include <ComCtrls.hpp>
#include <ActnList.hpp>
#include <ActnMan.hpp>
#include <ActnMenus.hpp>
#include <StdActns.hpp>

#include <RegularExpression.h>

class TArdel : public TForm {
public:  // the form's published components, in the form's order
  TMemo* Memo1;
  TOpenDialog* OpenDialog1;
  RegexComponent::RegularExpression* RegularExpression1;  // does all pattern work of the tidy command
  TMemo* Memo2;  // hidden: splits the tidied text into lines
  TStatusBar* StatusBar1;
  TActionManager* ActionManager1;
  TAction* FileNew;
  TAction* FileOpen;
  TAction* FileSave;
  TFileSaveAs* FileSaveAs1;
  TAction* ToolCoding;
  TAction* HelpAbout;
  TEditCut* EditCut1;
  TEditCopy* EditCopy1;
  TEditPaste* EditPaste1;
  TEditSelectAll* EditSelectAll1;
  TEditUndo* EditUndo1;
  TEditDelete* EditDelete1;
  TAction* EditCopy2;
  TActionMainMenuBar* ActionMainMenuBar1;
  TAction* ToolOption;
  TFileExit* FileExit1;

  void FormCreate(TObject* Sender);
  void FileNewExecute(TObject* Sender);
  void FileOpenExecute(TObject* Sender);
  void FileSaveExecute(TObject* Sender);
  void FileSaveAs1BeforeExecute(TObject* Sender);
  void FileSaveAs1Accept(TObject* Sender);
  void HelpAboutExecute(TObject* Sender);
  void EditCopy2Execute(TObject* Sender);
  void ToolOptionExecute(TObject* Sender);
  void ToolCodingExecute(TObject* Sender);
  void OpenDialog1CanClose(TObject* Sender, bool& CanClose);

private:
  friend class TidyRun;  // the tidy command's steps (step 7 saves the page)
  // The full path of the file in the editor; empty when there is none.
  AnsiString CurrentFileName;
  void CreateComponents();
  void LoadFile(const AnsiString& FileName);

public:
  explicit TArdel(TComponent* Owner);
  ~TArdel() override;
  // WM_DROPFILES goes to WMDropFiles, the rest to the inherited dispatcher.
  void Dispatch(void* Message) override;
  // Loads the first dropped file; the others of the drop are ignored.
  virtual void WMDropFiles(TMessage& Message);
};

extern TArdel* Ardel;
