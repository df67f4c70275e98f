/*
 * Builds the options window in code and moves the tidy options between it and the settings file.
 * Four group boxes hold the four check boxes and the program's edit field. FormActivate fills
 * these controls from TidyOptions::Read each time the window becomes active. Button1Click copies
 * them into a TidyOptions, writes it and closes the window. The checked states given at creation
 * are therefore replaced before the user sees them.
 */
#include "option.h"

#include "tidy_options.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) { CreateComponents(); }

// The window and its components as the form resource describes them.
void TForm1::CreateComponents() {
  Name = "Form1";
  SetCaption("환경설정");
  SetBounds(244, 123, 401, 411);
  SetColor(clBtnFace);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  OnActivate = TNotifyEvent(this, &TForm1::FormActivate);

  // Only controls passed here get this font; the negative height is the character height in
  // pixels, as in the form's own font.
  auto korean = [](TControl* control) {
    control->Font()->SetName("돋움");
    control->Font()->SetHeight(-12);
  };
  auto group = [&](TGroupBox*& field, const char* name, int top, int height, const char* caption) {
    field = new TGroupBox(this);
    field->Name = name;
    field->SetParent(this);
    field->SetBounds(8, top, 377, height);
    field->SetCaption(caption);
    korean(field);
  };
  auto check = [&](TCheckBox*& field, TGroupBox* parent, const char* name, int left, int top, int width,
                   const char* caption, bool checked) {
    field = new TCheckBox(this);
    field->Name = name;
    field->SetParent(parent);
    // Every check box is 17 pixels high; the width passed decides how much of its caption has
    // room.
    field->SetBounds(left, top, width, 17);
    field->SetCaption(caption);
    field->SetChecked(checked);
    korean(field);
  };

  group(GroupBox1, "GroupBox1", 8, 49, "정리 설정");
  check(CheckComment, GroupBox1, "CheckComment", 16, 20, 345, "주석 붙이기", true);
  group(GroupBox2, "GroupBox2", 120, 73, "들여쓸 태그");
  check(CheckTable, GroupBox2, "CheckTable", 16, 20, 97, "<table>", true);
  check(CheckTr, GroupBox2, "CheckTr", 16, 44, 97, "<tr>", false);

  Button1 = new TButton(this);
  Button1->Name = "Button1";
  Button1->SetParent(this);
  Button1->SetBounds(163, 352, 75, 25);
  Button1->SetCaption("확인");
  Button1->OnClick = TNotifyEvent(this, &TForm1::Button1Click);

  group(GroupBox3, "GroupBox3", 64, 49, "정렬 방식");
  check(CheckTag1, GroupBox3, "CheckTag1", 16, 20, 345, "첫번째 테이블  태그 이후부터 정렬 시작", false);
  group(GroupBox4, "GroupBox4", 200, 137, "코딩 정리 후 프로그램 실행");

  Program = new TEdit(this);
  Program->Name = "Program";
  Program->SetParent(GroupBox4);
  Program->SetBounds(80, 48, 281, 21);
  Program->SetImeName("한국어 입력 시스템 (IME 2000)");
  check(CheckProgram, GroupBox4, "CheckProgram", 16, 20, 81, "사용함", false);

  auto label = [&](TLabel*& field, const char* name, int left, int top, const char* caption) {
    field = new TLabel(this);
    field->Name = name;
    field->SetParent(GroupBox4);
    field->SetBounds(left, top, 0, 0);
    field->SetCaption(caption);
  };
  label(Label1, "Label1", 16, 52, "프로그램");
  label(Label2, "Label2", 80, 78, "예: /usr/bin/gedit");
  label(Label3, "Label3", 104, 22, "!주의! 체크 시 코딩 정리 후 바로 저장됩니다");

  // The Tab key's order, which is not the order on screen.
  GroupBox1->SetTabOrder(0);
  GroupBox2->SetTabOrder(1);
  Button1->SetTabOrder(2);
  GroupBox3->SetTabOrder(3);
  GroupBox4->SetTabOrder(4);
  // Program and CheckProgram are numbered within GroupBox4, their parent, so their 0 and 1 do not
  // clash with the form-level numbers above.
  Program->SetTabOrder(0);
  CheckProgram->SetTabOrder(1);
}

// Every showing starts from what the file holds: changes not confirmed in
// an earlier showing are gone.
void TForm1::FormActivate(TObject*) {
  // The method works on the global Form1, the instance WinMain makes, rather than on this; with
  // one instance both are the same window.
  const TidyOptions options = TidyOptions::Read();
  Form1->CheckComment->SetChecked(options.Comment);
  Form1->CheckTable->SetChecked(options.Table);
  Form1->CheckTr->SetChecked(options.Tr);
  Form1->CheckTag1->SetChecked(options.Tag1);
  Form1->CheckProgram->SetChecked(options.CheckProgram);
  Form1->Program->SetText(options.Program);
}

// Each write reaches the file at once; when one fails, the keys before it
// stay written and the window stays open.
void TForm1::Button1Click(TObject*) {
  TidyOptions options;
  options.Comment = Form1->CheckComment->Checked();
  options.Table = Form1->CheckTable->Checked();
  options.Tr = Form1->CheckTr->Checked();
  options.Tag1 = Form1->CheckTag1->Checked();
  options.CheckProgram = Form1->CheckProgram->Checked();
  options.Program = Form1->Program->Text();
  options.Write();
  // Close ends the ShowModal begun in ToolOptionExecute, and it is reached only after Write has
  // returned.
  Form1->Close();
}
