// The standard controls: edit controls (the multi-line TMemo and the
// one-line TEdit), buttons, check boxes, labels and group boxes. Texts that
// the program reads or writes (an edit's text, a memo's lines) are 8-bit
// ANSI text; the widgets show them decoded and encode what the user types.
// GUI thread only; a memo's line index out of range throws EStringListError.
#pragma once

#include "Controls.hpp"
#include "MemoStrings.hpp"

#include <string>
#include <vector>

class QPlainTextEdit;

// What the standard edit actions work on.
class TCustomEdit : public TWinControl {
public:
  explicit TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {}

  virtual AnsiString Text() const = 0;
  virtual void SetText(const AnsiString& value) = 0;
  // The length of Text, in its 8-bit characters (a memo counts its CR LF
  // line ends); cheap for large texts.
  virtual int GetTextLen() const = 0;
  // Selected characters (of the shown text).
  virtual int SelLength() const = 0;
  virtual bool CanUndo() const = 0;
  virtual void SelectAll() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void CutToClipboard() = 0;
  virtual void PasteFromClipboard() = 0;
  virtual void ClearSelection() = 0;
  virtual void Undo() = 0;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line plain-text editor.
class TMemo : public TCustomEdit {
public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;

  TStrings* Lines() { return &lines_; }
  void SetWordWrap(bool value);
  void SetScrollBars(TScrollStyle value);
  void SetVisible(bool value) override;

  AnsiString Text() const override { return lines_.GetText(); }
  void SetText(const AnsiString& value) override { lines_.SetText(value); }
  int GetTextLen() const override;
  int SelLength() const override;
  bool CanUndo() const override;
  void SelectAll() override;
  void CopyToClipboard() override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void ClearSelection() override;
  void Undo() override;

protected:
  void WidgetFontChanged() override;

private:
  QPlainTextEdit* Editor() const;
  TMemoStrings lines_;
};

// A one-line editor.
class TEdit : public TCustomEdit {
public:
  explicit TEdit(TComponent* AOwner);

  AnsiString Text() const override;
  void SetText(const AnsiString& value) override;
  int GetTextLen() const override;
  int SelLength() const override;
  bool CanUndo() const override;
  void SelectAll() override;
  void CopyToClipboard() override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void ClearSelection() override;
  void Undo() override;
};

class TButton : public TWinControl {
public:
  explicit TButton(TComponent* AOwner);

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);
  // The Enter key clicks the form's default button.
  bool Default() const { return default_; }
  void SetDefault(bool value);
  // A click sets the form's ModalResult to this (mrNone leaves it).
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  virtual void Click();

  TNotifyEvent OnClick;

private:
  WideString caption_;
  bool default_ = false;
  TModalResult modalResult_ = mrNone;
};

class TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent* AOwner);

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);
  bool Checked() const;
  void SetChecked(bool value);

private:
  WideString caption_;
};

// A text that does not take the focus; it sizes itself to its text.
class TLabel : public TControl {
public:
  explicit TLabel(TComponent* AOwner);

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);

private:
  void AutoSize();
  WideString caption_;
};

class TGroupBox : public TWinControl {
public:
  explicit TGroupBox(TComponent* AOwner);

  WideString Caption() const { return caption_; }
  void SetCaption(const WideString& value);

private:
  WideString caption_;
};
