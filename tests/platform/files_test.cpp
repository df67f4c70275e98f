/*
 * Tests the layer that puts Win32 file calls over POSIX files: CreateFileA and its error codes,
 * reads, writes and seeks, share modes between this process's handles, file mappings, copies and
 * renames that replace names, handles to folders and the calls that name a file inside one,
 * temporary names, and the hooks that make a chosen call fail. The Files fixture gives each test a
 * fresh folder from mkdtemp. In TearDown it clears any armed fault, checks that the count of open
 * file objects is back where SetUp found it, and removes the folder.
 */
#include <windows.h>
#include "FileHooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// A fresh folder per test, removed with everything in it afterwards.
class Files : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/ardel-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // The count of open handles and views before the test; TearDown compares with it to catch one
    // left open.
    before = Win32Layer::OpenFileObjects();
  }
  void TearDown() override {
    // A fault armed but not used up is dropped first, so it cannot reach the next test or the
    // count below.
    Win32Layer::ClearFileFaults();
    EXPECT_EQ(Win32Layer::OpenFileObjects(), before) << "a handle or view stayed open";
    // Owner write permission is given back across the folder before it is removed, since some
    // tests make files read-only.
    std::string command = "chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names in the test folder without . and .., used to check that no stray file is left behind.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    // Only the permission bits, so results compare with octal modes such as 0640; 0 when the path
    // cannot be stat'ed.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  HANDLE OpenRead(const std::string& path, DWORD share = FILE_SHARE_READ) const {
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string dir;
  std::size_t before = 0;
};

TEST_F(Files, OpenFailuresGiveWin32Codes) {
  Write("there", "x");
  ASSERT_EQ(::symlink("there", Path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    DWORD creation;
    DWORD error;
  };
  // Each case must fail with its own code: a missing file and a missing folder on the way differ,
  // a plain file used as a folder counts as a missing path, a folder cannot be opened as a file, a
  // FIFO is refused, CREATE_NEW refuses a file and a link alike, and an empty path or an unknown
  // creation value is refused.
  const Case cases[] = {
      {Path("missing"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("nodir/missing"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("there/below"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("sub"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {Path("fifo"), OPEN_EXISTING, ERROR_NOT_SUPPORTED},  // and it does not block
      {Path("there"), CREATE_NEW, ERROR_FILE_EXISTS},
      {Path("link"), CREATE_NEW, ERROR_FILE_EXISTS},  // never follows a link
      {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("there"), 99, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared first so that a code left by an earlier case cannot pass the check.
    SetLastError(0);
    // The CREATE_NEW cases ask for write access, the others for read.
    const DWORD access = c.creation == CREATE_NEW ? GENERIC_WRITE : GENERIC_READ;
    EXPECT_EQ(CreateFileA(c.path.c_str(), access, 0, nullptr, c.creation, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of the failed CREATE_NEW calls touched the existing file.
  EXPECT_EQ(Read(Path("there")), "x");
}

// OpenFileAt opens a name in a folder held open as CreateFileA opens the
// path, with the same codes, while the folder's path no longer leads there.
TEST_F(Files, OpenAtNamesTheFileInTheFolderHeldOpen) {
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
  Write("d/there", "x");
  ASSERT_EQ(::symlink("there", Path("d/link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("d/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Path("d/fifo").c_str(), 0644), 0);
  const int folder = ::open(Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // With the folder renamed away, the paths under d/ passed below lead nowhere, so each success
  // shows the file was found through the descriptor.
  ASSERT_EQ(::rename(Path("d").c_str(), Path("moved").c_str()), 0);
  struct Case {
    const char* name;
    DWORD error;  // ERROR_SUCCESS: opened, reads "x"
  };
  const Case cases[] = {{"there", ERROR_SUCCESS},          {"link", ERROR_SUCCESS},
                        {"missing", ERROR_FILE_NOT_FOUND}, {"sub", ERROR_ACCESS_DENIED},
                        {"fifo", ERROR_NOT_SUPPORTED},     {"", ERROR_PATH_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is built under the old name on purpose; the hook check at the end shows it is what
    // the fault hooks see.
    const std::string path = Path("d/") + c.name;
    const HANDLE file = Win32Layer::OpenFileAt(folder, c.name, path.c_str(), GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error != ERROR_SUCCESS) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      continue;
    }
    // A link in the folder is followed and reads the same byte as the file it names.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char byte = 0;
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
    EXPECT_EQ(byte, 'x');
    CloseHandle(file);
  }
  // The test hooks see the whole path given, as for CreateFileA.
  Win32Layer::FailFileCall(Win32Layer::FileCall::CreateFile, ERROR_SHARING_VIOLATION, 0, "d/there");
  // The hook armed for d/there fires though the descriptor finds the file, so OpenFileAt hands the
  // stale full path to the hooks.
  EXPECT_EQ(Win32Layer::OpenFileAt(folder, "there", Path("d/there").c_str(), GENERIC_READ, FILE_SHARE_READ),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  ::close(folder);
}

TEST_F(Files, ErrnoTable) {
  // Several errno values share one Win32 code, and EPROTO, unlike the rest, gets
  // ERROR_GEN_FAILURE.
  const std::pair<int, DWORD> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {ENOMEM, 8}, {EEXIST, 80},
      {ENOSPC, 112}, {EFBIG, 223}, {ENAMETOOLONG, 206}, {EIO, 1117}, {EPROTO, ERROR_GEN_FAILURE}};
  for (const auto& c : cases) EXPECT_EQ(Win32Layer::ErrorFromErrno(c.first), c.second) << c.first;
}

TEST_F(Files, ReadWriteAndPosition) {
  HANDLE out = CreateFileA(Path("f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Five bytes with a zero in the middle, so nothing along the way may stop at a NUL.
  const std::string bytes("ab\0cd", 5);
  EXPECT_TRUE(WriteFile(out, bytes.data(), 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  // SetFilePointer with a move of zero returns the position, here just past the 5 bytes written.
  EXPECT_EQ(SetFilePointer(out, 0, nullptr, FILE_CURRENT), 5u);
  char buffer[8];
  EXPECT_FALSE(ReadFile(out, buffer, 1, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(out));
  // A handle closed once is no longer valid: the second close fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE in = OpenRead(Path("f"));
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  // 7 goes in the high word so the check below shows GetFileSize writes 0 there for a small file.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(in, &high), 5u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(ReadFile(in, buffer, 3, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), std::string("ab\0", 3));
  EXPECT_EQ(SetFilePointer(in, 0, nullptr, FILE_CURRENT), 3u);
  // After 3 of the 5 bytes, asking for 8 gives the 2 left and still succeeds; at the end a read
  // succeeds with 0 bytes.
  EXPECT_TRUE(ReadFile(in, buffer, 8, &n, nullptr));  // short only at the end
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(ReadFile(in, buffer, 8, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // From position 5, moving back 10 would give -5, so the move fails; from the end, -1 gives 5 - 1
  // = 4.
  EXPECT_EQ(SetFilePointer(in, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(in, -1, nullptr, FILE_END), 4u);
  EXPECT_TRUE(CloseHandle(in));
}

TEST_F(Files, ShareModesAmongThisProcessHandles) {
  Write("f", "x");
  HANDLE reader = OpenRead(Path("f"));
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  HANDLE second = OpenRead(Path("f"));
  EXPECT_NE(second, INVALID_HANDLE_VALUE);  // readers share
  // The write request fails because both readers opened with FILE_SHARE_READ alone, which shuts
  // out writers.
  EXPECT_EQ(CreateFileA(Path("f").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(second);
  CloseHandle(reader);
  HANDLE writer =
      CreateFileA(Path("f").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The writer's share mode of 0 refuses every further open, readers included, until it is closed.
  EXPECT_EQ(OpenRead(Path("f")), INVALID_HANDLE_VALUE);  // no sharing at all
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(writer);
}

TEST_F(Files, MappingCoversTheWholeFile) {
  const std::string bytes("a\0b\nc", 5);
  Write("f", bytes);
  Write("empty", "");
  HANDLE file = OpenRead(Path("f"));
  // Sizes of 0 and 0 ask for a mapping of the whole file, whatever its length.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file handle is closed before any view exists, yet the view below must still read the
  // bytes.
  EXPECT_TRUE(CloseHandle(file));  // the mapping keeps the file
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 5), bytes);
  EXPECT_FALSE(Win32Layer::ViewLostPages(view));
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A view unmapped once cannot be unmapped again.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));

  HANDLE empty = OpenRead(Path("empty"));
  // An empty file has no bytes to map, so a whole-file mapping is refused with ERROR_FILE_INVALID.
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(empty);
}

TEST_F(Files, FaultHooksFailOneChosenCall) {
  Write("a", "x");
  Write("b", "x");
  // The third argument is how many matching calls pass before the failure: here the first open of
  // a path matching /b passes, the next one fails, and then the fault is used up.
  Win32Layer::FailFileCall(Win32Layer::FileCall::CreateFile, ERROR_ACCESS_DENIED, 1, "/b");
  HANDLE first = OpenRead(Path("b"));  // skipped
  HANDLE other = OpenRead(Path("a"));  // another path does not count
  EXPECT_EQ(OpenRead(Path("b")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE again = OpenRead(Path("b"));  // used up
  EXPECT_NE(again, INVALID_HANDLE_VALUE);

  HANDLE mapping = CreateFileMappingA(other, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Armed with no path, the fault hits the next MapViewOfFile call, made here on a mapping created
  // before it was armed.
  Win32Layer::FailFileCall(Win32Layer::FileCall::MapViewOfFile, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  for (HANDLE h : {first, other, again, mapping}) CloseHandle(h);
}

// Another process shortens the file under the view: the lost pages read as
// zeros instead of killing the process.
TEST_F(Files, ShortenedFileUnderAViewReadsZeros) {
  const long page = ::sysconf(_SC_PAGESIZE);
  // Three pages of x, so once the file is cut to one page the third page lies wholly past its end.
  Write("f", std::string(static_cast<std::size_t>(3 * page), 'x'));
  HANDLE file = OpenRead(Path("f"));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // volatile makes each indexed read below load from the mapped page instead of a value the
  // compiler kept.
  const volatile char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(::truncate(Path("f").c_str(), page), 0);
  EXPECT_EQ(view[0], 'x');
  // 2 * page + 5 falls in the third page, which the truncate cut off, and must read 0.
  EXPECT_EQ(view[2 * page + 5], 0);
  // ViewLostPages now reports the loss for this view, where it was false for the untouched view of
  // the mapping test.
  EXPECT_TRUE(Win32Layer::ViewLostPages(const_cast<const char*>(view)));
  UnmapViewOfFile(const_cast<const char*>(view));
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(Files, CopyReplacesTheTargetWhole) {
  Write("src", "new bytes");
  Write("dst", "old");
  ASSERT_EQ(::chmod(Path("dst").c_str(), 0640), 0);
  // dst gets a second hard link and sym points at real, to see what a copy over each one replaces.
  ASSERT_EQ(::link(Path("dst").c_str(), Path("hard").c_str()), 0);
  Write("real", "old real");
  ASSERT_EQ(::symlink("real", Path("sym").c_str()), 0);

  // The copy puts a new file at dst instead of writing into the old one: hard still holds the old
  // bytes, yet dst keeps its mode 0640.
  EXPECT_TRUE(CopyFileA(Path("src").c_str(), Path("dst").c_str(), FALSE));
  EXPECT_EQ(Read(Path("dst")), "new bytes");
  EXPECT_EQ(Mode(Path("dst")), 0640u);       // the target's mode stays
  EXPECT_EQ(Read(Path("hard")), "old");      // other hard links keep the old bytes

  // Over a symlink the copy goes to the file it points at: sym stays a link and real gets the new
  // bytes.
  EXPECT_TRUE(CopyFileA(Path("src").c_str(), Path("sym").c_str(), FALSE));
  struct stat st;
  ASSERT_EQ(::lstat(Path("sym").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(Path("real")), "new bytes");

  // With fail-if-exists set, a new target takes the source's mode; a second copy then finds it and
  // fails with ERROR_FILE_EXISTS.
  EXPECT_TRUE(CopyFileA(Path("src").c_str(), Path("fresh").c_str(), TRUE));
  EXPECT_EQ(Mode(Path("fresh")), Mode(Path("src")));
  EXPECT_FALSE(CopyFileA(Path("src").c_str(), Path("fresh").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // A target made 0444 refuses the overwrite with ERROR_ACCESS_DENIED and keeps the bytes of the
  // earlier copy.
  ASSERT_EQ(::chmod(Path("fresh").c_str(), 0444), 0);
  Write("src", "other");
  EXPECT_FALSE(CopyFileA(Path("src").c_str(), Path("fresh").c_str(), FALSE));  // read-only target
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(Path("fresh")), "new bytes");
  EXPECT_FALSE(CopyFileA(Path("missing").c_str(), Path("dst").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Whatever the copies wrote along the way, no extra name is left in the folder.
  EXPECT_EQ(Entries(), (std::set<std::string>{"dst", "fresh", "hard", "real", "src", "sym"}));
}

// A write that fails part way (here the file-size limit) leaves the target
// with its old bytes and nothing beside it; the signal the limit raises does
// not end the process, which has no handler for it.
TEST_F(Files, FailedCopyLeavesTheTargetAsItWas) {
  Write("src", std::string(64 * 1024, 'n'));
  Write("dst", "old");
  // The copy runs in a child, so the file-size limit and the default signal action apply to it
  // alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // 1024 bytes is far below the 64 KiB source, so the copy's writes pass the limit part way
    // through.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child exits with 0 only when the copy failed with ERROR_FILE_TOO_LARGE.
    const BOOL copied = CopyFileA(Path("src").c_str(), Path("dst").c_str(), FALSE);
    ::_exit(!copied && GetLastError() == ERROR_FILE_TOO_LARGE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // After the failed copy dst still reads old, and no partly written file remains beside it.
  EXPECT_EQ(Read(Path("dst")), "old");
  EXPECT_EQ(Entries(), (std::set<std::string>{"dst", "src"}));
}

// A link at the name is followed hop by hop, each hop relative to the folder
// the link lies in; the folder in which the file itself lies, and its name
// there, come back with it.
TEST_F(Files, OpenInFolderFollowsLinksFromTheFolderTheyLieIn) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  Write("plain", "plain");
  Write("sub/real", "real");
  ASSERT_EQ(::symlink("sub/real", Path("relative").c_str()), 0);
  ASSERT_EQ(::symlink("real", Path("sub/inner").c_str()), 0);
  ASSERT_EQ(::symlink("sub/inner", Path("twice").c_str()), 0);  // sub/inner, then real from sub
  ASSERT_EQ(::symlink(Path("sub/real").c_str(), Path("absolute").c_str()), 0);
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  struct Case {
    const char* name;
    DWORD error;
    const char* bytes;
    const char* folder;  // where the file was found
    const char* fileName;
  };
  // folder is where the file was found, relative to the test folder, with "" for the test folder
  // itself; twice leads to sub/inner, whose own link real is then taken from sub.
  const Case cases[] = {
      {"plain", 0, "plain", "", "plain"},          {"relative", 0, "real", "sub", "real"},
      {"twice", 0, "real", "sub", "real"},         {"absolute", 0, "real", "sub", "real"},
      {"dangling", ERROR_FILE_NOT_FOUND, "", "", ""},
      {"loop", ERROR_CANT_RESOLVE_FILENAME, "", "", ""},
      {"sub", ERROR_ACCESS_DENIED, "", "", ""},
      {"sub/real", ERROR_INVALID_PARAMETER, "", "", ""},  // a path, not a name
  };
  // One handle to the test folder serves every case; each name is looked up inside it.
  const HANDLE folder = Win32Layer::OpenFolder(dir.c_str());
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE found = INVALID_HANDLE_VALUE;
    std::string name;
    const HANDLE file = Win32Layer::OpenFileInFolder(folder, c.name, GENERIC_READ, FILE_SHARE_READ, &found, name);
    if (c.error != 0) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
      // A failure returns no folder handle either, so there is nothing to close.
      EXPECT_EQ(found, INVALID_HANDLE_VALUE);
      continue;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), c.bytes);
    EXPECT_EQ(name, c.fileName);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(found, &information));
    struct stat st;
    ASSERT_EQ(::stat((dir + "/" + c.folder).c_str(), &st), 0);
    // The returned folder handle is matched with the expected folder by inode, taking the low 32
    // bits of st_ino, and must report itself a folder.
    EXPECT_EQ(information.nFileIndexLow, static_cast<DWORD>(st.st_ino));
    EXPECT_EQ(information.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(found);
    CloseHandle(file);
  }
  CloseHandle(folder);
}

// A rename replaces the entry at the new name, a link itself and not what it
// points to; without leave to replace it fails; with an expected file it
// happens only while the name still is that file.
TEST_F(Files, MoveInFolderReplacesNamesNotWhatTheyPointTo) {
  Write("new", "new");
  Write("victim", "victim");
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("link").c_str()), 0);
  const HANDLE folder = Win32Layer::OpenFolder(dir.c_str());
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION information;
  // The link is looked at itself and not followed, so it shows as a reparse point.
  ASSERT_TRUE(Win32Layer::GetFileInformationInFolder(folder, "link", &information));
  EXPECT_EQ(information.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
  // Without MOVEFILE_REPLACE_EXISTING a name already taken, even by a link, stops the move.
  EXPECT_FALSE(Win32Layer::MoveFileInFolder(folder, "new", folder, "link", 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // With the flag, link becomes the moved regular file, and victim, which the link named, keeps
  // its bytes.
  EXPECT_TRUE(Win32Layer::MoveFileInFolder(folder, "new", folder, "link", MOVEFILE_REPLACE_EXISTING, nullptr));
  ASSERT_TRUE(Win32Layer::GetFileInformationInFolder(folder, "link", &information));
  EXPECT_EQ(information.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Read(Path("link")), "new");
  EXPECT_EQ(Read(Path("victim")), "victim");

  // The name no longer is the file opened: nothing moves.
  Write("page", "checked");
  // checked is the file at page now; the rename below puts a different file at that name.
  HANDLE checked = OpenRead(Path("page"));
  Write("other", "put there since");
  ASSERT_EQ(::rename(Path("other").c_str(), Path("page").c_str()), 0);
  Write("next", "next");
  // The last argument is the file expected at the target; the name now holds another, so the move
  // fails with ERROR_FILE_INVALID and both files stay as they were.
  EXPECT_FALSE(Win32Layer::MoveFileInFolder(folder, "next", folder, "page", MOVEFILE_REPLACE_EXISTING, checked));
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_EQ(Read(Path("page")), "put there since");
  EXPECT_EQ(Read(Path("next")), "next");
  CloseHandle(checked);
  // It still is: the file is replaced and the old one gone.
  checked = OpenRead(Path("page"));
  EXPECT_TRUE(Win32Layer::MoveFileInFolder(folder, "next", folder, "page", MOVEFILE_REPLACE_EXISTING, checked));
  EXPECT_EQ(Read(Path("page")), "next");
  EXPECT_EQ(Entries(), (std::set<std::string>{"link", "page", "victim"}));
  CloseHandle(checked);
  CloseHandle(folder);
}

// A folder handle made from a descriptor held open is that very folder,
// after its path leads elsewhere and once the descriptor is closed; the
// attributes of a name in it are those GetFileAttributesA gives its path,
// a link followed.
TEST_F(Files, FolderAtADescriptorAndAttributesInIt) {
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("d/sub").c_str(), 0755), 0);
  Write("d/f", "x");
  Write("d/locked", "x");
  ASSERT_EQ(::chmod(Path("d/locked").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("locked", Path("d/link").c_str()), 0);
  // O_PATH opens the folder without read access, and OpenFolderAt accepts such a descriptor.
  const int descriptor = ::open(Path("d").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(::rename(Path("d").c_str(), Path("moved").c_str()), 0);
  // A new empty d now sits at the old path, so anything resolved by path would look in the wrong
  // folder.
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
  // The descriptor is closed right after this call, so the handle must keep the folder on its own.
  const HANDLE folder = Win32Layer::OpenFolderAt(descriptor, Path("d").c_str());
  ::close(descriptor);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    DWORD attributes;
    DWORD error;  // when INVALID_FILE_ATTRIBUTES
  };
  // link is followed to locked and so shows read-only; sub/f is a path, not a name, and is
  // refused.
  const Case cases[] = {{"f", FILE_ATTRIBUTE_NORMAL, 0},
                        {"locked", FILE_ATTRIBUTE_READONLY, 0},
                        {"link", FILE_ATTRIBUTE_READONLY, 0},
                        {"sub", FILE_ATTRIBUTE_DIRECTORY, 0},
                        {"missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
                        {"sub/f", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Win32Layer::GetFileAttributesInFolder(folder, c.name), c.attributes);
    if (c.attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // The same names through the moved path must give the same attributes; only sub/f is skipped,
    // since as a path it is valid there.
    const DWORD byPath = GetFileAttributesA(Path(std::string("moved/") + c.name).c_str());
    if (c.error != ERROR_INVALID_PARAMETER) {
      EXPECT_EQ(byPath, c.attributes);
    }
  }
  // The hooks see the path given, '/' and the name.
  Win32Layer::FailFileCall(Win32Layer::FileCall::GetFileAttributes, ERROR_ACCESS_DENIED, 0, "d/f");
  // The folder now lies at moved, yet the hook armed for d/f fires, since the path the hooks get
  // comes from the one OpenFolderAt was given.
  EXPECT_EQ(Win32Layer::GetFileAttributesInFolder(folder, "f"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(folder);

  Win32Layer::FailFileCall(Win32Layer::FileCall::OpenFolder, ERROR_TOO_MANY_OPEN_FILES, 0, "/moved");
  const int moved = ::open(Path("moved").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(moved, 0);
  // The OpenFolder fault armed for /moved makes this call fail with ERROR_TOO_MANY_OPEN_FILES.
  EXPECT_EQ(Win32Layer::OpenFolderAt(moved, Path("moved").c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_OPEN_FILES);
  ::close(moved);
  EXPECT_EQ(Win32Layer::OpenFolderAt(moved, Path("moved").c_str()), INVALID_HANDLE_VALUE);  // closed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, AttributesDeleteAndTemporaryNames) {
  Write("f", "x");
  EXPECT_EQ(GetFileAttributesA(Path("f").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(dir.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Setting FILE_ATTRIBUTE_READONLY reads back as that attribute alone, and the delete below fails
  // until it is set back to normal.
  EXPECT_TRUE(SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(Path("f").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA(Path("f").c_str()));  // read-only
  EXPECT_TRUE(SetFileAttributesA(Path("f").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(Path("f").c_str()));
  // A second delete finds nothing and fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileA(Path("f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // GetTempPathA takes its folder from TMPDIR here, so TMPDIR is pointed at the test folder and
  // restored afterwards.
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", dir.c_str(), 1);
  char path[MAX_PATH];
  // A buffer of two characters gets back the size needed, the folder, a trailing '/' and the
  // terminator: for a 23-character dir, 25; with room the call returns 24, the length written.
  EXPECT_EQ(GetTempPathA(2, path), dir.size() + 2);  // too small: the length needed
  EXPECT_EQ(GetTempPathA(MAX_PATH, path), dir.size() + 1);
  EXPECT_EQ(std::string(path), dir + "/");
  saved ? ::setenv("TMPDIR", keep.c_str(), 1) : ::unsetenv("TMPDIR");

  char first[MAX_PATH], second[MAX_PATH];
  // Two calls with a unique number of 0 must give two different names.
  EXPECT_NE(GetTempFileNameA(path, "Regex", 0, first), 0u);
  EXPECT_NE(GetTempFileNameA(path, "Regex", 0, second), 0u);
  EXPECT_STRNE(first, second);
  // The name starts with the folder, '/' and the first three characters of the prefix.
  EXPECT_EQ(std::string(first).rfind(dir + "/Reg", 0), 0u);
  // The file is created empty with mode 0600, so the name is taken on disk.
  EXPECT_EQ(Mode(first), 0600u);
  EXPECT_EQ(Read(first), "");
  // A folder that does not exist gives 0 and ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetTempFileNameA((dir + "/none").c_str(), "Regex", 0, first), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
