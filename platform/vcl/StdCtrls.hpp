// The standard controls: edit controls (the multi-line TMemo and the
// one-line TEdit), buttons, check boxes, labels and group boxes. Texts that
// the program reads or writes (an edit's text, a memo's lines) are 8-bit
// ANSI text; the widgets show them decoded and encode what the user types.
// GUI thread only; a memo's line index out of range throws EStringListError.
#pragma once

#include "Controls.hpp"
#include "LineStore.hpp"

#include <string>
#include <vector>

class QPlainTextEdit;
class QTimer;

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

class TMemo;

// A memo's lines. The 8-bit lines held here (a LineStore) are the text; the
// widget is a view of them. After a change the view shows the text again:
// at once for a text of up to a few hundred kilobytes, otherwise its
// beginning at once and the rest in slices while the event loop runs,
// read-only until it is complete, so that a large page never holds the
// window up. A hidden memo waits until it is shown, and BeginUpdate defers
// to the last EndUpdate. What the user types there is read back before the
// lines are next used; characters of a line that the widget would take for
// line ends (U+2028, U+2029, U+FDD0, U+FDD1, a lone CR or LF) are shown as
// U+FFFD marked with what they stand for, and come back as they were.
class TMemoStrings : public TStrings {
public:
  explicit TMemoStrings(TMemo* memo) : memo_(memo) {}

  int Count() const override;
  AnsiString Get(int index) const override;
  // A value holding line ends (CR LF, lone CR, lone LF) becomes several lines.
  void Put(int index, const AnsiString& s) override;
  // Adds the text and a line end at the end. As the platform's edit control,
  // only CR LF pairs in the text end lines (a lone CR or LF stays in its
  // line): "" adds an empty line and "a\r\n" adds "a" and an empty line.
  int Add(const AnsiString& s) override;
  // As Put, before line index (at Count, as Add).
  void Insert(int index, const AnsiString& s) override;
  void Delete(int index) override;
  void Clear() override;
  void BeginUpdate() override { ++updateCount_; }
  void EndUpdate() override;

  AnsiString GetText() const override;
  // CR LF, a lone CR and a lone LF each end a line; a line end at the very
  // end is kept as the text's last line end.
  void SetText(const AnsiString& text) override;

protected:
  int AddTakingOver(AnsiString&& s) override;
  void SetTextTakingOver(AnsiString&& text) override;

private:
  friend class TMemo;
  void Pull() const;
  void Changed();
  void Refresh();
  bool FillStep(std::size_t budget);
  void FillSlices();
  void FinishFill();
  void StopFill();
  void EndSlices();
  void Check(int index) const;
  TMemo* memo_;
  mutable VclLayer::LineStore store_;
  mutable bool edited_ = false;  // the user changed the widget's text
  bool stale_ = false;           // the widget does not show the lines yet
  bool refreshing_ = false;
  std::size_t shown_ = 0;  // while filling: the bytes of the text that the widget shows
  std::size_t sliceBytes_ = 0;  // while filling: the bytes that the next slice shows
  bool filling_ = false;  // the widget shows only the first shown_ bytes
  bool sliced_ = false;   // the rest comes in slices: the widget is read-only meanwhile
  bool grouped_ = false;  // the widget's paragraphs hold several lines each
  int updateCount_ = 0;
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
  friend class TMemoStrings;
  QPlainTextEdit* Editor() const;
  TMemoStrings lines_;
  QTimer* fillTimer_;  // a child of the editor: runs the slices of a large refresh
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
