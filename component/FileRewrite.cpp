#include "FileRewrite.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace RegexComponent {

namespace {

typedef RegularExpressionCustom::FileChangeProblem ChangeProblem;
typedef MergeFileInformation::GrepInformation Change;
using Win32Layer::UniqueHandle;

// Reads and writes of more than this go in several calls: the calls count in 32 bits.
const std::size_t LargestCall = std::size_t(1) << 30;
const std::size_t ReadBlock = 256 * 1024;
const std::size_t WriteBlock = 256 * 1024;
// What the files made beside a file begin with: hidden, and short whatever
// the file's own name, so that names up to the longest allowed still work.
const char BesidePrefix[] = ".Regex";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

typedef std::pair<std::uint32_t, std::uint64_t> Identity;

// The handle's position; 0 when it cannot be read.
std::uint32_t CurrentFilePosition(HANDLE file) {
  const DWORD position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
  return position == INVALID_SET_FILE_POINTER ? 0 : position;
}

Identity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return Identity(information.dwVolumeSerialNumber,
                  std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow);
}

// The target file, read for the rewrite's pieces. Each piece (a gap, a
// matched text, a block of the rest) is made available whole before it is
// used, just as a read of exactly its size would deliver it, and fails where
// that read would fail; underneath, the file is read in large blocks, so a
// page with thousands of matches costs a few system calls, not four per match.
class PieceReader {
public:
  // block: how much one read asks for, at most (a small file: its size and
  // one byte more, so that the first read already finds the end).
  PieceReader(HANDLE file, std::size_t block) : file_(file), block_(std::max<std::size_t>(block, 1)) {}
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The next n bytes at Data(); false when the file ends before them or a
  // read fails (Error() then holds the last error, read right after).
  bool Require(std::size_t n) {
    while (end_ - begin_ < n) {
      if (ended_) {
        error_ = GetLastError();
        return false;
      }
      if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      // Grown as the bytes arrive, not to the size asked: a file shortened
      // since the search costs no memory for bytes it no longer has.
      if (end_ == size_) Grow(std::max(block_, std::min(n, 2 * size_)));
      const DWORD ask = static_cast<DWORD>(std::min(size_ - end_, LargestCall));
      DWORD got = 0;
      if (!ReadFile(file_, buffer_.get() + end_, ask, &got, nullptr)) {
        error_ = GetLastError();
        failed_ = true;
        return false;
      }
      end_ += got;
      if (got < ask) ended_ = true;  // fewer bytes than asked only at the end of the file
    }
    return true;
  }
  const char* Data() const { return buffer_.get() + begin_; }
  std::size_t Available() const { return end_ - begin_; }
  void Consume(std::size_t n) {
    begin_ += n;
    delivered_ += n;
  }
  bool Failed() const { return failed_; }
  DWORD Error() const { return error_; }
  // Where a read of exactly the piece asked for would have left the file:
  // after a failed read where the piece began, after a short one at the end.
  std::uint64_t Position() const { return failed_ ? delivered_ : delivered_ + Available(); }

private:
  void Grow(std::size_t size) {
    std::unique_ptr<char[]> grown(new char[size]);
    if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    size_ = size;
  }
  HANDLE file_;
  std::size_t block_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0, begin_ = 0, end_ = 0;
  std::uint64_t delivered_ = 0;
  bool ended_ = false, failed_ = false;
  DWORD error_ = 0;
};

// The temporary file, written in blocks of up to block bytes. A failing
// block reports the same error and leaves the file at the same position as
// the piece by piece writes would have: the bytes that reached it.
class PieceWriter {
public:
  PieceWriter(HANDLE file, std::size_t block)
      : file_(file), block_(std::max<std::size_t>(block, 1)), buffer_(new char[block_]) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  bool Write(const char* bytes, std::size_t n) {
    if (used_ + n > block_) {
      if (!Flush()) return false;
      if (n >= block_) return WriteOut(bytes, n);
    }
    if (n > 0) std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    return true;
  }
  bool Flush() {
    const std::size_t n = used_;
    used_ = 0;
    return n == 0 || WriteOut(buffer_.get(), n);
  }
  DWORD Error() const { return error_; }

private:
  bool WriteOut(const char* bytes, std::size_t n) {
    while (n > 0) {
      const DWORD ask = static_cast<DWORD>(std::min(n, LargestCall));
      DWORD wrote = 0;
      if (!WriteFile(file_, bytes, ask, &wrote, nullptr) || wrote != ask) {
        error_ = GetLastError();
        return false;
      }
      bytes += ask;
      n -= ask;
    }
    return true;
  }
  HANDLE file_;
  std::size_t block_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  DWORD error_ = 0;
};

// One rewrite, from opening the file to its replacement. What it has made
// and not put in place (the temporary file, a new file beside the target or
// the backup) it removes when it goes, and it closes what it opened.
class Rewrite {
public:
  Rewrite(const FileRewriteJob& job, FileRewriteRun& run, FileRewriteResult& result)
      : job_(job), run_(run), result_(result), problems_(result.Problems), file_(job.File.FileName) {}
  ~Rewrite() {
    if (!besideName_.empty()) Win32Layer::DeleteFileInFolder(targetFolder_.Get(), besideName_.c_str());
    if (!backupBeside_.empty()) Win32Layer::DeleteFileInFolder(ListedFolder(), backupBeside_.c_str());
    // Closed before the temporary file goes: it is not shared while open.
    target_.Close();
    temporary_.Close();
    if (!temporaryMoved_ && !temporaryName_.empty()) DeleteFileA(temporaryName_.c_str());
  }
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  void Run() {
    if (file_.empty() || !Open()) return;
    // Reached before under another name: written once is enough, and its
    // matches, read before that, would no longer be found.
    if (run_.Written.count(IdentityOf(targetInformation_)) != 0) return;
    temporary_ = UniqueHandle(job_.MakeTemporaryFile(temporaryName_));
    if (!temporary_.Valid()) {
      const DWORD error = GetLastError();
      AddChangeProblem(problems_, ChangeProblem::TempFileFailed, temporaryName_, 0, error);
      temporaryName_.clear();  // "NoName" names no file of ours
      return;
    }
    if (!WriteNewContent()) return;
    if (!job_.SaveExtension.empty() && !MakeBackup()) return;
    Replace();
  }

private:
  const std::vector<Change>& Changes() const { return job_.File.Changes; }
  // The folder of the path as listed, the one the search found the file in: the backup's.
  HANDLE ListedFolder() const { return job_.File.Folder.Get(); }

  // The target resolved once, here, by its name in the listed folder: a
  // link there leads to the file it points to, whose folder is then the one
  // it is replaced in.
  bool Open() {
    BY_HANDLE_FILE_INFORMATION& information = targetInformation_;
    target_ = UniqueHandle(Win32Layer::OpenFileInFolder(ListedFolder(), NameOf(file_).c_str(), GENERIC_READ,
                                                        FILE_SHARE_READ, targetFolder_.Receive(), targetName_));
    if (!target_.Valid() || !GetFileInformationByHandle(target_.Get(), &information)) {
      const DWORD error = GetLastError();
      AddChangeProblem(problems_, ChangeProblem::OpenFailed, file_, 0, error);
      return false;
    }
    return true;
  }

  // The target's bytes with every recorded match checked and replaced, into
  // the temporary file; false once a failure is reported.
  bool WriteNewContent() {
    const HANDLE target = target_.Get(), temporary = temporary_.Get();
    // Blocks no larger than the file and its new content: most pages are then
    // read in one call and written in one.
    DWORD high = 0;
    const DWORD low = GetFileSize(target, &high);
    std::uint64_t size = low == INVALID_FILE_SIZE ? ReadBlock : (std::uint64_t(high) << 32 | low);
    std::uint64_t newSize = size;
    for (const Change& g : Changes()) {
      newSize += g.Replacement.size();
      newSize -= std::min<std::uint64_t>(g.Matched.size(), newSize);
    }
    PieceReader reader(target, static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, ReadBlock)));
    PieceWriter writer(temporary, static_cast<std::size_t>(std::min<std::uint64_t>(newSize, WriteBlock)));
    auto writeFailed = [&] {
      const DWORD error = writer.Error();
      AddChangeProblem(problems_, ChangeProblem::WriteFailed, temporaryName_,
                       CurrentFilePosition(temporary), error);
      return false;
    };
    // Every piece before this one has been written by the time a read fails,
    // so the blocks still held are written first: a write failure among them
    // is the failure to report.
    auto readFailed = [&] {
      const DWORD error = reader.Error();
      if (!writer.Flush()) return writeFailed();
      const std::uint32_t position = CurrentFilePosition(target) == 0
                                         ? 0
                                         : static_cast<std::uint32_t>(reader.Position());
      AddChangeProblem(problems_, ChangeProblem::ReadFailed, file_, position, error);
      return false;
    };
    auto contentChanged = [&](const Change& g) {
      if (!writer.Flush()) return writeFailed();
      AddChangeProblem(problems_, ChangeProblem::ContentChanged, file_, g.Position, ERROR_SUCCESS, g.Matched);
      return false;
    };

    std::uint64_t done = 0;
    for (const Change& g : Changes()) {
      const std::size_t m = g.Matched.size();
      // Overlapping the previous match: not what the search reported.
      if (g.Position < done) return contentChanged(g);
      const std::size_t gap = static_cast<std::size_t>(g.Position - done);
      if (!reader.Require(gap)) return readFailed();
      if (!writer.Write(reader.Data(), gap)) return writeFailed();
      reader.Consume(gap);
      if (!reader.Require(m)) return readFailed();
      if (m != 0 && std::memcmp(reader.Data(), g.Matched.data(), m) != 0) return contentChanged(g);
      reader.Consume(m);
      if (!writer.Write(g.Replacement.data(), g.Replacement.size())) return writeFailed();
      done = std::uint64_t(g.Position) + m;
    }
    // The rest of the file, up to the read that finds its end.
    for (;;) {
      if (!reader.Require(1)) {
        if (reader.Failed()) return readFailed();
        break;
      }
      if (!writer.Write(reader.Data(), reader.Available())) return writeFailed();
      reader.Consume(reader.Available());
    }
    return writer.Flush() || writeFailed();
  }

  // A new file beside the listed name, with the target's bytes, rights and
  // times, renamed over the backup name: whatever stands there, a symbolic
  // link included, is replaced, never written through. A backup that this
  // run has already made, or a read-only file there, is left alone and the
  // target with it.
  bool MakeBackup() {
    const std::string backup = BackupFileName(file_, job_.SaveExtension);
    const std::string name = NameOf(backup);
    auto failed = [&](DWORD error) {
      AddChangeProblem(problems_, ChangeProblem::BackupFailed, backup, 0, error);
      return false;
    };
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(ListedFolder(), &information)) return failed(GetLastError());
    const Identity folder = IdentityOf(information);
    auto key = std::make_tuple(folder.first, folder.second, name);
    if (run_.Backups.count(key) != 0) return failed(ERROR_FILE_EXISTS);
    if (Win32Layer::GetFileInformationInFolder(ListedFolder(), name.c_str(), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
      return failed(ERROR_ACCESS_DENIED);
    UniqueHandle copy(Win32Layer::CreateUniqueFileInFolder(ListedFolder(), BesidePrefix, backupBeside_));
    if (!copy.Valid() || !Win32Layer::CopyFileContents(target_.Get(), copy.Get()) ||
        !Win32Layer::CopyFileSecurity(target_.Get(), copy.Get(), TRUE) || !copy.Close() ||
        !Win32Layer::MoveFileInFolder(ListedFolder(), backupBeside_.c_str(), ListedFolder(), name.c_str(),
                                      MOVEFILE_REPLACE_EXISTING, nullptr))
      return failed(GetLastError());
    backupBeside_.clear();
    run_.Backups.insert(std::move(key));
    return true;
  }

  // The new content beside the target (the temporary file moved there where
  // it lies on the same file system, else a copy of it), given the target's
  // rights, then renamed over the target while its name still is the file
  // that was checked.
  void Replace() {
    auto failed = [&](DWORD error) {
      AddChangeProblem(problems_, ChangeProblem::CopyBackFailed, file_, 0, error);
    };
    BY_HANDLE_FILE_INFORMATION made, folder;
    const bool known = GetFileInformationByHandle(temporary_.Get(), &made) &&
                       GetFileInformationByHandle(targetFolder_.Get(), &folder);
    BOOL kept = FALSE;  // the target's rights given to the new file
    DWORD keepError = ERROR_SUCCESS;
    if (known && made.dwVolumeSerialNumber == folder.dwVolumeSerialNumber) {
      kept = Win32Layer::CopyFileSecurity(target_.Get(), temporary_.Get(), FALSE);
      keepError = kept ? ERROR_SUCCESS : GetLastError();
      MoveBeside(made);
    }
    if (!temporaryMoved_) {
      UniqueHandle copy(Win32Layer::CreateUniqueFileInFolder(targetFolder_.Get(), BesidePrefix, besideName_));
      if (!copy.Valid() || !Win32Layer::CopyFileContents(temporary_.Get(), copy.Get())) return failed(GetLastError());
      kept = Win32Layer::CopyFileSecurity(target_.Get(), copy.Get(), FALSE);
      keepError = kept ? ERROR_SUCCESS : GetLastError();
      if (!GetFileInformationByHandle(copy.Get(), &made) || !copy.Close()) return failed(GetLastError());
    }
    // A write the system took but could not keep shows at the close; the new
    // content would then be incomplete.
    const std::uint32_t written = CurrentFilePosition(temporary_.Get());
    if (!temporary_.Close()) {
      const DWORD error = GetLastError();
      AddChangeProblem(problems_, ChangeProblem::WriteFailed, temporaryName_, written, error);
      return;
    }
    // Read-only files are left alone, and a rename, unlike a copy over the
    // file, is not refused for one: a file made read-only since the search
    // asked is asked again, itself, as late as can be.
    if (IsReadOnlyFile(target_.Get())) return failed(ERROR_ACCESS_DENIED);
    if (!Win32Layer::MoveFileInFolder(targetFolder_.Get(), besideName_.c_str(), targetFolder_.Get(),
                                      targetName_.c_str(), MOVEFILE_REPLACE_EXISTING, target_.Get())) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_INVALID) return failed(error);
      // The name no longer is the file that was checked: what stands there now
      // is left as it is.
      const Change none;
      const Change& first = Changes().empty() ? none : Changes().front();
      AddChangeProblem(problems_, ChangeProblem::ContentChanged, file_, first.Position, ERROR_SUCCESS, first.Matched);
      return;
    }
    besideName_.clear();
    result_.Replaced += static_cast<std::int32_t>(Changes().size());
    run_.Written.insert(IdentityOf(made));
    // In place with fewer rights than the target had, never more.
    if (!kept) AddChangeProblem(problems_, ChangeProblem::AttributesFailed, file_, 0, keepError);
  }

  // The temporary file renamed into the target's folder, under a name beside
  // it made from its own unforeseeable one; where that cannot be (another
  // mount of the file system, say), nothing is moved and it is copied.
  void MoveBeside(const BY_HANDLE_FILE_INFORMATION& made) {
    const UniqueHandle from(Win32Layer::OpenFolder(FolderOf(temporaryName_).c_str()));
    const std::string base = NameOf(temporaryName_);
    std::string name = "." + base;
    if (!from.Valid() ||
        !Win32Layer::MoveFileInFolder(from.Get(), base.c_str(), targetFolder_.Get(), name.c_str(), 0, nullptr))
      return;
    besideName_.swap(name);
    temporaryMoved_ = true;
    // What was moved must be the temporary file itself, not a file put in its
    // place in the temporary folder; else it is removed and a copy made.
    BY_HANDLE_FILE_INFORMATION moved;
    if (!Win32Layer::GetFileInformationInFolder(targetFolder_.Get(), besideName_.c_str(), &moved) ||
        IdentityOf(moved) != IdentityOf(made)) {
      Win32Layer::DeleteFileInFolder(targetFolder_.Get(), besideName_.c_str());
      besideName_.clear();
      temporaryMoved_ = false;
    }
  }

  const FileRewriteJob& job_;
  FileRewriteRun& run_;
  FileRewriteResult& result_;
  std::vector<ChangeProblem>& problems_;
  const std::string file_;       // the path as listed
  UniqueHandle target_;          // the file itself, open for reading since the check
  UniqueHandle targetFolder_;    // the folder the file was found in
  std::string targetName_;       // its name there
  BY_HANDLE_FILE_INFORMATION targetInformation_{};
  UniqueHandle temporary_;
  std::string temporaryName_;    // as it was made, in the temporary folder
  bool temporaryMoved_ = false;  // from there to beside the target
  std::string besideName_;       // while the new content lies beside the target, not yet in place
  std::string backupBeside_;     // while a backup is being made beside the listed name
};

}  // namespace

void AddChangeProblem(std::vector<ChangeProblem>& list, unsigned char kind, const std::string& file,
                      std::uint32_t position, DWORD error, const std::string& matched) {
  ChangeProblem problem;
  problem.FileName = AnsiString(file);
  problem.Kind = kind;
  problem.FilePosition = position;
  problem.MatchedText = AnsiString(matched.c_str());  // up to its first character 0
  problem.ErrorCode = error;
  list.push_back(problem);
}

FileRewriteResult RewriteChangedFile(const FileRewriteJob& job, FileRewriteRun& run) {
  FileRewriteResult result;
  Rewrite(job, run, result).Run();
  return result;
}

std::string BackupFileName(const std::string& file, const std::string& extension) {
  const std::size_t nameStart = file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1;
  const std::size_t dot = file.rfind('.');
  // Only a dot inside the file's own name, not its first byte (a hidden
  // file's name is not an extension), starts the extension.
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  return (hasExtension ? file.substr(0, dot) : file) + "." + extension;
}

HANDLE OpenListedFolder(int folder, const std::string& path) {
  return Win32Layer::OpenFolderAt(folder, FolderOf(path).c_str());
}

bool IsReadOnlyFile(HANDLE folder, const std::string& path) {
  const DWORD attributes = Win32Layer::GetFileAttributesInFolder(folder, NameOf(path).c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsReadOnlyFile(HANDLE opened) {
  BY_HANDLE_FILE_INFORMATION information;
  return !GetFileInformationByHandle(opened, &information) ||
         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace RegexComponent
