// Starting another program, as WinExec does for a Windows program, without a
// shell in between: a command is split into words by the shell's quoting
// rules (nothing is expanded), and the program starts detached from this
// process, in a session of its own, so that it outlives us and leaves no
// child to reap. Thread-safe; failures come back as false, nothing throws.
#pragma once

#include <string>
#include <vector>

namespace Win32Layer {

// The words of a command: blanks and TABs separate them; '...' keeps its text
// as it stands; "..." keeps its text except that a backslash before '"', '\',
// '$' or '`' stands for that character; outside quotes a backslash keeps the
// next character. Quoted and unquoted parts next to each other make one word
// ("" alone an empty one). False, words empty, when a quote is not closed.
bool SplitCommandLine(const std::string& command, std::vector<std::string>& words);

// Starts words[0] (looked up in PATH when it holds no '/') with words as its
// arguments, its standard input from /dev/null and no open file of ours
// beyond the standard output and error. True once the program runs; false
// when there is no word, the program is not found or is not executable, or
// the system refuses a process.
bool StartDetached(const std::vector<std::string>& words);

}  // namespace Win32Layer
