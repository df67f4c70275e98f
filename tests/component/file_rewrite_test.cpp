// The rewrite of one collected file: its pieces, its backup, what it keeps of
// the file, and every failure made to happen (for real where the system
// allows it as root, else through the file layer's hooks), with nothing lost.
#include "ComponentProbe.h"

#include <windows.h>
#include "FileHooks.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace RegexComponentTest;
typedef MergeFileInformation::GrepInformation Change;
typedef RC::FileChangeProblem Problem;

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
mode_t Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// An extended attribute's value, "<none>" where there is none.
std::string Attribute(const std::string& path, const char* name) {
  char value[1024];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

// A POSIX ACL as the system keeps it in system.posix_acl_access (and
// _default): a version word, then one entry of tag, permission bits and id
// per line of getfacl's listing, in the order the system sorts them.
struct AclEntry {
  std::uint16_t tag, permissions;
  std::uint32_t id;
};
const std::uint16_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20;
const std::uint32_t NoId = 0xFFFFFFFFu;
std::string AclBytes(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return bytes;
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
// each made under the folder given (else the system's temporary folder),
// with the file layer's faults cleared and the file-size limit given back.
class Rewrite {
public:
  explicit Rewrite(const std::string& folderParent = std::string(), const std::string& temporaryParent = std::string())
      : folder(folderParent), temporary(temporaryParent), target(folder / "page.htm"), backup(folder / "page.bak") {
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
  // As ChangeFiles collects the target at its first match, its folder taken
  // then.
  void Collect(const std::vector<Change>& changes) {
    p.P().File.FileInformation.FileName = target;
    p.P().File.FileInformation.Folder = Win32Layer::UniqueHandle(Win32Layer::OpenFolder(folder.Path().c_str()));
    p.P().File.FileInformation.Changes = changes;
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
    EXPECT_TRUE(p.P().File.FileInformation.FileName.empty());
    EXPECT_TRUE(p.P().File.FileInformation.Changes.empty());
  }
  const std::vector<Problem>& Problems() { return p.P().File.ChangeFilesErrors; }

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
    EXPECT_EQ(r.p.P().File.ChangeTotal, static_cast<std::int32_t>(c.changes.size()));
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
  EXPECT_EQ(r.p.P().File.ChangeTotal, 0);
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
    EXPECT_EQ(r.p.P().File.ChangeTotal, c.changed ? static_cast<std::int32_t>(changes.size()) : 0);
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
    const HANDLE file = CreateTemporaryFile(name);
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
    const HANDLE file = CreateTemporaryFile(name);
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
  for (const Case& c : cases) EXPECT_EQ(BackupFileName(c.file, "bak"), c.backup) << c.file;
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
  const std::string file = dir / "f";
  WriteBytes(file, "x");
  const int descriptor = open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  Win32Layer::UniqueHandle folder(OpenListedFolder(descriptor, file));
  close(descriptor);  // the folder handle has a descriptor of its own
  ASSERT_TRUE(folder.Valid());
  EXPECT_FALSE(IsReadOnlyFile(folder.Get(), file));
  chmod(file.c_str(), 0444);
  EXPECT_TRUE(IsReadOnlyFile(folder.Get(), file));
  // A link counts as the file it leads to.
  ASSERT_EQ(symlink("f", (dir / "link").c_str()), 0);
  EXPECT_TRUE(IsReadOnlyFile(folder.Get(), dir / "link"));
  chmod(file.c_str(), 0644);
  EXPECT_FALSE(IsReadOnlyFile(folder.Get(), dir / "link"));
  EXPECT_TRUE(IsReadOnlyFile(folder.Get(), dir / "missing"));
  Win32Layer::FailFileCall(Win32Layer::FileCall::GetFileAttributes, ERROR_ACCESS_DENIED, 0, "/f");
  EXPECT_TRUE(IsReadOnlyFile(folder.Get(), file));
  EXPECT_FALSE(IsReadOnlyFile(folder.Get(), file));

  // An open file is asked itself, whatever its name holds by now.
  Win32Layer::UniqueHandle opened(
      CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(opened.Valid());
  chmod(file.c_str(), 0444);
  WriteBytes(dir / "other", "y");
  ASSERT_EQ(rename((dir / "other").c_str(), file.c_str()), 0);
  EXPECT_FALSE(IsReadOnlyFile(folder.Get(), file));
  EXPECT_TRUE(IsReadOnlyFile(opened.Get()));
}

// A file whose write bits are taken away after the search asked, up to the
// last moment before the rename, is left as it is: the copy back is refused
// as a copy over a read-only file is.
TEST(FileRewrite, AFileMadeReadOnlySinceItsCheckIsLeftUnchanged) {
  struct Case {
    const char* name;
    unsigned earlierLooks;  // at the file itself, before the moment
    const char* extension;
  };
  const Case cases[] = {{"as the rewrite opens it", 0, ""},
                        {"just before the rename", 1, ""},
                        {"just before the rename, after the backup", 1, "bak"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r;
    WriteBytes(r.target, "abc: the page");
    r.p.SetSaveExtension(c.extension);
    Win32Layer::BeforeFileCall(
        Win32Layer::FileCall::GetFileInformation, [&] { ASSERT_EQ(chmod(r.target.c_str(), 0444), 0); }, "page.htm",
        c.earlierLooks);
    r.Collect({{0, "abc", "XYZ"}});
    r.Run();
    ASSERT_EQ(r.Problems().size(), 1u);
    EXPECT_EQ(r.Problems()[0].Kind, Problem::CopyBackFailed);
    EXPECT_EQ(r.Problems()[0].FileName.str(), r.target);
    EXPECT_EQ(r.Problems()[0].ErrorCode, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(r.p.P().File.ChangeTotal, 0);
    EXPECT_EQ(ReadBytes(r.target), "abc: the page");
    EXPECT_EQ(Mode(r.target), 0444u);
    if (*c.extension) {
      EXPECT_EQ(ReadBytes(r.backup), "abc: the page");
      r.ExpectNothingLeft({"page.htm", "page.bak"});
    } else {
      r.ExpectNothingLeft({"page.htm"});
    }
  }
}

// A link that someone who may write the folder plants at the backup name is
// replaced by the backup: the file it points to keeps its bytes, and a
// dangling one creates nothing where it points.
TEST(FileRewrite, ALinkAtTheBackupNameIsReplacedNotWrittenThrough) {
  struct Case {
    const char* name;
    bool victimExists;
  };
  const Case cases[] = {{"a link to a file", true}, {"a dangling link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir elsewhere;  // before the rewrite's TMPDIR is set
    Rewrite r;
    const std::string victim = elsewhere / "victim";
    if (c.victimExists) {
      WriteBytes(victim, "the victim's bytes");
      ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }
    ASSERT_EQ(symlink(victim.c_str(), r.backup.c_str()), 0);
    WriteBytes(r.target, "one abc two");
    r.p.SetSaveExtension("bak");
    r.Collect({{4, "abc", "ABC"}});
    r.Run();
    EXPECT_EQ(r.p.GetChangeFilesErrors(), nullptr);
    EXPECT_EQ(ReadBytes(r.target), "one ABC two");
    EXPECT_FALSE(IsLink(r.backup));
    EXPECT_EQ(ReadBytes(r.backup), "one abc two");
    if (c.victimExists) {
      EXPECT_EQ(ReadBytes(victim), "the victim's bytes");
      EXPECT_EQ(Mode(victim), 0600u);
    }
    EXPECT_EQ(FolderEntries(elsewhere.Path()), (c.victimExists ? std::set<std::string>{"victim"} : std::set<std::string>{}));
    r.ExpectNothingLeft({"page.htm", "page.bak"});
  }
}

// Someone who may write the folder renames a link to a file they may not
// write over the page after it was opened and checked: early, while the new
// content is written, and at the last moment, just before the rename. The
// name is left as they made it, the file it points to keeps its bytes, and
// the page is reported as changed since the search.
TEST(FileRewrite, AFileSwappedAfterItsCheckIsLeftAlone) {
  struct Case {
    const char* name;
    Win32Layer::FileCall call;
    bool onTheTemporaryFile;  // the call's path: the temporary file's, else the page's
  };
  const Case cases[] = {{"while the new content is written", Win32Layer::FileCall::CreateFile, true},
                        {"just before the rename", Win32Layer::FileCall::MoveFile, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir elsewhere;  // before the rewrite's TMPDIR is set
    Rewrite r;
    const std::string victim = elsewhere / "victim";
    WriteBytes(victim, "abc: the victim's bytes");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    WriteBytes(r.target, "abc: the page");
    const std::string planted = r.folder / "planted";
    Win32Layer::BeforeFileCall(
        c.call,
        [&] {
          ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
          ASSERT_EQ(rename(planted.c_str(), r.target.c_str()), 0);
        },
        c.onTheTemporaryFile ? r.temporary.Path().c_str() : "page.htm");
    r.Collect({{0, "abc", "XYZ"}});
    r.Run();
    ASSERT_EQ(r.Problems().size(), 1u);
    EXPECT_EQ(r.Problems()[0].Kind, Problem::ContentChanged);
    EXPECT_EQ(r.Problems()[0].FileName.str(), r.target);
    EXPECT_EQ(r.Problems()[0].FilePosition, 0u);
    EXPECT_EQ(r.Problems()[0].MatchedText.str(), "abc");
    EXPECT_EQ(r.Problems()[0].ErrorCode, 0u);
    EXPECT_EQ(r.p.P().File.ChangeTotal, 0);
    EXPECT_EQ(ReadBytes(victim), "abc: the victim's bytes");
    EXPECT_EQ(Mode(victim), 0600u);
    EXPECT_TRUE(IsLink(r.target));
    r.ExpectNothingLeft({"page.htm"});
  }
}

// The new file, and the backup, have the page's mode, owner and group, its
// ACL exactly (no more: not one the new file would take from its folder's
// default) and its user.* attributes, whether the temporary file is moved
// into place or copied beside the page from another file system; the
// backup also has the page's times.
TEST(FileRewrite, RightsAclAndUserAttributesAreKept) {
  struct Case {
    const char* name;
    bool temporaryElsewhere;  // on another file system (/dev/shm): copied
    bool pageAcl;             // else the folder has a default ACL, the page none
  };
  const Case cases[] = {
      {"moved into place", false, true},
      {"copied from another file system", true, true},
      {"copied into a folder with a default ACL", true, false},
  };
  const std::string acl = AclBytes({{UserObj, 6, NoId}, {User, 6, 12345}, {GroupObj, 4, NoId}, {Mask, 6, NoId}, {Other, 0, NoId}});
  const std::string folderDefault =
      AclBytes({{UserObj, 7, NoId}, {User, 7, 12345}, {GroupObj, 7, NoId}, {Mask, 7, NoId}, {Other, 7, NoId}});
  struct stat shm, tmp;
  const bool otherFileSystem = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) &&
                               ::stat(std::filesystem::temp_directory_path().c_str(), &tmp) == 0 &&
                               shm.st_dev != tmp.st_dev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.temporaryElsewhere && !otherFileSystem) {
      std::cout << "skipped: no other file system at /dev/shm\n";
      continue;
    }
    Rewrite r("", c.temporaryElsewhere ? "/dev/shm" : "");
    WriteBytes(r.target, "one abc two");
    ASSERT_EQ(chmod(r.target.c_str(), 0640), 0);
    const std::string& aclHolder = c.pageAcl ? r.target : r.folder.Path();
    const char* aclName = c.pageAcl ? "system.posix_acl_access" : "system.posix_acl_default";
    const std::string& aclValue = c.pageAcl ? acl : folderDefault;
    if (setxattr(aclHolder.c_str(), aclName, aclValue.data(), aclValue.size(), 0) != 0 ||
        setxattr(r.target.c_str(), "user.origin", "kept", 4, 0) != 0) {
      ASSERT_EQ(errno, ENOTSUP) << std::strerror(errno);
      GTEST_SKIP() << "the temporary folder's file system keeps no ACLs or user attributes";
    }
    if (geteuid() == 0) {
      ASSERT_EQ(chown(r.target.c_str(), 12345, 23456), 0);
    }
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, r.target.c_str(), times, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(r.target.c_str(), &before), 0);
    const std::string pageAcl = Attribute(r.target, "system.posix_acl_access");
    ASSERT_EQ(pageAcl, c.pageAcl ? acl : "<none>");

    r.p.SetSaveExtension("bak");
    r.Collect({{4, "abc", "ABC"}});
    r.Run();
    EXPECT_EQ(r.p.GetChangeFilesErrors(), nullptr);
    EXPECT_EQ(ReadBytes(r.target), "one ABC two");
    for (const std::string& file : {r.target, r.backup}) {
      SCOPED_TRACE(file);
      struct stat after;
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(Attribute(file, "system.posix_acl_access"), pageAcl);
      EXPECT_EQ(Attribute(file, "user.origin"), "kept");
    }
    struct stat backup;
    ASSERT_EQ(stat(r.backup.c_str(), &backup), 0);
    EXPECT_EQ(backup.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(backup.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    r.ExpectNothingLeft({"page.htm", "page.bak"});
  }
}

// Under a file-size limit, with no handler for the signal the system sends
// then (its default ends the process) and whatever the caller's mask, the
// write that would pass the limit fails (code 223) and the process goes on:
// the failure is reported, nothing is left behind, and the caller's handler
// and mask are as they were, with no signal left waiting. In a child
// process, which the signal would end.
TEST(FileRewrite, AFileSizeLimitFailsTheWriteAndTheProcessGoesOn) {
  struct Case {
    const char* name;
    bool backup;
    unsigned char kind;
    bool blocked;  // the caller has the signal blocked
  };
  const Case cases[] = {
      {"the temporary file", false, Problem::WriteFailed, false},
      {"the temporary file, the signal blocked by the caller", false, Problem::WriteFailed, true},
      {"the backup", true, Problem::BackupFailed, false},
  };
  std::string old;
  while (old.size() < 100000) old += "<p>abc</p>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r;
    WriteBytes(r.target, old);
    // A backup is the old size; without one the new content is larger.
    const std::vector<Change> changes =
        c.backup ? std::vector<Change>{{0, old.substr(0, old.size() - 10), "short"}} : EveryAbc(old, "longer than abc");
    if (c.backup) r.p.SetSaveExtension("bak");
    auto child = [&] {
          signal(SIGXFSZ, SIG_DFL);
          sigset_t xfsz;
          sigemptyset(&xfsz);
          sigaddset(&xfsz, SIGXFSZ);
          pthread_sigmask(c.blocked ? SIG_BLOCK : SIG_UNBLOCK, &xfsz, nullptr);
          const rlimit limit{65536, 65536};
          setrlimit(RLIMIT_FSIZE, &limit);
          r.Collect(changes);
          r.p.P().WriteChangedFile();
          const bool reported = r.Problems().size() == 1 && r.Problems()[0].Kind == c.kind &&
                                r.Problems()[0].ErrorCode == ERROR_FILE_TOO_LARGE;
          sigset_t mask, pending;
          pthread_sigmask(SIG_BLOCK, nullptr, &mask);
          sigpending(&pending);
          struct sigaction action;
          sigaction(SIGXFSZ, nullptr, &action);
          const bool asItWas = (sigismember(&mask, SIGXFSZ) == 1) == c.blocked && !sigismember(&pending, SIGXFSZ) &&
                               action.sa_handler == SIG_DFL;
          std::_Exit(!reported ? 1 : !asItWas ? 2 : 0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ReadBytes(r.target) == old);
    r.ExpectNothingLeft({"page.htm"});
  }
}

// On a file system with room for one more copy of the page but not two, the
// change succeeds: a temporary file made there is moved into place, and one
// made on another file system is copied beside the page once. Needs a small
// file system of its own (a tmpfs mounted here), so it runs where the
// process may mount one.
TEST(FileRewrite, ANearlyFullFileSystemNeedsRoomForOneCopy) {
  TempDir mountPoint;
  if (mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint.Path()};
  struct Case {
    const char* name;
    bool temporaryInside;
  };
  const Case cases[] = {{"temporary folder on that file system", true}, {"temporary folder elsewhere", false}};
  std::string old;
  while (old.size() < 400 * 1024) old += "<td>abc</td>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rewrite r(mountPoint.Path(), c.temporaryInside ? mountPoint.Path() : "");
    WriteBytes(r.target, old);
    struct statvfs room;
    ASSERT_EQ(statvfs(mountPoint.Path().c_str(), &room), 0);
    const std::uint64_t free = std::uint64_t(room.f_bavail) * room.f_frsize;
    const std::uint64_t leave = old.size() + 128 * 1024;  // one more copy and a little
    ASSERT_GT(free, leave);
    const std::string filler = mountPoint / "filler";
    WriteBytes(filler, std::string(free - leave, 'f'));
    const std::vector<Change> changes = EveryAbc(old, "xyz");
    r.Collect(changes);
    r.Run();
    EXPECT_EQ(r.p.GetChangeFilesErrors(), nullptr);
    EXPECT_TRUE(ReadBytes(r.target) == Applied(old, changes));
    r.ExpectNothingLeft({"page.htm"});
    unlink(filler.c_str());
  }
}

}  // namespace
