// Persistent objects, owned components and string lists of the class library.
// TComponent: an owner destroys what it owns, in reverse order of insertion; a
// component destroyed first leaves its owner's list. TStrings holds 8-bit lines
// taken as bytes (NUL bytes included). Not synchronised.
#pragma once

#include "SysUtils.hpp"

#include <vector>

// The event type of most notifications: the object that raised it.
typedef Closure<void(TObject* Sender)> TNotifyEvent;

// Keys held down with a key or a shortcut.
enum TShiftStateMember { ssShift, ssAlt, ssCtrl };
typedef Set<TShiftStateMember, ssShift, ssCtrl> TShiftState;

class TPersistent : public TObject {
public:
  // Copies Source into this object. The inherited form asks Source to assign
  // itself (AssignTo), and that throws EConvertError "Cannot assign a X to a Y"
  // when no class in between knows the pair.
  virtual void Assign(TPersistent* Source);

protected:
  virtual void AssignTo(TPersistent* Dest);
};

class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  AnsiString Name;

  // Called once a form has set up all of its components, before its OnCreate.
  virtual void Loaded() {}
  // Destroys the owned components now, last owned first.
  void DestroyComponents();

private:
  void Remove(TComponent* component);
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Opening a file for reading failed: "Cannot open file %s".
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};
// Creating a file for writing failed: "Cannot create file %s".
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};
// An index outside the list: "List index out of bounds (%d)".
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

class TStrings : public TPersistent {
public:
  virtual int Count() const = 0;
  virtual AnsiString Get(int index) const = 0;
  virtual void Put(int index, const AnsiString& s) = 0;
  virtual int Add(const AnsiString& s) = 0;
  virtual void Insert(int index, const AnsiString& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Several line changes in a row: a view may wait for the last EndUpdate.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}

  void Append(const AnsiString& s) { Add(s); }
  // The same; a list that keeps its lines in one text may take over the
  // memory of s rather than copy a text of megabytes.
  void Append(AnsiString&& s) { AddTakingOver(std::move(s)); }
  AnsiString operator[](int index) const { return Get(index); }
  AnsiString Strings(int index) const { return Get(index); }

  // Every line followed by CR LF.
  virtual AnsiString GetText() const;
  // Replaces the lines: the text is cut at each CR LF pair, lone CR and lone
  // LF; a line end at the very end makes no empty last line.
  virtual void SetText(const AnsiString& text);
  AnsiString Text() const { return GetText(); }

  // Bytes taken as they are; no byte-order mark is read or written. Saving
  // writes every line followed by CR LF.
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;

  void Assign(TPersistent* Source) override;

protected:
  virtual int AddTakingOver(AnsiString&& s) { return Add(s); }
  virtual void SetTextTakingOver(AnsiString&& text) { SetText(text); }
};

class TStringList : public TStrings {
public:
  TStringList() = default;
  int Count() const override { return static_cast<int>(lines_.size()); }
  AnsiString Get(int index) const override;
  void Put(int index, const AnsiString& s) override;
  // While Sorted, a new line goes to its place in byte order, and a line
  // already present is not added again (its index is returned).
  int Add(const AnsiString& s) override;
  void Insert(int index, const AnsiString& s) override;
  void Delete(int index) override;
  void Clear() override { lines_.clear(); }
  void SetText(const AnsiString& text) override;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);

private:
  void Check(int index) const;
  std::vector<AnsiString> lines_;
  bool sorted_ = false;
};

// Splits text at CR LF, lone CR and lone LF (the rule of TStrings::SetText).
std::vector<AnsiString> SplitLines(const std::string& text);
