#include "files/ReplacingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "files/ArchiveError.h"
#include "files/FileCalls.h"
#include "files/OpenFile.h"
#include "files/Paths.h"

namespace {

// Creates a new file beside the path under a fresh name; returns its
// descriptor and sets newPath, or returns -1 with errno set.
int CreateBeside(const std::string& path, TTemporaryKind kind, std::string& newPath) {
  for (int attempt = 0;; ++attempt) {
    newPath = TemporaryBeside(path, kind);
    int fd = FileCalls.Open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt > 100) return fd;
  }
}

// The new file keeps the old file's permissions and, where allowed, owner.
void TakeOwnerAndMode(int fd, const struct stat& old) {
  FileCalls.Fchmod(fd, old.st_mode & 07777);
  if (FileCalls.Fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not permitted for an ordinary user; the file is then the user's own.
  }
}

// Lets the kernel drop its cached copy of a file about to be replaced. The
// new file's bytes then take over those pages instead of new memory: saving
// 1.5 GiB over an existing archive took 4.6 s with the old copy cached and
// 2 s without. The file itself is untouched, so a save that fails still
// leaves it as it was.
void DropCachedPages(const std::string& path) {
  int fd = FileCalls.OpenToRead(path.c_str(), O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  FileCalls.Fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  FileCalls.Close(fd);
}

// Copies the first n bytes of `in` (fewer when it ends first) to `out` at its
// position: inside the kernel where the two file systems allow it, else
// through a buffer. Returns how many bytes were copied, or -1 with errno set;
// a read of `in` that fails throws "Cannot read file ...".
int64_t CopyFileStart(const TOpenFile& in, int out, int64_t n) {
  off_t from = 0;
  bool inKernel = true;
  std::vector<char> buffer;
  while (from < n) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(n - from, int64_t{1} << 30));
    ssize_t done;
    if (inKernel) {
      done = FileCalls.CopyFileRange(in.Descriptor(), &from, out, nullptr, ask, 0);
      if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        inKernel = false;  // these two file systems cannot copy between them
        continue;
      }
    } else {
      buffer.resize(size_t{1} << 20);
      done = static_cast<ssize_t>(in.ReadAt(from, buffer.data(), std::min(ask, buffer.size())));
      if (done > 0) {
        if (int error = WriteAll(out, buffer.data(), static_cast<size_t>(done)); error != 0) {
          errno = error;
          return -1;
        }
        from += done;
      }
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;  // the end of `in`
  }
  return from;
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& target, const TOptions& options)
    : target_(target),
      finalPath_(options.FollowLink ? ResolveLink(target) : target),
      flushToDisk_(options.FlushToDisk) {
  struct stat old {};
  bool exists = FileCalls.Stat(finalPath_.c_str(), &old) == 0;
  // A link that is replaced itself passes nothing of its target on.
  struct stat own {};
  if (!options.FollowLink && FileCalls.Lstat(finalPath_.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) exists = false;
  if (exists && S_ISDIR(old.st_mode)) throw CannotCreateError(target_, EISDIR);
  fd_ = CreateBeside(finalPath_, TTemporaryKind::Save, newPath_);
  if (fd_ < 0) {
    const int error = errno;
    newPath_.clear();
    throw CannotCreateError(target_, error);
  }
  registration_ = TTemporaryRegistration(newPath_);
  // The lock tells a live writer's file from a dead one's; a new file of
  // our own cannot be locked by anyone else yet.
  FileCalls.Flock(fd_, LOCK_EX | LOCK_NB);
  if (exists && options.KeepOldOwner) TakeOwnerAndMode(fd_, old);
  if (exists && S_ISREG(old.st_mode) && options.DropOldPages) DropCachedPages(finalPath_);
}

TReplacingFile::~TReplacingFile() {
  // The file goes before its lock does, so no other process takes it for dead.
  if (state_ != TState::InPlace && state_ != TState::Kept && !newPath_.empty()) FileCalls.Unlink(newPath_.c_str());
  Close();
}

void TReplacingFile::ThrowWriteError(int error) {
  state_ = TState::Failed;
  error_ = error;
  throw CannotWriteError(target_, error);
}

void TReplacingFile::CheckWriting() {
  if (state_ != TState::Writing) ThrowWriteError(error_ != 0 ? error_ : EBADF);
}

void TReplacingFile::Write(const void* bytes, size_t n) {
  CheckWriting();
  if (int error = WriteAll(fd_, bytes, n); error != 0) ThrowWriteError(error);
}

void TReplacingFile::CopyFrom(const TOpenFile& source, int64_t n) {
  CheckWriting();
  const int64_t copied = CopyFileStart(source, fd_, n);
  if (copied < 0) ThrowWriteError(errno);
  if (copied < n) throw EArchiveError(StreamReadErrorText);  // the file shrank meanwhile
}

void TReplacingFile::WritePieces(const std::vector<TPiece>& pieces) {
  CheckWriting();
  std::vector<iovec> batch;
  size_t first = 0;
  while (first < pieces.size()) {
    batch.clear();
    size_t end = first;
    for (; end < pieces.size() && batch.size() < IOV_MAX; ++end) {
      batch.push_back({const_cast<uint8_t*>(pieces[end].Bytes), pieces[end].Size});
    }
    ssize_t put = FileCalls.Writev(fd_, batch.data(), static_cast<int>(batch.size()));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) ThrowWriteError(errno);
    // Whatever a short write left of the batch goes through Write.
    size_t done = static_cast<size_t>(put);
    for (size_t i = first; i < end; ++i) {
      size_t taken = std::min(done, pieces[i].Size);
      done -= taken;
      if (taken < pieces[i].Size) Write(pieces[i].Bytes + taken, pieces[i].Size - taken);
    }
    first = end;
  }
}

void TReplacingFile::Finish() {
  if (state_ == TState::Failed) ThrowWriteError(error_);
  if (state_ != TState::Writing) return;
  if (flushToDisk_ && FileCalls.Fsync(fd_) != 0) ThrowWriteError(errno);
  state_ = TState::Finished;
}

void TReplacingFile::MoveIntoPlace() {
  Finish();
  if (state_ == TState::InPlace) return;
  if (state_ == TState::Kept) throw CannotCreateError(target_, EBADF);
  if (FileCalls.Rename(newPath_.c_str(), finalPath_.c_str()) != 0) throw CannotCreateError(target_, errno);
  state_ = TState::InPlace;
  registration_.Release();
}

bool TReplacingFile::SwapIntoPlace() {
  Finish();
  if (FileCalls.Exchange(newPath_.c_str(), finalPath_.c_str()) != 0) return false;
  state_ = TState::InPlace;
  registration_.Release();
  return true;
}

bool TReplacingFile::UndoSwap() {
  if (FileCalls.Exchange(newPath_.c_str(), finalPath_.c_str()) != 0) return false;
  state_ = TState::Finished;
  registration_ = TTemporaryRegistration(newPath_);
  return true;
}

void TReplacingFile::KeepNewFile() {
  state_ = TState::Kept;
  registration_.Release();
}

void TReplacingFile::Close() {
  if (fd_ >= 0) FileCalls.Close(fd_);
  fd_ = -1;
}

void TReplacingFile::Commit() {
  MoveIntoPlace();
  Close();
  if (!flushToDisk_) return;
  if (int error = SyncFolderOf(finalPath_); error != 0) throw CannotWriteError(target_, error);
}

// ---- a batch ------------------------------------------------------------------

TReplacingBatch::TReplacingBatch(const std::string& folder) : folder_(folder) {
  folderFd_ = FileCalls.OpenToRead(folder.c_str(), O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) throw CannotWriteFolderError(folder, SystemErrorText(errno));
  // Every batch in the folder holds its lock shared; when the lock can be
  // had alone, the new files of batches in the folder are dead batches'.
  if (FileCalls.Flock(folderFd_, LOCK_EX | LOCK_NB) == 0) RemoveDeadTemporaries(folder, "", TTemporaryKind::Export);
  FileCalls.Flock(folderFd_, LOCK_SH);
}

TReplacingBatch::~TReplacingBatch() {
  for (TNewFile& file : files_) {
    if (!file.NewPath.empty()) FileCalls.Unlink(file.NewPath.c_str());
  }
  FileCalls.Close(folderFd_);
}

void TReplacingBatch::Add(const std::string& target, const void* bytes, size_t n) {
  TNewFile file{target, {}, {}};
  int fd = CreateBeside(target, TTemporaryKind::Export, file.NewPath);
  if (fd < 0) throw CannotCreateError(target, errno);
  file.Registration = TTemporaryRegistration(file.NewPath);
  int error = WriteAll(fd, bytes, n);
  if (FileCalls.Close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    FileCalls.Unlink(file.NewPath.c_str());
    throw CannotWriteError(target, error);
  }
  files_.push_back(std::move(file));
}

std::vector<std::pair<std::string, std::string>> TReplacingBatch::Commit() {
  // One flush of the file system writes every new file's bytes.
  if (!files_.empty() && FileCalls.Syncfs(folderFd_) != 0) throw CannotWriteFolderError(folder_, SystemErrorText(errno));
  std::vector<std::pair<std::string, std::string>> failed;
  for (TNewFile& file : files_) {
    if (FileCalls.Rename(file.NewPath.c_str(), file.Target.c_str()) != 0) {
      failed.emplace_back(file.Target, CannotCreateError(file.Target, errno).what());
      continue;  // removed with the batch
    }
    file.NewPath.clear();
    file.Registration.Release();
  }
  if (int error = SyncFolder(folder_); error != 0) throw CannotWriteFolderError(folder_, SystemErrorText(error));
  return failed;
}
