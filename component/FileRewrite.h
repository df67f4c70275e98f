// The rewrite of one changed file for ChangeFiles: the file is read once,
// each recorded match checked to stand where the search found it and
// replaced, into a temporary file; an optional backup is made beside it; the
// file is then replaced whole by one rename in its folder, the new one given
// its mode, owner, group, ACL and user.* attributes first, unless the file
// has become read-only meanwhile. Where the temporary file lies on the file
// system of the file it is moved beside it, else copied there. The file is
// reached by its name in the folder the search found it in, which comes
// open with the job; every other folder is opened once, and entries are
// named relative to their folders only, so that a folder others may write
// cannot turn a name into a link elsewhere between a check and a write, and
// a file is changed however long its path.
// Runs on the caller's thread; it owns every handle and file it makes and
// leaves none behind on any way out (an exception such as memory running
// out included). It knows only its job: failures come back as problem
// records, with the number of replacements put in place.
#pragma once

#include "RegularExpressionCustom.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace RegexComponent {

// The file whose replacements the file change is collecting.
struct MergeFileInformation {
  // One recorded replacement.
  struct GrepInformation {
    std::uint32_t Position = 0;  // offset of the match from the start of the file
    std::string Matched;         // must still stand at Position when the file is rewritten
    std::string Replacement;     // FormatString applied to the matched text alone
  };
  std::string FileName;  // empty while no file is being collected
  // The folder that holds it, the one the search found it in, open since
  // the file's first match (OpenListedFolder).
  Win32Layer::UniqueHandle Folder;
  std::vector<GrepInformation> Changes;
  void Clear() {
    FileName.clear();
    Folder.Close();
    Changes.clear();
  }
};

// What one ChangeFiles run keeps from one file's rewrite to the next.
struct FileRewriteRun {
  // The files this run wrote, by their identity (volume serial number and
  // file index of the new file): a file reached again in the run, through a
  // link or under another name, is left alone, silently.
  std::set<std::pair<std::uint32_t, std::uint64_t>> Written;
  // The backups this run made (the folder's identity and the backup's name
  // in it): a later file of the run whose backup would replace one of them
  // is left unchanged and reported.
  std::set<std::tuple<std::uint32_t, std::uint64_t, std::string>> Backups;
  void Clear() {
    Written.clear();
    Backups.clear();
  }
};

// One file's rewrite.
struct FileRewriteJob {
  const MergeFileInformation& File;  // the file as listed, its folder and its recorded replacements
  const std::string& SaveExtension;  // empty: no backup
  // An open temporary file for reading and writing and its name; no handle
  // (and a name for the report) when none can be made.
  std::function<HANDLE(std::string& name)> MakeTemporaryFile;
};

struct FileRewriteResult {
  std::int32_t Replaced = 0;  // the job's replacements, once the new file is in place
  std::vector<RegularExpressionCustom::FileChangeProblem> Problems;
};

// Appends a problem of the file change: its kind, the file concerned, the
// position and the matched text where they matter, and the system's error.
void AddChangeProblem(std::vector<RegularExpressionCustom::FileChangeProblem>& list, unsigned char kind,
                      const std::string& file, std::uint32_t position, DWORD error,
                      const std::string& matched = std::string());

// Rewrites the job's file with its replacements, remembering in run what the
// run's later files must know.
FileRewriteResult RewriteChangedFile(const FileRewriteJob& job, FileRewriteRun& run);

// file with the extension of its own name (the text from its last '.', not
// counting a leading one) replaced by extension; always in the file's folder.
std::string BackupFileName(const std::string& file, const std::string& extension);

// A handle of its own of the folder that holds the file the search lists at
// path, from the descriptor of it that the search holds open (folder), and
// named by the path's folder part; INVALID_HANDLE_VALUE with the last error
// set on failure. No path is walked: it works at any depth, and it is the
// very folder the search read.
HANDLE OpenListedFolder(int folder, const std::string& path);

// A file that ChangeFiles leaves alone: the owner may not write it, or its
// attributes cannot be read. The file the search lists at path is asked by
// its name (the path's last part) in folder, its OpenListedFolder; a
// symbolic link there counts as the file it leads to.
bool IsReadOnlyFile(HANDLE folder, const std::string& path);
// The same of an open file, asked itself, whatever its name leads to by now.
bool IsReadOnlyFile(HANDLE opened);

}  // namespace RegexComponent
