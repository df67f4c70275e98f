#include "app_fixture.h"
#include "locale_guards.h"

#include <windows.h>

#include <QTest>

#include <iconv.h>
#include <sys/stat.h>

#include <thread>

namespace {


// The test's own conversion of its UTF-8 texts, independent of the program's.
std::string Encode(const std::string& utf8, const char* page) {
  if (std::string(page) == "UTF-8") return utf8;
  iconv_t cd = iconv_open(page, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = &out[0];
  std::size_t oLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &oLeft), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - oLeft);
  return out;
}

const std::string TS = "<!-- 테이블의 시작 -->";
const std::string FS = "<!-- 폼의 시작 -->";
const std::string TE = "<!-- 테이블의 끝 -->";
const std::string FE = "<!-- 폼의 끝 -->";
const std::string N = "\r\n";

// The 28 control bytes other than TAB, LF and CR, in the order of the
// smallest page that holds them all with a NUL.
std::string ControlBytes() {
  std::string bytes;
  for (int c = 0x01; c <= 0x08; ++c) bytes += static_cast<char>(c);
  bytes += '\x0b';
  for (int c = 0x0e; c <= 0x1f; ++c) bytes += static_cast<char>(c);
  return bytes + '\x0c';
}
const std::string C = ControlBytes();
const std::string Nul(1, '\0');

class TidyCommand : public ProgramWindows {
protected:
  // Options as the settings file's lines; none at all: no file.
  void Options(const std::string& lines) {
    std::filesystem::remove(Settings());
    if (!lines.empty()) WriteBytes(Settings(), "[Coding]\r\n" + lines);
  }
  std::string Tidy(const std::string& page) {
    Ardel->Memo1->Lines()->SetText(page);
    Ardel->ToolCoding->Execute();
    return EditorText();
  }
};

}  // namespace

TEST_F(TidyCommand, RewritesPagesByteForByteUnderBothCodePages) {
  struct Case {
    const char* what;
    std::string options;
    std::string page;
    std::string tidied;
    bool again = true;  // a second run over the result gives the same text
  };
  const std::string nested = "<table><tr><td><table><tr><td>안</td></tr></table></td></tr></table>";
  const Case cases[] = {
      {"defaults, no settings file", "", "  <TABLE border=1><tr><td>한글</td></tr></TABLE>  \r\n",
       TS + N + "<table border=1><tr><td>한글</td></tr>" + N + "</table>" + N + TE + N},
      {"no comments", "Comment=0\r\n", "<TABLE border=1><tr><td>x</td></tr></TABLE>",
       "<table border=1><tr><td>x</td></tr>" + N + "</table>" + N},
      {"nested tables", "", nested,
       TS + N + "<table><tr><td>" + N + TS + N + "\t<table><tr><td>안</td></tr>" + N + "\t</table>" + N + TE + N +
           "</td></tr>" + N + "</table>" + N + TE + N},
      {"nested tables with rows", "Tr=1\r\n", nested,
       TS + N + "<table>" + N + "\t<tr><td>" + N + "\t" + TS + N + "\t\t<table>" + N + "\t\t\t<tr><td>안</td>" + N +
           "\t\t\t</tr>" + N + "\t\t</table>" + N + "\t" + TE + N + "\t</td>" + N + "\t</tr>" + N + "</table>" + N +
           TE + N},
      {"rows only", "Table=0\r\nTr=1\r\nComment=0\r\n", nested,
       "<table>" + N + "<tr><td>" + N + "<table>" + N + "\t<tr><td>안</td>" + N + "\t</tr>" + N + "</table></td>" +
           N + "</tr>" + N + "</table>" + N},
      {"nothing indented", "Table=0\r\nComment=0\r\n", nested,
       "<table><tr><td>" + N + "<table><tr><td>안</td></tr>" + N + "</table></td></tr>" + N + "</table>" + N},
      {"tag names in small letters", "Tr=1\r\n", "<TABLE Border=1><TR><TD>X</TD></TR></TABLE>",
       TS + N + "<table Border=1>" + N + "\t<tr><TD>X</TD>" + N + "\t</tr>" + N + "</table>" + N + TE + N},
      {"scripts at the first column and indented", "",
       "<script>\r\n   var a = 1;\r\n \t \r\n</script>\r\n   <p>x</p>   \r\n  <script>\r\n   var b;\r\n  </script>\r\n",
       "<script>" + N + "   var a = 1;" + N + "</script>" + N + "<p>x</p>" + N + "<script>" + N + "var b;" + N +
           "</script>" + N},
      {"tags inside a script", "", "<script>\r\n  var s = '<table>';\r\n</script>",
       "<script>" + N + "  var s = '" + N + TS + N + "<table>';" + N + "</script>" + N},
      {"Tag1", "Tag1=1\r\n",
       "  <p>before</p>\r\n   <b>x</b>  \r\n<table>\r\n   <tr><td>x</td></tr>\r\n</table>\r\n  <p>after</p>",
       "<p>before</p>" + N + "   <b>x</b>  " + N + TS + N + "<table>" + N + "<tr><td>x</td></tr>" + N + "</table>" + N +
           TE + N + "<p>after</p>" + N},
      {"Tag1 and an indented table tag", "Tag1=1\r\n", "  <p>a</p>\r\n  <table><tr><td>x</td></tr></table>",
       // The blanks before the tag stay as a line of their own, which the
       // next run drops.
       "<p>a</p>" + N + "  " + N + TS + N + "<table><tr><td>x</td></tr>" + N + "</table>" + N + TE + N, false},
      {"table end meets form start", "", "<table><tr><td>x</td></tr></table>\r\n<form action=a>\r\n</form>",
       TS + N + "<table><tr><td>x</td></tr>" + N + "</table>" + N + TE + N + N + FS + N + "<form action=a>" + N +
           "</form>" + N + FE + N},
      {"table end meets form start, no comments", "Comment=0\r\n",
       "<table><tr><td>x</td></tr></table>\r\n<form action=a>\r\n</form>",
       "<table><tr><td>x</td></tr>" + N + "</table>" + N + "<form action=a>" + N + "</form>" + N},
      {"more closing than opening tables", "Comment=0\r\n",
       "<table>\r\n</table>\r\n</table>\r\n<table>\r\n<table>\r\n<td>x</td>\r\n<table>\r\n<td>y</td>",
       "<table>" + N + "</table>" + N + "</table>" + N + "<table>" + N + "<table>" + N + "<td>x</td>" + N +
           "\t<table>" + N + "\t<td>y</td>" + N},
      {"empty editor", "", "", N},
      {"blank lines only", "", " \r\n\t\r\n\r\n", N},
      // The closing table tag with blanks, TABs or a line end before its
      // '>' is taken whole: no stray '>' after the end marker.
      {"closing tag with a blank", "", "<table><tr><td>x</td></tr></table >",
       TS + N + "<table><tr><td>x</td></tr>" + N + "</table>" + N + TE + N},
      {"closing tag across lines", "", "<table><tr><td>x</td></tr></TABLE\t\r\n  >",
       TS + N + "<table><tr><td>x</td></tr>" + N + "</table>" + N + TE + N},
      {"closing tag with a blank, no comments", "Comment=0\r\n", "<table><tr><td>x</td></tr></table \t>",
       "<table><tr><td>x</td></tr>" + N + "</table>" + N},
      // A NUL byte is a byte like another: the page is not cut there, a
      // line end does not keep it from a trim, and no pattern matches it.
      {"NUL bytes", "", std::string("<p>a\0b</p>\r\n<table><tr><td>\0</td></tr></table>\0\r\n", 47),
       "<p>a" + Nul + "b</p>" + N + TS + N + "<table><tr><td>" + Nul + "</td></tr>" + N + "</table>" + N + TE + N},
      // With every control byte beside the NULs, no byte is left that the
      // page lacks.
      {"NUL and every control byte", "", "'" + C + Nul + "/", "'" + C + Nul + "/" + N},
      {"NULs and every control byte among tables, forms and a script", "",
       "<html>" + Nul + "\r\n<script>\r\n  var s = '" + Nul + "';\r\n</script>\r\n<table>" + Nul + "<tr><td>" + C +
           Nul + "\x01" + Nul + Nul + "\x01</td></tr></table>\r\n<form action=" + Nul + "a>" + Nul + "</form>" + Nul,
       "<html>" + N + "<script>" + N + "  var s = '" + Nul + "';" + N + "</script>" + N + TS + N + "<table>" + Nul +
           "<tr><td>" + C + Nul + "\x01" + Nul + Nul + "\x01</td></tr>" + N + "</table>" + N + TE + N + N + FS + N +
           // The NUL before the closing form tag now ends a line, which the
           // next run trims.
           "<form action=" + Nul + "a>" + Nul + N + "</form>" + N + FE + N,
       false},
      // An earlier run's marker gives way to a line end, and the NUL and
      // the control byte after it go with the trim at the start.
      {"NULs after a marker at the start", "", TS + Nul + "\x01" + "x" + C + Nul + "\x01" + Nul + "y",
       "x" + C + Nul + "\x01" + Nul + "y" + N},
  };
  for (const char* page : {"UTF-8", "CP949"}) {
    PageGuard guard(page);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(page) + ": " + c.what);
      Options(c.options);
      const std::string tidied = Encode(c.tidied, page);
      EXPECT_EQ(Tidy(Encode(c.page, page)), tidied);
      if (!c.again) continue;
      Ardel->ToolCoding->Execute();
      EXPECT_EQ(EditorText(), tidied);
    }
  }
  EXPECT_TRUE(log.messages.empty());
}

// The page of a NUL and every control byte but TAB, LF and CR comes out as
// it does with any one of those bytes missing: as it is, with a line end.
TEST_F(TidyCommand, ANulPageIsTidiedWhateverControlBytesItHolds) {
  const std::string whole = "'" + C + Nul + "/";
  ASSERT_EQ(whole.size(), 31u);
  for (std::size_t missing = 0; missing <= C.size(); ++missing) {
    std::string page = whole;
    if (missing < C.size()) page.erase(1 + missing, 1);
    SCOPED_TRACE(missing < C.size() ? "without byte " + std::to_string(static_cast<int>(C[missing])) : "whole");
    EXPECT_EQ(Tidy(page), page + N);
  }
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(TidyCommand, TheMarkersAreTheCodePagesBytes) {
  PageGuard guard("CP949");
  EXPECT_EQ(Tidy("<form></form>"),
            "<!-- \xc6\xfb\xc0\xc7 \xbd\xc3\xc0\xdb -->\r\n<form>\r\n</form>\r\n<!-- \xc6\xfb\xc0\xc7 \xb3\xa1 -->\r\n");
}

TEST_F(TidyCommand, ReadsTheOptionsAtEveryRun) {
  const std::string page = "<table><tr><td>x</td></tr></table>";
  Options("Comment=0\r\n");
  EXPECT_EQ(Tidy(page), "<table><tr><td>x</td></tr>\r\n</table>\r\n");
  Options("Comment=1\r\n");
  EXPECT_EQ(Tidy(page), TS + N + "<table><tr><td>x</td></tr>" + N + "</table>" + N + TE + N);
  // The component keeps only what the last run set.
  EXPECT_EQ(Ardel->RegularExpression1->GetFormatString().str(), "\r\n");
  EXPECT_TRUE(Ardel->RegularExpression1->GetMergeCopy());
  EXPECT_FALSE(Ardel->RegularExpression1->GetMergeOnlyFirst());
}

TEST_F(TidyCommand, TheComponentStartsWithTheFormsSettings) {
  RegexComponent::RegularExpression* regex = Ardel->RegularExpression1;
  ASSERT_NE(regex, nullptr);
  EXPECT_EQ(regex->Name.str(), "RegularExpression1");
  EXPECT_EQ(regex->Owner(), Ardel);
  const std::pair<const char*, const char*> expected[] = {
      {"ContinueFiles", "True"},
      {"DirectoryRecursion", "False"},
      {"Expression", ""},
      {"ExpressionOptions",
       "[EscapeInCharacterSets, CharacterClasses, Intervals, BackReferences, NoLocaleSpecificCollation, Perl]"},
      {"FilesToMatch", ""},
      {"FormatString", ""},
      {"FormatType", "FormatTypePerl"},
      {"LocaleDll", ""},
      {"LocaleModel", "LocaleModelCpp"},
      {"MatchOptions", "[MatchDefault]"},
      {"MaximumSplits", "0"},
      {"MergeCopy", "False"},
      {"MergeOnlyFirst", "False"},
      {"SaveExtension", ""},
      {"SplitInputDelete", "False"},
      {"StringToMatch", ""},
  };
  const auto& properties = RegexComponent::RegularExpression::ClassInfo().Properties();
  ASSERT_EQ(properties.size(), std::size(expected));
  for (std::size_t i = 0; i < properties.size(); ++i) {
    SCOPED_TRACE(properties[i].Name);
    EXPECT_STREQ(properties[i].Name, expected[i].first);
    EXPECT_EQ(properties[i].Read(*regex).str(), expected[i].second);
  }
  for (const auto& event : RegexComponent::RegularExpression::ClassInfo().Events()) {
    SCOPED_TRACE(event.Name);
    std::visit([&](const auto& access) { EXPECT_FALSE((regex->*access.Get)().Assigned()); }, event.Access);
  }
}

namespace {

// The external program: the recorder, copied to a folder with a blank in its
// name, writes the arguments it gets (after the file it writes them to).
class SaveAndRun : public TidyCommand {
protected:
  void SetUp() override {
    TidyCommand::SetUp();
    std::filesystem::create_directories(folder.File("my tools"));
    recorder = folder.File("my tools/record args");
    std::filesystem::copy_file(ARDEL_RECORD_ARGUMENTS, recorder);
    ::chmod(recorder.c_str(), 0755);
    record = folder.File("recorded");
  }
  void UseProgram(const std::string& program) {
    Options("CheckProgram=1\r\nComment=0\r\nProgram=" + program + "\r\n");
  }
  void UseRecorder() { UseProgram("\"" + recorder + "\" '" + record + "'"); }
  // The arguments the recorder got; none at all when it did not run.
  std::optional<std::vector<std::string>> Recorded(int seconds = 10) {
    for (int i = 0; i < seconds * 100 && !std::filesystem::exists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(record)) return std::nullopt;
    std::vector<std::string> arguments;
    const std::string bytes = ReadBytes(record);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find('\0', at);
      arguments.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return arguments;
  }
  std::string recorder, record;
};

typedef std::vector<std::string> Arguments;

}  // namespace

TEST_F(SaveAndRun, SavesTheCurrentFileAndPassesItsNameAsOneArgument) {
  const std::string page = folder.File("a page; $(touch x) 'q' * & .htm");
  WriteBytes(page, "<table><tr><td>x</td></tr></table>");
  Open(page);
  UseRecorder();
  Ardel->ToolCoding->Execute();
  EXPECT_EQ(ReadBytes(page), "<table><tr><td>x</td></tr>\r\n</table>\r\n");
  EXPECT_EQ(Recorded(), Arguments{page});
  EXPECT_FALSE(std::filesystem::exists(folder.File("x")));
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SaveAndRun, WithoutAFileTheSaveAsDialogNamesIt) {
  const std::string page = folder.File("new page.htm");
  UseRecorder();
  Ardel->Memo1->Lines()->SetText("<form>");
  AnswerFileDialog(page);
  Ardel->ToolCoding->Execute();
  EXPECT_EQ(ReadBytes(page), "<form>\r\n");
  EXPECT_EQ(Panel(), page);
  EXPECT_EQ(Recorded(), Arguments{page});
}

TEST_F(SaveAndRun, ACancelledSaveAsStillStartsTheProgramWithoutAFile) {
  UseRecorder();
  Ardel->Memo1->Lines()->SetText("<form>");
  AnswerFileDialog("");
  Ardel->ToolCoding->Execute();
  EXPECT_EQ(Recorded(), Arguments{});
  EXPECT_EQ(EditorText(), "<form>\r\n");
  EXPECT_EQ(Panel(), "");
}

TEST_F(SaveAndRun, AProgramThatCannotStartIsNotReported) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "<form>");
  Open(page);
  for (const std::string program : {"/no/such/program --x", "\"unclosed", "", "  "}) {
    SCOPED_TRACE(program);
    UseProgram(program);
    Ardel->ToolCoding->Execute();
    EXPECT_EQ(ReadBytes(page), "<form>\r\n");
  }
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SaveAndRun, AFailedSaveStopsTheCommandBeforeTheProgram) {
  const std::string page = folder.File("gone/page.htm");
  std::filesystem::create_directories(folder.File("gone"));
  WriteBytes(page, "<form>");
  Open(page);
  std::filesystem::remove_all(folder.File("gone"));
  UseRecorder();
  Ardel->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Ardel->Widget()));
  Ardel->Memo1->SetFocus();
  QTest::keyClick(Editor(), Qt::Key_D, Qt::ControlModifier);  // as the user runs it: Ctrl+D
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], "Cannot create file " + page);
  EXPECT_EQ(EditorText(), "<form>\r\n");  // the editor holds the result all the same
  EXPECT_EQ(Recorded(1), std::nullopt);
}

TEST_F(SaveAndRun, WithoutCheckProgramNothingIsSavedOrStarted) {
  const std::string page = folder.File("page.htm");
  WriteBytes(page, "<form>");
  Open(page);
  Options("CheckProgram=0\r\nProgram=\"" + recorder + "\" '" + record + "'\r\n");
  Ardel->ToolCoding->Execute();
  EXPECT_EQ(EditorText(), FS + N + "<form>" + N);
  EXPECT_EQ(ReadBytes(page), "<form>");
  EXPECT_EQ(Recorded(1), std::nullopt);
}
