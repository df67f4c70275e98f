// The list of files that a wildcard selects, for the file operations, built
// in full before the first file is handed out, so that a file made during the
// run is never in it; on the POSIX directory calls: files at any depth below
// the wildcard's folder, their paths longer than the system's limit on one
// path too (each folder is reached from another one open, never by a path
// longer than that limit), names as their raw bytes, nothing sorted. Each
// file is handed out with its folder open, for it to be opened by its name
// without the kernel walking its path again. A missing or unreadable directory lists nothing;
// nothing throws but memory exhaustion and what the visitor throws. However
// deep the tree, little stack and at most two open folders.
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
  int folder;               // a descriptor of the folder that holds it; -1 when that folder cannot be found
                            // again (it was moved away, or another one stands at its path)
  const char* name;         // its name in that folder: the end of path
  bool last;                // the list's last file
};

// Lists the files (every entry that is not a directory) that the wildcard
// selects, then visits them in that order until visit returns false: its
// text up to the last '/' names the directory (none: ".", and the paths
// begin with "./"), the rest is the mask. With recurse, each sub-directory,
// depth first and in listing order, is listed before the files of its
// level; a symbolic link to a directory is neither descended into nor
// listed, so a run always ends; a link to anything else is listed as a
// file. A folder is opened when the visits reach its first file, and only
// where it still is the folder that was listed; one folder at a time stays
// open. Nothing made in the tree after the listing is visited.
void ListFiles(const char* wildcard, bool recurse, const std::function<bool(const ListedFile&)>& visit);

// Appends the paths that ListFiles would visit, in the same order, opening
// none of their folders.
void BuildFileList(std::vector<std::string>& list, const char* wildcard, bool recurse);

}  // namespace RegexEngine
