// The lines of the multi-line edit control: TMemo (StdCtrls.hpp) holds them
// and hands them its widget. GUI thread only; a line index out of range
// throws EStringListError.
#pragma once

#include "Controls.hpp"
#include "LineStore.hpp"

#include <cstddef>

class QPlainTextEdit;
class QTimer;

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
  // memo: the control whose widget, a QPlainTextEdit, shows the lines.
  explicit TMemoStrings(TControl* memo) : memo_(memo) {}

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
  QPlainTextEdit* Editor() const;
  void Pull() const;
  void Changed();
  void Refresh();
  bool FillStep(std::size_t budget);
  void FillSlices();
  void FinishFill();
  void StopFill();
  void EndSlices();
  void Check(int index) const;
  TControl* memo_;
  QTimer* fillTimer_ = nullptr;  // set by the memo, a child of its editor: runs the slices of a large refresh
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
