// The class library's standard actions. The edit actions act on the focused
// edit control and are enabled only while they can act on it; the file
// actions close the main form or run a save dialog around their handlers.
// GUI thread only.
#pragma once

#include "ActnList.hpp"
#include "Dialogs.hpp"
#include "StdCtrls.hpp"

class TEditAction : public TAction {
public:
  explicit TEditAction(TComponent* AOwner) : TAction(AOwner) {}
  // The focused control, when it is an edit control.
  bool HandlesTarget(TObject* Target) override;

protected:
  static TCustomEdit* Edit(TObject* Target) { return static_cast<TCustomEdit*>(Target); }
};

// Enabled while text is selected.
class TEditCut : public TEditAction {
public:
  explicit TEditCut(TComponent* AOwner) : TEditAction(AOwner) {}
  void ExecuteTarget(TObject* Target) override { Edit(Target)->CutToClipboard(); }
  void UpdateTarget(TObject* Target) override { SetEnabled(Edit(Target)->SelLength() > 0); }
};

// Enabled while text is selected.
class TEditCopy : public TEditAction {
public:
  explicit TEditCopy(TComponent* AOwner) : TEditAction(AOwner) {}
  void ExecuteTarget(TObject* Target) override { Edit(Target)->CopyToClipboard(); }
  void UpdateTarget(TObject* Target) override { SetEnabled(Edit(Target)->SelLength() > 0); }
};

// Enabled while the clipboard holds text.
class TEditPaste : public TEditAction {
public:
  explicit TEditPaste(TComponent* AOwner);
  void ExecuteTarget(TObject* Target) override { Edit(Target)->PasteFromClipboard(); }
  void UpdateTarget(TObject* Target) override;
};

// Enabled while the control holds text.
class TEditSelectAll : public TEditAction {
public:
  explicit TEditSelectAll(TComponent* AOwner) : TEditAction(AOwner) {}
  void ExecuteTarget(TObject* Target) override { Edit(Target)->SelectAll(); }
  void UpdateTarget(TObject* Target) override { SetEnabled(Edit(Target)->GetTextLen() > 0); }
};

// Enabled while the control can undo.
class TEditUndo : public TEditAction {
public:
  explicit TEditUndo(TComponent* AOwner) : TEditAction(AOwner) {}
  void ExecuteTarget(TObject* Target) override { Edit(Target)->Undo(); }
  void UpdateTarget(TObject* Target) override { SetEnabled(Edit(Target)->CanUndo()); }
};

// Deletes the selection; enabled while text is selected.
class TEditDelete : public TEditAction {
public:
  explicit TEditDelete(TComponent* AOwner) : TEditAction(AOwner) {}
  void ExecuteTarget(TObject* Target) override { Edit(Target)->ClearSelection(); }
  void UpdateTarget(TObject* Target) override { SetEnabled(Edit(Target)->SelLength() > 0); }
};

// Closes the application's main form, which ends the program.
class TFileExit : public TAction {
public:
  explicit TFileExit(TComponent* AOwner) : TAction(AOwner) {}
  bool HandlesTarget(TObject*) override { return true; }
  void ExecuteTarget(TObject* Target) override;
};

// Runs its dialog: BeforeExecute first, then OnAccept when the user confirms
// a name or OnCancel when not. The action owns the dialog.
class TCommonDialogAction : public TAction {
public:
  explicit TCommonDialogAction(TComponent* AOwner) : TAction(AOwner) {}
  bool HandlesTarget(TObject*) override { return true; }
  void ExecuteTarget(TObject* Target) override;
  bool ExecuteResult() const { return executeResult_; }

  TNotifyEvent BeforeExecute;
  TNotifyEvent OnAccept;
  TNotifyEvent OnCancel;

protected:
  virtual TCommonDialog* CommonDialog() const = 0;

private:
  bool executeResult_ = false;
};

class TFileSaveAs : public TCommonDialogAction {
public:
  explicit TFileSaveAs(TComponent* AOwner);
  TSaveDialog* Dialog() const { return dialog_; }

protected:
  TCommonDialog* CommonDialog() const override { return dialog_; }

private:
  TSaveDialog* dialog_;
};
