// The rewrite of one changed file for ChangeFiles: the file is read once,
// each recorded match checked to stand where the search found it and
// replaced, into a temporary file; an optional backup is made beside it; the
// file is then replaced whole by one rename in its folder, the new one given
// its mode, owner, group, ACL and user.* attributes first, unless the file
// has become read-only meanwhile. Where the temporary file lies on the file
// system of the file it is moved beside it, else copied there. Every folder
// is opened once and its entries named relative to it, so that a folder
// others may write cannot turn a name into a link elsewhere between a check
// and a write.
// Runs on the caller's thread inside ChangeFiles; it owns every handle and
// file it makes and leaves none behind on any way out (an exception such as
// memory running out included). Failures are problem records of the record.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace RegexComponent {

struct RegularExpressionCustomPimpl;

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

// Rewrites the file collected in record.FileInformation with its recorded
// replacements: counts them into ChangeTotal once the file is in place,
// reports every failure in ChangeFilesErrors, remembers in ChangeRun what the
// run's later files must know, and leaves FileInformation empty.
void RewriteChangedFile(RegularExpressionCustomPimpl& record);

}  // namespace RegexComponent
