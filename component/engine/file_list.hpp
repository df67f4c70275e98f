// The list of files that a wildcard selects, for the file operations. Built
// on the POSIX directory calls: any path the system allows is listed, names
// are the raw bytes, and nothing is sorted. The files are handed out one at
// a time while the listing holds their folder open, so that each is opened
// by its name in that folder, without the kernel walking its path again. An
// unreadable or missing directory lists nothing; nothing throws but memory
// exhaustion and what the caller's visitor throws. However deep the tree,
// the listing takes a fixed amount of the thread's stack and keeps at most
// two folders open.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace RegexEngine {

// Whether a file name matches the name part of a wildcard: the shell's
// wildcard rules, case-sensitive, where * and ? also match a leading dot and
// the mask *.* selects every name.
bool MaskMatches(const std::string& mask, const char* name);

// One listed file, valid during the visit.
struct ListedFile {
  const std::string& path;  // as reported: the wildcard's directory, '/', the names below it
  int folder;               // a descriptor of the folder that holds it; -1 when the listing could not get
                            // back to that folder (it was moved or removed meanwhile)
  const char* name;         // its name in that folder: the end of path
  bool maybe_last;          // no other file is sure to follow it
};

// Visits the files (every entry that is not a directory) that the wildcard
// selects, until visit returns false: its text up to the last '/' names the
// directory (none: ".", and the paths begin with "./"), the rest is the
// mask. With recurse, each sub-directory, depth first and in listing order,
// is listed before the files of its level; a symbolic link to a directory is
// neither descended into nor listed, so a run always ends; a link to
// anything else is listed as a file. A folder's entries are read when the
// listing reaches it: a file made during the run in a folder not yet reached
// is listed too, one made in a folder already read is not.
void ListFiles(const char* wildcard, bool recurse, const std::function<bool(const ListedFile&)>& visit);

// Appends the paths that ListFiles visits, in the same order.
void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse);

}  // namespace RegexEngine
