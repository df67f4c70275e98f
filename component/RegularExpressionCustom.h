// The component's public class and the vocabulary its surface shares with the
// private record: enumerations, option sets, match reports, problem records
// and event types. Match reports are built for one handler call and do not
// outlive it.
#pragma once

#include <vcl.h>

#include <cstdint>
#include <vector>

namespace RegexComponent {

class RegularExpressionCustom;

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
    enum Kinds : unsigned char { OpenFailed, MappingFailed, ViewFailed };
    AnsiString FileName;
    unsigned char Kind = OpenFailed;
    std::uint32_t ErrorCode = 0;
  };

  // A failure of the file change.
  struct FileChangeProblem {
    enum Kinds : unsigned char {
      OpenFailed,
      TempFileFailed,
      ReadFailed,
      WriteFailed,
      ContentChanged,
      BackupFailed,
      CopyBackFailed,
      AttributesFailed
    };
    AnsiString FileName;  // the temporary file for kinds 1 and 3, the backup for 5
    unsigned char Kind = OpenFailed;
    std::uint32_t FilePosition = 0;
    AnsiString MatchedText;  // kind 4 only
    std::uint32_t ErrorCode = 0;
  };
};

}  // namespace RegexComponent
