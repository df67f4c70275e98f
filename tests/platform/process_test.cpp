/*
 * Tests two helpers of Win32Layer: SplitCommandLine, which breaks a command into words by shell
 * quoting rules and expands nothing, and StartDetached, which runs a word list as a program. The
 * StartedProgram fixture gives each test a fresh temporary folder. A started program writes its
 * report to a .tmp file and renames it, so AwaitFile, which waits for the final name, reads the
 * file whole. Checks with waitpid show that no child is left for this process to reap.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::vector<std::string> Words;

// Waits a few seconds for a file that a started program writes.
std::string AwaitFile(const std::string& path) {
  // Polls every 10 ms, at most 1000 times or about ten seconds, then reads what is there, which is
  // empty if the file never came.
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StartedProgram : public ::testing::Test {
protected:
  StartedProgram() {
    path = std::filesystem::temp_directory_path() / ("ardel-process-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~StartedProgram() override { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

}  // namespace

TEST(CommandLine, SplitsAtBlanksByTheShellsQuotingRules) {
  struct Case { const char* command; Words words; };
  // Blanks and tabs separate words, and quoted parts join their neighbours. Single quotes keep
  // every byte, while in double quotes a backslash escapes only a quote, a backslash or a dollar.
  // $, ~, globs and operators stay plain text, and a final backslash is kept.
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"edit", {"edit"}},
      {"  /usr/bin/edit   -n\t+1 ", {"/usr/bin/edit", "-n", "+1"}},
      {"\"/opt/My Editor/edit\" --new", {"/opt/My Editor/edit", "--new"}},
      {"'/opt/My Editor/edit'", {"/opt/My Editor/edit"}},
      {"/opt/My\\ Editor/edit", {"/opt/My Editor/edit"}},
      {"a\"b c\"'d e'f", {"ab cd ef"}},
      {"\"\" ''", {"", ""}},
      {"'a\\b\"c'", {"a\\b\"c"}},
      {"\"a\\\"b\\\\c\\$d\\e\"", {"a\"b\\c$d\\e"}},
      {"$HOME ~ *.htm `x` ;|&", {"$HOME", "~", "*.htm", "`x`", ";|&"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The vector starts non-empty to show that the call replaces its content.
    Words words{"stale"};
    EXPECT_TRUE(Win32Layer::SplitCommandLine(c.command, words));
    EXPECT_EQ(words, c.words);
  }
  // Unclosed quotes, including one whose closing quote is escaped, give false and an empty vector.
  for (const char* open : {"\"/opt/My Editor/edit", "edit 'page", "a \"b\\\""}) {
    SCOPED_TRACE(open);
    Words words{"stale"};
    EXPECT_FALSE(Win32Layer::SplitCommandLine(open, words));
    EXPECT_TRUE(words.empty());
  }
}

TEST_F(StartedProgram, AStartedProgramGetsItsWordsAsArgumentsAndRunsDetached) {
  // The program reports its arguments, its parent, its session and its
  // standard input; ours is kept away from it.
  const std::string script = File("report.sh");
  // The script prints each argument in brackets, then its parent id, its own id and the session id
  // from field 6 of /proc/$$/stat, and then what its standard input points to.
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=$1; shift\n"
                           "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out.tmp\"\n"
                           "echo >> \"$out.tmp\"\n"
                           "echo \"$PPID $$ $(cut -d' ' -f6 /proc/$$/stat)\" >> \"$out.tmp\"\n"
                           "readlink /proc/$$/fd/0 >> \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out\"\n";
  // The script must be executable, since it is started by its path.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string out = File("out");
  // The last word would create x if a shell ran over it, which the check of File("x") below rules
  // out.
  ASSERT_TRUE(Win32Layer::StartDetached({script, out, "a b", "", "$(touch x); *"}));
  // The middle process has been reaped already; nothing is left to us.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const std::string report = AwaitFile(out);
  std::istringstream lines(report);
  std::string arguments, ids, input;
  std::getline(lines, arguments);
  std::getline(lines, ids);
  std::getline(lines, input);
  EXPECT_EQ(arguments, "[a b][][$(touch x); *]");
  EXPECT_FALSE(std::filesystem::exists(File("x")));
  long parent = 0, self = 0, session = 0;
  std::istringstream(ids) >> parent >> self >> session;
  EXPECT_NE(parent, static_cast<long>(::getpid()));
  EXPECT_NE(self, 0);
  EXPECT_NE(session, static_cast<long>(::getsid(0)));  // a session of its own
  EXPECT_EQ(input, "/dev/null");
}

TEST_F(StartedProgram, ProgramsAreLookedUpInPath) {
  const std::string out = File("out");
  // sh has no slash, so it is found through PATH; $0 is the out path, the first word after the
  // script.
  ASSERT_TRUE(Win32Layer::StartDetached({"sh", "-c", "echo found > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out}));
  EXPECT_EQ(AwaitFile(out), "found\n");
}

TEST_F(StartedProgram, WhatCannotStartReportsFalse) {
  const std::string plain = File("plain.htm");
  std::ofstream(plain) << "<html>";
  // An empty list, an empty name, a missing file, a plain file, a folder and a name found nowhere
  // on PATH.
  const Words cases[] = {{}, {""}, {File("missing")}, {plain}, {path.string()}, {"ardel-no-such-program-here"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(words.empty() ? "(none)" : words[0]);
    EXPECT_FALSE(Win32Layer::StartDetached(words));
  }
  // Failed starts also leave no child to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}
