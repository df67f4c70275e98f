/*
 * Builds the about dialog in code: a bevelled panel carrying four text labels, and below it an OK
 * button that ends the modal showing with mrOk. No handlers are set.
 */
#include "about.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* Owner) : TForm(Owner) { CreateComponents(); }

// The window and its components as the form resource describes them.
void TAboutBox::CreateComponents() {
  Name = "AboutBox";
  SetCaption("Corvala :)");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(298);
  SetClientHeight(179);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);

  Panel1 = new TPanel(this);
  Panel1->Name = "Panel1";
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 8, 281, 129);
  Panel1->SetBevelInner(bvRaised);
  Panel1->SetBevelOuter(bvLowered);
  Panel1->SetTabOrder(0);

  OKButton = new TButton(this);
  OKButton->Name = "OKButton";
  OKButton->SetParent(this);
  OKButton->SetBounds(111, 146, 75, 25);
  OKButton->SetCaption("OK");
  OKButton->SetDefault(true);
  OKButton->SetModalResult(mrOk);
  OKButton->SetTabOrder(1);

  // The labels are children of Panel1, so their positions count from the panel's corner; the zero
  // width and height are left to the label's auto size.
  auto label = [this](TLabel*& field, const char* name, int top, const char* caption) {
    field = new TLabel(this);
    field->Name = name;
    field->SetParent(Panel1);
    field->SetBounds(16, top, 0, 0);
    field->SetCaption(caption);
  };
  label(Label1, "Label1", 16, "Ardel Corvala");
  label(Label2, "Label2", 40, "Version 1.0");
  label(Label3, "Label3", 64, "Tidies the HTML source of web pages.");
  label(Label4, "Label4", 96, "Bug reports: the project's issue tracker.");
}
