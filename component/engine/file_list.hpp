// The list of files that a wildcard selects, for the file operations. Built
// on the POSIX directory calls: any path the system allows is listed, names
// are the raw bytes, and nothing is sorted. An unreadable or missing
// directory lists nothing; nothing throws but memory exhaustion. However deep
// the tree, the listing takes a fixed amount of the thread's stack and keeps
// at most two folders open.
#pragma once

#include <string>
#include <vector>

namespace RegexEngine {

// Whether a file name matches the name part of a wildcard: the shell's
// wildcard rules, case-sensitive, where * and ? also match a leading dot and
// the mask *.* selects every name.
bool MaskMatches(const std::string& mask, const char* name);

// Appends the files (every entry that is not a directory) that the wildcard
// selects: its text up to the last '/' names the directory (none: ".", and
// the paths begin with "./"), the rest is the mask. With recurse, each
// sub-directory, depth first and in listing order, is listed before the
// files of its level; a symbolic link to a directory is neither descended
// into nor listed, so a run always ends; a link to anything else is listed
// as a file.
void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse);

}  // namespace RegexEngine
