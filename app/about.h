// The about box: the program's name and a contact line, closed with OK.
// One instance, made by WinMain and owned by the application, shown
// modally by the main window; GUI thread only. It has no handlers and no
// failures of its own.
#pragma once

#include <Classes.hpp>
#include <Controls.hpp>
#include <StdCtrls.hpp>
#include <ExtCtrls.hpp>
#include <Forms.hpp>

class TAboutBox : public TForm {
public:  // the form's published components, in the form's order
  TPanel* Panel1;
  TButton* OKButton;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;

  explicit TAboutBox(TComponent* Owner);

private:
  void CreateComponents();
};

extern TAboutBox* AboutBox;
