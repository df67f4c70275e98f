// The rewrite of one collected file: its pieces, its backup, what it keeps of
// the file, and every failure made to happen (for real where the system
// allows it as root, else through the file layer's hooks), with nothing lost.
#include "ComponentProbe.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace RegexComponentTest;
typedef RegularExpressionCustomPimpl::MergeFileInformation::GrepInformation Change;
typedef RC::FileChangeProblem Problem;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
mode_t Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The bytes the file holds once every change is made.
std::string Applied(const std::string& old, const std::vector<Change>& changes) {
  std::string out;
  std::size_t done = 0;
  for (const Change& c : changes) {
    out.append(old, done, c.Position - done);
    out += c.Replacement;
    done = c.Position + c.Matched.size();
  }
  return out + old.substr(done);
}

// Each "abc" of text becomes replacement.
std::vector<Change> EveryAbc(const std::string& text, const std::string& replacement) {
  std::vector<Change> changes;
  for (std::size_t at = text.find("abc"); at != std::string::npos; at = text.find("abc", at + 3))
    changes.push_back({static_cast<std::uint32_t>(at), "abc", replacement});
  return changes;
}

// A target folder and a fresh temporary folder (TMPDIR) for one rewrite,
// with the file layer's faults cleared and the file-size limit given back.
class Rewrite {
public:
  Rewrite() : target(folder / "page.htm"), backup(folder / "page.bak") {
    const char* old = std::getenv("TMPDIR");
    hadTmpdir = old != nullptr;
    if (old) oldTmpdir = old;
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    openBefore = Win32Layer::OpenFileObjects();
    getrlimit(RLIMIT_FSIZE, &limit);
  }
  ~Rewrite() {
    RestoreLimit();
    Win32Layer::ClearFileFaults();
    if (hadTmpdir) setenv("TMPDIR", oldTmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    chmod(backup.c_str(), 0644);
  }
  // Writes beyond bytes fail (EFBIG) instead of killing the process.
  void LimitFileSize(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lower = limit;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  void RestoreLimit() { setrlimit(RLIMIT_FSIZE, &limit); }
  void Collect(const std::vector<Change>& changes) {
    p.P().FileInformation.FileName = target;
    p.P().FileInformation.Changes = changes;
  }
  void Run() {
    p.P().WriteChangedFile();
    RestoreLimit();
  }
  // No temporary file in TMPDIR or beside the target, nothing open, nothing
  // collected any more.
  void ExpectNothingLeft(const std::set<std::string>& besideTarget) {
    EXPECT_TRUE(FolderEntries(temporary.Path()).empty()) << *FolderEntries(temporary.Path()).begin();
    EXPECT_EQ(FolderEntries(folder.Path()), besideTarget);
    EXPECT_EQ(Win32Layer::OpenFileObjects(), openBefore);
    EXPECT_TRUE(p.P().FileInformation.FileName.empty());
    EXPECT_TRUE(p.P().FileInformation.Changes.empty());
  }
  const std::vector<Problem>& Problems() { return p.P().ChangeFilesErrors; }

  TempDir folder;
  TempDir temporary;
  Probe p;
  std::string target, backup;

private:
  bool hadTmpdir = false;
  std::string oldTmpdir;
  std::size_t openBefore = 0;
  rlimit limit{};
};

TEST(FileRewrite, WritesEveryPieceInPlace) {
  struct Case {
    const char* name;
    std::string old;
    std::vector<Change> changes;
  };
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + " abc\n";
  const Case cases[] = {
      {"match at position 0", "abcdef", {{0, "abc", "X"}}},
      {"zero-length match inserts", "abcdef", {{3, "", "<>"}}},
      {"zero-length match at the end", "abc", {{3, "", "!"}}},
      {"longer and shorter replacements", "abc-abc-abc", {{0, "abc", "ABCDE"}, {4, "abc", ""}, {8, "abc", "y"}}},
      {"NUL bytes in the file and the match", std::string("a\0b\0c", 5), {{1, std::string("\0b", 2), "N"}}},
      {"match is the whole file", "abc", {{0, "abc", std::string(10000, 'z')}}},
      {"several MB with thousands of matches", big, EveryAbc(big, "[abc]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r;
    WriteBytes(r.target, c.old);
    r.Collect(c.changes);
    r.Run();
    EXPECT_EQ(ReadBytes(r.target), Applied(c.old, c.changes));
    EXPECT_EQ(r.p.P().ChangeTotal, static_cast<std::int32_t>(c.changes.size()));
    EXPECT_EQ(r.p.GetChangeFilesErrors(), nullptr);
    r.ExpectNothingLeft({"page.htm"});
  }
}

TEST(FileRewrite, NothingCollectedTouchesNothing) {
  Rewrite r;
  WriteBytes(r.target, "abc");
  r.p.SetSaveExtension("bak");
  r.Run();
  EXPECT_EQ(ReadBytes(r.target), "abc");
  EXPECT_EQ(r.p.P().ChangeTotal, 0);
  EXPECT_EQ(r.p.GetChangeFilesErrors(), nullptr);
  r.ExpectNothingLeft({"page.htm"});
}

TEST(FileRewrite, BackupHoldsTheOldBytesAndModeOwnerAndLinksAreKept) {
  Rewrite r;
  WriteBytes(r.target, "one abc two");
  ASSERT_EQ(chmod(r.target.c_str(), 0640), 0);
  WriteBytes(r.backup, "an older backup");
  const std::string other = r.folder / "other-link";
  ASSERT_EQ(link(r.target.c_str(), other.c_str()), 0);
  r.p.SetSaveExtension("bak");
  r.Collect({{4, "abc", "ABC"}});
  r.Run();
  EXPECT_EQ(ReadBytes(r.target), "one ABC two");
  EXPECT_EQ(ReadBytes(r.backup), "one abc two");
  EXPECT_EQ(Mode(r.target), 0640u);
  // As with sed -i, the file is replaced, so another hard link keeps the old bytes.
  EXPECT_EQ(ReadBytes(other), "one abc two");
  r.ExpectNothingLeft({"page.htm", "page.bak", "other-link"});
}

TEST(FileRewrite, SymbolicLinkStaysALinkToTheChangedFile) {
  Rewrite r;
  const std::string real = r.folder / "real.htm";
  WriteBytes(real, "abc");
  ASSERT_EQ(symlink("real.htm", r.target.c_str()), 0);
  r.Collect({{0, "abc", "xyz"}});
  r.Run();
  struct stat st;
  ASSERT_EQ(lstat(r.target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(real), "xyz");
  r.ExpectNothingLeft({"page.htm", "real.htm"});
}

// Every kind of failure, after which the target holds its old bytes or all of
// the new ones, the backup (where one was made) the old ones, and no
// temporary file is left anywhere.
TEST(FileRewrite, EveryFailureLosesNothing) {
  enum Named { Target, Temporary, Backup, NoName };
  enum BackupState { OldBytes, NoBackup, Untouched };
  struct Case {
    const char* name;
    void (*arrange)(Rewrite& r, std::string& old, std::vector<Change>& changes);
    unsigned char kind;
    Named fileName;
    std::uint32_t position;
    DWORD error;
    bool changed;
    BackupState backup;
    const char* matched;
  };
  const Case cases[] = {
      {"open fails (hook)",
       [](Rewrite&, std::string&, std::vector<Change>&) {
         Win32Layer::FailFileCall(Win32Layer::FileCall::CreateFile, ERROR_SHARING_VIOLATION, 0, "page.htm");
       },
       Problem::OpenFailed, Target, 0, ERROR_SHARING_VIOLATION, false, NoBackup, ""},
      {"target gone since the search",
       [](Rewrite& r, std::string&, std::vector<Change>&) { unlink(r.target.c_str()); },
       Problem::OpenFailed, Target, 0, ERROR_FILE_NOT_FOUND, false, NoBackup, ""},
      {"no source gives a temporary file",
       [](Rewrite& r, std::string&, std::vector<Change>&) {
         for (int i = 0; i < 3; ++i)
           Win32Layer::FailFileCall(Win32Layer::FileCall::CreateFile, ERROR_ACCESS_DENIED, 0,
                                    r.temporary.Path().c_str());
       },
       Problem::TempFileFailed, NoName, 0, ERROR_ACCESS_DENIED, false, NoBackup, ""},
      {"read fails (hook)",
       [](Rewrite&, std::string&, std::vector<Change>&) {
         Win32Layer::FailFileCall(Win32Layer::FileCall::ReadFile, ERROR_IO_DEVICE);
       },
       Problem::ReadFailed, Target, 0, ERROR_IO_DEVICE, false, NoBackup, ""},
      {"file shortened since the search",
       [](Rewrite& r, std::string& old, std::vector<Change>&) {
         old = old.substr(0, 5000);
         WriteBytes(r.target, old);
       },
       Problem::ReadFailed, Target, 5000, ERROR_SUCCESS, false, NoBackup, ""},
      {"write fails (hook)",
       [](Rewrite&, std::string&, std::vector<Change>&) {
         Win32Layer::FailFileCall(Win32Layer::FileCall::WriteFile, ERROR_DISK_FULL);
       },
       Problem::WriteFailed, Temporary, 0, ERROR_DISK_FULL, false, NoBackup, ""},
      {"temporary file reaches the size limit",
       [](Rewrite& r, std::string&, std::vector<Change>&) { r.LimitFileSize(65536); },
       Problem::WriteFailed, Temporary, 65536, ERROR_FILE_TOO_LARGE, false, NoBackup, ""},
      {"file edited since the search",
       [](Rewrite& r, std::string& old, std::vector<Change>& changes) {
         old[changes[3].Position] = 'X';
         WriteBytes(r.target, old);
       },
       Problem::ContentChanged, Target, 0 /* changes[3] */, 0, false, NoBackup, "abc"},
      {"read-only backup in the way",
       [](Rewrite& r, std::string&, std::vector<Change>&) {
         WriteBytes(r.backup, "kept");
         chmod(r.backup.c_str(), 0444);
       },
       Problem::BackupFailed, Backup, 0, ERROR_ACCESS_DENIED, false, Untouched, ""},
      {"backup reaches the size limit",
       [](Rewrite& r, std::string& old, std::vector<Change>& changes) {
         changes = {{0, old.substr(0, old.size() - 10), "short"}};
         r.LimitFileSize(65536);
       },
       Problem::BackupFailed, Backup, 0, ERROR_FILE_TOO_LARGE, false, NoBackup, ""},
      {"replacing the file fails",
       [](Rewrite&, std::string&, std::vector<Change>&) {
         Win32Layer::FailFileCall(Win32Layer::FileCall::MoveFile, ERROR_DISK_FULL, 0, "page.htm");
       },
       Problem::CopyBackFailed, Target, 0, ERROR_DISK_FULL, false, OldBytes, ""},
      {"no room for the copy beside the file (temporary folder elsewhere)",
       [](Rewrite& r, std::string&, std::vector<Change>&) {
         // The move beside fails as it would across file systems, and the
         // copy made instead finds the disk full.
         Win32Layer::FailFileCall(Win32Layer::FileCall::MoveFile, ERROR_NOT_SAME_DEVICE, 0, "/.tmp");
         Win32Layer::FailFileCall(Win32Layer::FileCall::CopyFile, ERROR_DISK_FULL, /* the backup's first */ 1,
                                  r.folder.Path().c_str());
       },
       Problem::CopyBackFailed, Target, 0, ERROR_DISK_FULL, false, OldBytes, ""},
      {"attributes cannot be given to the new file",
       [](Rewrite& r, std::string&, std::vector<Change>&) {
         Win32Layer::FailFileCall(Win32Layer::FileCall::SetFileAttributes, ERROR_ACCESS_DENIED, 0,
                                  r.temporary.Path().c_str());
       },
       Problem::AttributesFailed, Target, 0, ERROR_ACCESS_DENIED, true, OldBytes, ""},
      {"the file's attributes cannot be read for the new file",
       [](Rewrite&, std::string&, std::vector<Change>&) {
         // The backup reads them first.
         Win32Layer::FailFileCall(Win32Layer::FileCall::GetFileAttributes, ERROR_ACCESS_DENIED, 1, "page.htm");
       },
       Problem::AttributesFailed, Target, 0, ERROR_ACCESS_DENIED, true, OldBytes, ""},
  };
  std::string text;
  while (text.size() < 100000) text += "<p>abc</p>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r;
    std::string old = text;
    WriteBytes(r.target, old);
    std::vector<Change> changes = EveryAbc(old, "longer than abc");
    r.p.SetSaveExtension("bak");
    c.arrange(r, old, changes);
    const std::string written = Applied(text, changes);
    r.Collect(changes);
    r.Run();

    ASSERT_EQ(r.Problems().size(), 1u);
    const Problem& problem = r.Problems()[0];
    EXPECT_EQ(problem.Kind, c.kind);
    EXPECT_EQ(problem.ErrorCode, c.error);
    const std::uint32_t position = c.kind == Problem::ContentChanged ? changes[3].Position : c.position;
    EXPECT_EQ(problem.FilePosition, position);
    EXPECT_EQ(problem.MatchedText.str(), c.matched);
    switch (c.fileName) {
      case Target: EXPECT_EQ(problem.FileName.str(), r.target); break;
      case Backup: EXPECT_EQ(problem.FileName.str(), r.backup); break;
      case NoName: EXPECT_EQ(problem.FileName.str(), "NoName"); break;
      case Temporary:
        EXPECT_EQ(problem.FileName.str().rfind(r.temporary.Path() + "/", 0), 0u) << problem.FileName.str();
        EXPECT_FALSE(Exists(problem.FileName.str()));
        break;
    }
    if (Exists(r.target)) {
      EXPECT_EQ(ReadBytes(r.target), c.changed ? written : old);
    }
    EXPECT_EQ(r.p.P().ChangeTotal, c.changed ? static_cast<std::int32_t>(changes.size()) : 0);
    std::set<std::string> beside;
    if (Exists(r.target)) beside.insert("page.htm");
    switch (c.backup) {
      case OldBytes: EXPECT_EQ(ReadBytes(r.backup), old); break;
      case Untouched: EXPECT_EQ(ReadBytes(r.backup), "kept"); break;
      case NoBackup: EXPECT_FALSE(Exists(r.backup)); break;
    }
    if (Exists(r.backup)) beside.insert("page.bak");
    r.ExpectNothingLeft(beside);
  }
}

TEST(FileRewrite, ContentChangedReportsTheMatchedTextUpToItsNul) {
  Rewrite r;
  WriteBytes(r.target, std::string("xx\0yy", 5));
  r.Collect({{1, std::string("x\0q", 3), "R"}});
  r.Run();
  ASSERT_EQ(r.Problems().size(), 1u);
  EXPECT_EQ(r.Problems()[0].Kind, Problem::ContentChanged);
  EXPECT_EQ(r.Problems()[0].FilePosition, 1u);
  EXPECT_EQ(r.Problems()[0].MatchedText.str(), "x");
  EXPECT_EQ(ReadBytes(r.target), std::string("xx\0yy", 5));
}

TEST(FileRewrite, PositionThatCannotBeReadIsZero) {
  Rewrite r;
  WriteBytes(r.target, "abc");
  r.Collect({{10, "abc", "x"}});
  Win32Layer::FailFileCall(Win32Layer::FileCall::SetFilePointer, ERROR_INVALID_PARAMETER);
  r.Run();
  ASSERT_EQ(r.Problems().size(), 1u);
  EXPECT_EQ(r.Problems()[0].Kind, Problem::ReadFailed);
  EXPECT_EQ(r.Problems()[0].FilePosition, 0u);
  r.ExpectNothingLeft({"page.htm"});
}

// The sources in their order: the run time's two, then the system's; each
// file new, 0600, in the temporary folder.
TEST(FileRewrite, TemporaryFileComesFromTheFirstSourceThatGivesOne) {
  struct Case {
    int failing;
    const char* prefix;
    const char* suffix;
  };
  const Case cases[] = {{0, "tmp", ""}, {1, "Regex", ""}, {2, "Reg", ".tmp"}, {3, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    Rewrite r;
    for (int i = 0; i < c.failing; ++i)
      Win32Layer::FailFileCall(Win32Layer::FileCall::CreateFile, ERROR_ACCESS_DENIED, 0, r.temporary.Path().c_str());
    std::string name;
    const HANDLE file = r.p.P().CreateTemporaryFile(name);
    if (!c.prefix) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(name, "NoName");
      EXPECT_TRUE(FolderEntries(r.temporary.Path()).empty());
      continue;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(name.rfind(r.temporary.Path() + "/" + c.prefix, 0), 0u) << name;
    EXPECT_EQ(name.size() - name.rfind(c.suffix), std::strlen(c.suffix)) << name;
    EXPECT_EQ(Mode(name), 0600u);
    EXPECT_EQ(FolderEntries(r.temporary.Path()).size(), 1u);
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(file, "x", 1, &wrote, nullptr));
    CloseHandle(file);
    unlink(name.c_str());
  }
}

TEST(FileRewrite, TemporaryNamesCannotBeForeseen) {
  Rewrite r;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    const HANDLE file = r.p.P().CreateTemporaryFile(name);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    names.insert(name);
    unlink(name.c_str());
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST(FileRewrite, BackupLiesBesideTheFile) {
  struct Case {
    const char* file;
    const char* backup;
  };
  const Case cases[] = {
      {"/d/page.htm", "/d/page.bak"},      {"/d/readme", "/d/readme.bak"},
      {"/d.old/readme", "/d.old/readme.bak"}, {"/d/a.b.htm", "/d/a.b.bak"},
      {"/d/.profile", "/d/.profile.bak"},  {"page.htm", "page.bak"},
  };
  Probe p;
  p.SetSaveExtension("bak");
  for (const Case& c : cases) {
    p.P().FileInformation.FileName = c.file;
    EXPECT_EQ(p.P().BackupFileName(), c.backup) << c.file;
  }
}

TEST(FileRewrite, BackupFilesByTheirExtensionInAnyCase) {
  struct Case {
    const char* extension;
    const char* path;
    bool backup;
  };
  const Case cases[] = {
      {"bak", "/d/page.bak", true},  {"bak", "/d/page.BAK", true}, {"bak", "/d/page.Bak", true},
      {"bak", "/d/page.bak1", false}, {"bak", "/d.bak/page", false}, {"bak", "/d/page", false},
      {"", "/d/page.bak", false},    {"", "/d/page.", false},
  };
  for (const Case& c : cases) {
    Probe p;
    p.SetSaveExtension(c.extension);
    EXPECT_EQ(p.P().IsBackupFile(c.path), c.backup) << c.extension << " " << c.path;
  }
}

TEST(FileRewrite, ReadOnlyMeansTheOwnerMayNotWriteOrTheAttributesAreUnreadable) {
  TempDir dir;
  Probe p;
  const std::string file = dir / "f";
  WriteBytes(file, "x");
  EXPECT_FALSE(p.P().IsReadOnlyFile(file));
  chmod(file.c_str(), 0444);
  EXPECT_TRUE(p.P().IsReadOnlyFile(file));
  chmod(file.c_str(), 0644);
  EXPECT_TRUE(p.P().IsReadOnlyFile(dir / "missing"));
}

}  // namespace
