// The component: one expression, its settings and events, compiled lazily
// under one of three locale models, and the vocabulary its surface shares with
// the private record (enumerations, option sets, match reports, problem
// records, event types). The component owns its private record; one thread
// uses an instance at a time, separate instances may run on separate threads.
// Compile failures become a status code and a text per model; handlers'
// exceptions pass through. Match reports do not outlive the handler call.
#pragma once

#include <vcl.h>

#include <cstdint>
#include <locale>
#include <variant>
#include <vector>

namespace RegexComponent {

class RegularExpressionCustom;
struct RegularExpressionCustomPimpl;

// One sub-match handed to an event.
struct REMatch {
  AnsiString Text;  // empty when the group took no part
  // String operations: offset in StringToMatch plus one, 0 when the group took
  // no part. File operations: offset from the start of the file, 0xFFFFFFFF
  // when the group took no part.
  std::uint32_t Position = 0;
};

// Entry 0 the whole match, then the marked sub-expressions; string operations
// append the text before and the text after the match.
typedef std::vector<REMatch> REMatchInfo;

typedef Closure<void(RegularExpressionCustom* Sender, const REMatchInfo& Matches, std::uint32_t LineIndex,
                     std::uint32_t StartOfLine)>
    MatchingEvent;
typedef Closure<void(RegularExpressionCustom* Sender, const REMatchInfo& Matches, std::uint32_t LineIndex,
                     std::uint32_t StartOfLine, bool& bcontinue)>
    GreppingEvent;
typedef Closure<void(RegularExpressionCustom* Sender, AnsiString file, const REMatchInfo& Matches,
                     std::uint32_t LineIndex, bool& bcontinue)>
    FileGreppingEvent;
typedef Closure<void(RegularExpressionCustom* Sender, AnsiString file, bool& bcontinue)> FindFilesEvent;

class RegularExpressionCustom : public TComponent {
public:
  // Members 0-12 switch one feature of the syntax; 13-21 name a whole syntax.
  // The names are streamed by form resources: fixed letter for letter.
  enum Options : unsigned char {
    EscapeInCharacterSets,
    CharacterClasses,
    Intervals,
    LimitedOperations,
    NewlineAsAlternationOperator,
    QuestionmarkPlusNotOperators,
    BracesNotOperators,
    ParenthesesNotOperators,
    BackReferences,
    VerticalbarNotOperator,
    Literals,
    CaseInsensitive,
    NoLocaleSpecificCollation,
    Basic,
    Extended,
    Normal,
    Emacs,
    Awk,
    UGrep,
    Egrep,
    Sed,
    Perl
  };

  // MatchDefault excludes members 1 to 8; members 1-12 each map to one engine flag.
  enum Matches : unsigned char {
    MatchDefault,
    MatchNotBeginningOfLine,
    MatchNotEndOfLine,
    MatchNotBeginningOfBuffer,
    MatchNotEndOfBuffer,
    MatchNotBeginningOfWord,
    MatchNotEndOfWord,
    MatchNotDotNewline,
    MatchNotDotNullCharacter,
    MatchShortest,
    MatchNotNullString,
    MatchContinuous,
    MatchPartial
  };

  // The syntax of FormatString.
  enum FormatTypes : unsigned char { FormatTypeAll, FormatTypeSed, FormatTypePerl };

  // Which compiled expression, and so which engine traits, the operations use.
  enum LocaleModels : unsigned char {
    LocaleModelCpp,    // standard-library locale (ExpressionLocale) and its messages facet
    LocaleModelWin32,  // the user's national-language data and the locale DLL
    LocaleModelC       // the run-time library's character tests and collation
  };

  typedef Set<Options, EscapeInCharacterSets, Perl> OptionsSet;
  typedef Set<Matches, MatchDefault, MatchPartial> MatchesSet;

  // A file that a file grep or file find failed to read.
  struct FileSearchProblem {
    enum Kinds : unsigned char {
      OpenFailed,     // 0
      MappingFailed,  // 1
      ViewFailed      // 2
    };
    AnsiString FileName;
    unsigned char Kind = OpenFailed;
    std::uint32_t ErrorCode = 0;
  };

  // A failure of the file change.
  struct FileChangeProblem {
    enum Kinds : unsigned char {
      OpenFailed,        // 0
      TempFileFailed,    // 1
      ReadFailed,        // 2
      WriteFailed,       // 3
      ContentChanged,    // 4
      BackupFailed,      // 5
      CopyBackFailed,    // 6
      AttributesFailed   // 7
    };
    AnsiString FileName;  // the temporary file for TempFileFailed and WriteFailed, the backup for BackupFailed
    unsigned char Kind = OpenFailed;
    std::uint32_t FilePosition = 0;
    AnsiString MatchedText;  // ContentChanged only
    std::uint32_t ErrorCode = 0;
  };

  // The component's part is built with Owner, which destroys it with itself.
  explicit RegularExpressionCustom(TComponent* Owner);
  // Same owner, settings, handlers and locale DLL texts; nothing compiled.
  RegularExpressionCustom(const RegularExpressionCustom& source);
  ~RegularExpressionCustom() override;
  // Settings, handlers and locale DLL texts; every model becomes not compiled.
  RegularExpressionCustom& operator=(const RegularExpressionCustom& source);
  // The 16 published settings only.
  bool operator==(const RegularExpressionCustom& other) const;
  bool operator!=(const RegularExpressionCustom& other) const { return !(*this == other); }
  // From another component as operator= does; any other source (null too)
  // goes to the inherited Assign, which refuses it.
  void Assign(TPersistent* Source) override;

  // Accessors, in their slot order: getters, setters (both alphabetical), event
  // getters, event setters. Callers go through them so that a derived class
  // can override any of them.
  virtual bool GetContinueFiles() const;
  virtual bool GetDirectoryRecursion() const;
  virtual AnsiString GetExpression() const;
  virtual std::locale GetExpressionLocale() const;
  virtual AnsiString GetFilesToMatch() const;
  virtual AnsiString GetFormatString() const;
  virtual FormatTypes GetFormatType() const;
  virtual AnsiString GetLocaleDll() const;
  virtual LocaleModels GetLocaleModel() const;
  virtual MatchesSet GetMatches() const;
  virtual std::uint32_t GetMaximumSplits() const;
  virtual bool GetMergeCopy() const;
  virtual bool GetMergeOnlyFirst() const;
  virtual OptionsSet GetOptions() const;
  virtual AnsiString GetSaveExtension() const;
  virtual bool GetSplitInputDelete() const;
  virtual AnsiString GetStringToMatch() const;

  // Text setters keep the characters before the first NUL.
  virtual void SetContinueFiles(bool value);
  virtual void SetDirectoryRecursion(bool value);
  virtual void SetExpression(AnsiString value);  // a different text: all models not compiled
  virtual void SetExpressionLocale(const std::locale& value);  // LocaleModelCpp not compiled
  virtual void SetFilesToMatch(AnsiString value);
  virtual void SetFormatString(AnsiString value);
  virtual void SetFormatType(FormatTypes value);
  virtual void SetLocaleDll(AnsiString value);  // a different name: Cpp and Win32 not compiled
  virtual void SetLocaleModel(LocaleModels value);  // ignored while an engine run is busy
  virtual void SetMatches(MatchesSet value);  // keeps MatchDefault consistent
  virtual void SetMaximumSplits(std::uint32_t value);
  virtual void SetMergeCopy(bool value);
  virtual void SetMergeOnlyFirst(bool value);
  virtual void SetOptions(OptionsSet value);  // keeps the syntax consistent; may refuse
  virtual void SetSaveExtension(AnsiString value);
  virtual void SetSplitInputDelete(bool value);
  virtual void SetStringToMatch(AnsiString value);

  virtual FileGreppingEvent GetOnChangingFiles() const;
  virtual FindFilesEvent GetOnFindFiles() const;
  virtual GreppingEvent GetOnGrepping() const;
  virtual FileGreppingEvent GetOnGreppingFiles() const;
  virtual MatchingEvent GetOnMatching() const;
  virtual GreppingEvent GetOnMerging() const;
  virtual MatchingEvent GetOnSearching() const;

  virtual void SetOnChangingFiles(FileGreppingEvent value);
  virtual void SetOnFindFiles(FindFilesEvent value);
  virtual void SetOnGrepping(GreppingEvent value);
  virtual void SetOnGreppingFiles(FileGreppingEvent value);
  virtual void SetOnMatching(MatchingEvent value);
  virtual void SetOnMerging(GreppingEvent value);
  virtual void SetOnSearching(MatchingEvent value);

  // Compiles Expression for the current model unless that model holds the
  // result already. 0 compiled, 1 empty Expression, 2-14 and 16-17 the
  // engine's codes, 18 too big, 19 unknown engine error, 20 locale DLL failure.
  unsigned char ParseExpression();
  // The error text of the current model; empty after a success.
  AnsiString GetExpressionError() const;
  // Marked sub-expressions of the current model: -1 when it holds an error,
  // 0 when not compiled. The non-constant form compiles first when needed.
  std::int32_t NumberOfSubexpressions() const;
  std::int32_t NumberOfSubexpressions();

  // String operations over StringToMatch. A handler may change any setting
  // and start operations on this component: a running grep or merge goes on
  // over the text and the compiled expression it started with, an operation
  // started from a handler reports and formats its own match, and Busy and
  // the reported match are given back when it returns or throws.
  bool Match();     // a match that begins at the first character
  bool MatchAll();  // the whole text matches
  bool Search();    // a match anywhere
  std::uint32_t Grep();  // number of matches; OnGrepping may stop the run
  void Format(AnsiString& result) const;  // FormatString for the match being reported
  void Merge(AnsiString& result);         // search and replace through StringToMatch
  std::uint32_t Split(TStringList& list);  // pieces added to the list

  // File operations over FilesToMatch.
  std::uint32_t GrepFiles();  // matches reported over all files
  std::uint32_t FindFiles();  // files that hold a match
  std::int32_t ChangeFiles();  // replacements written into files

  // Problems of the last run; null when it recorded none. The lists belong to
  // the component and are refilled by the next run.
  const std::vector<FileChangeProblem>* GetChangeFilesErrors() const;
  const std::vector<FileSearchProblem>* GetFindFilesErrors() const;
  const std::vector<FileSearchProblem>* GetGrepFilesErrors() const;

protected:
  RegularExpressionCustomPimpl* pimpl;

private:
  // The engine's file callbacks find the component on the thread's stack and
  // reach its record through the record's own class.
  friend struct RegularExpressionCustomPimpl;
};

// Published type information of the published forms, for a form loader and
// writer: values travel as form text (True/False, decimal numbers, the text
// itself, enumeration member names, sets as "[A, B]"). A declared default of
// null means none: the writer always stores such a property.
struct PublishedProperty {
  const char* Name;
  const char* Type;
  const char* Default;
  AnsiString (*Read)(const RegularExpressionCustom& component);
  // Through the property's setter; EConvertError for a text that names no value.
  void (*Write)(RegularExpressionCustom& component, const AnsiString& value);
};

// Events are bound to handlers, not read from text: each entry reads and
// writes the method pointer through the component's accessors.
template <class Event>
struct EventAccessors {
  Event (RegularExpressionCustom::*Get)() const;
  void (RegularExpressionCustom::*Set)(Event);
};
struct PublishedEvent {
  const char* Name;
  const char* Type;  // MatchingEvent, GreppingEvent, FileGreppingEvent or FindFilesEvent
  std::variant<EventAccessors<MatchingEvent>, EventAccessors<GreppingEvent>, EventAccessors<FileGreppingEvent>,
               EventAccessors<FindFilesEvent>>
      Access;
};

// A class reference: what a form loader needs to make and fill an instance.
struct PublishedClass {
  const char* Name;
  RegularExpressionCustom* (*Create)(TComponent* Owner);  // the virtual constructor
  const std::vector<PublishedProperty>& (*Properties)();  // in published order
  const std::vector<PublishedEvent>& (*Events)();
};

namespace Detail {
// The description of each setting and event, for the published forms to
// list; null for a name that is none of them.
const PublishedProperty* PropertyInfo(const char* name);
const PublishedEvent* EventInfo(const char* name);
}  // namespace Detail

// Counted start-up and shut-down of the units RegularExpressionCustom (the
// two compile locks) and RegularExpressionCustomPimpl (the default texts and
// the last catalogue names): the first start-up builds, the balancing
// shut-down destroys.
void RegularExpressionCustomInitialize();
void RegularExpressionCustomFinalize();
void RegularExpressionCustomPimplInitialize();
void RegularExpressionCustomPimplFinalize();

namespace Detail {
// Runs both start-ups before the first use in any file that includes this
// header, and the shut-downs after the last.
struct RegularExpressionCustomUnit {
  RegularExpressionCustomUnit() {
    RegularExpressionCustomInitialize();
    RegularExpressionCustomPimplInitialize();
  }
  ~RegularExpressionCustomUnit() {
    RegularExpressionCustomPimplFinalize();
    RegularExpressionCustomFinalize();
  }
};
static RegularExpressionCustomUnit regularExpressionCustomUnit;
}  // namespace Detail

}  // namespace RegexComponent
