// The options window: the six options of the tidy command, read from the
// settings file each time the window is shown and written back when the
// user confirms. One instance, made by WinMain and owned by the
// application; GUI thread only. A failed write raises EIniFileException
// ("Unable to write to %s"), which the application object shows.
#pragma once

#include <Classes.hpp>
#include <Controls.hpp>
#include <StdCtrls.hpp>
#include <Forms.hpp>

class TForm1 : public TForm {
public:  // the form's published components, in the form's order
  TGroupBox* GroupBox1;
  TCheckBox* CheckComment;
  TGroupBox* GroupBox2;
  TCheckBox* CheckTable;
  TCheckBox* CheckTr;
  TButton* Button1;
  TGroupBox* GroupBox3;
  TCheckBox* CheckTag1;
  TGroupBox* GroupBox4;
  TEdit* Program;
  TCheckBox* CheckProgram;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;

  void FormActivate(TObject* Sender);
  void Button1Click(TObject* Sender);

  explicit TForm1(TComponent* Owner);

private:
  void CreateComponents();
};

extern TForm1* Form1;
