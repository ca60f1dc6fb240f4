#include "archive/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "archive/ArchiveError.h"

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

void ThrowCannotOpen(const std::string& path, int error) {
  ThrowCannotOpen(path, SystemErrorText(error));
}

void ThrowCannotOpen(const std::string& path, const std::string& reason) {
  throw EArchiveError(CannotText("open file", path, reason));
}

void ThrowCannotCreate(const std::string& path, int error) { ThrowCannotCreate(path, SystemErrorText(error)); }

void ThrowCannotCreate(const std::string& path, const std::string& reason) {
  throw EArchiveError(CannotText("create file", path, reason));
}

bool AreSameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  const bool firstExists = ::stat(first.c_str(), &a) == 0;
  const bool secondExists = ::stat(second.c_str(), &b) == 0;
  if (firstExists && secondExists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (firstExists || secondExists) return false;
  // Neither is there yet: one file once written when both name one place.
  std::error_code ec1, ec2;
  const auto place1 = std::filesystem::weakly_canonical(first, ec1);
  const auto place2 = std::filesystem::weakly_canonical(second, ec2);
  return !ec1 && !ec2 && place1 == place2;
}

// ---- reading and locking ---------------------------------------------------

TFileForLoading::TFileForLoading(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO chosen by mistake cannot hang the open.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ThrowCannotOpen(path, errno);
  struct stat st {};
  std::string reason;
  if (::fstat(fd_, &st) != 0) {
    reason = SystemErrorText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = SystemErrorText(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";  // a FIFO, socket or device is no archive file
  }
  if (!reason.empty()) {
    ::close(fd_);
    fd_ = -1;
    ThrowCannotOpen(path, reason);
  }
  size_ = st.st_size;
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

TFileForLoading::~TFileForLoading() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void TFileForLoading::Lock(TLockKind kind, const TLockWait& wait) {
  const std::string refused = TakeLock(kind, wait);
  if (!refused.empty()) ThrowCannotOpen(path_, refused);
}

std::string TFileForLoading::TakeLock(TLockKind kind, const TLockWait& wait) {
  using namespace std::chrono;
  const int operation = (kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = steady_clock::now() + wait.Limit;
  // flock cannot wait against a deadline, so the lock is asked for again
  // after pauses that grow from 1 ms to 50 ms.
  milliseconds pause{1};
  bool told = false;
  while (::flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SystemErrorText(errno);
    const auto now = steady_clock::now();
    if (now >= deadline) return FileLockedText;
    if (!told && wait.OnWaiting) wait.OnWaiting(path_);
    told = true;
    const milliseconds rest = std::min(pause, ceil<milliseconds>(deadline - now));
    if (wait.Pause) wait.Pause(rest);
    else std::this_thread::sleep_for(rest);
    pause = std::min(pause * 2, milliseconds{50});
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = st.st_size;
  return {};
}

bool TFileForLoading::IsNamedBy(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool TFileForLoading::IsSameFile(const TFileForLoading& other) const {
  return device_ == other.device_ && inode_ == other.inode_;
}

size_t TFileForLoading::ReadAt(int64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    size_t ask = std::min(n - done, size_t{1} << 30);
    ssize_t got = ::pread(fd_, out + done, ask, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EArchiveError(StreamReadErrorText);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

TLockedPair::TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                         const TLockWait& wait) {
  Open(indexPath, dataPath, kind, wait, false);
}

std::unique_ptr<TLockedPair> TLockedPair::ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                       const TLockWait& wait) {
  std::unique_ptr<TLockedPair> pair(new TLockedPair);
  pair->Open(indexPath, dataPath, TLockKind::Exclusive, wait, true);
  return pair;
}

// Why one check after both locks is enough: a save renames new files over
// the pair only while it holds exclusive locks on the old files of both
// paths, and at every moment of its renames (and of putting old files back
// after a failure) at least one of the files that the paths name is still
// locked by it. So when this process holds its locks on the files that both
// paths name, no save is half way, and none can begin until it lets go.
void TLockedPair::Open(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                       const TLockWait& wait, bool forReplacing) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + wait.Limit;
  bool told = false;
  TLockWait remaining{milliseconds{0}, [&](const std::string& path) {
                        if (!told && wait.OnWaiting) wait.OnWaiting(path);
                        told = true;
                      },
                      wait.Pause};
  auto open = [forReplacing](const std::string& path) {
    if (!forReplacing) return std::make_unique<TFileForLoading>(path);
    try {
      return std::make_unique<TFileForLoading>(path);
    } catch (const EArchiveError&) {
      return std::unique_ptr<TFileForLoading>();  // a new file, or one this process cannot read
    }
  };
  auto lock = [&](TFileForLoading* file) {
    if (file == nullptr) return;
    remaining.Limit = std::max(milliseconds{0}, duration_cast<milliseconds>(deadline - steady_clock::now()));
    const std::string refused = file->TakeLock(kind, remaining);
    // A save that may not replace a file cannot create it.
    if (!refused.empty() && forReplacing) ThrowCannotCreate(file->Path(), refused);
    if (!refused.empty()) ThrowCannotOpen(file->Path(), refused);
  };
  auto isNamedBy = [](const TFileForLoading* file, const std::string& path) {
    return file == nullptr || file->IsNamedBy(path);
  };
  for (;;) {
    index_ = open(indexPath);
    lock(index_.get());
    data_ = open(dataPath);
    if (index_ && data_ && data_->IsSameFile(*index_)) {
      data_.reset();  // a second lock on the same file would wait for the first
      if (isNamedBy(index_.get(), indexPath) && isNamedBy(index_.get(), dataPath)) return;
    } else {
      lock(data_.get());
      if (isNamedBy(index_.get(), indexPath) && isNamedBy(data_.get(), dataPath)) return;
    }
    data_.reset();
    index_.reset();
  }
}

// ---- replacing -------------------------------------------------------------

TFileCalls FileCalls{::link, ::rename};

namespace {

std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  std::minstd_rand rng(seed ^ static_cast<unsigned>(::getpid()) ^ (counter++ * 2654435761u));
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 8; ++i) s += digits[rng() % (sizeof digits - 1)];
  return s;
}

// A fresh name beside the file: "." and at most the first 32 bytes of its
// name, so that the user can tell whose it is, then a random part and the
// ending. Its length is bounded, so any name the file system takes for the
// target leaves room for it.
std::string NameBeside(const std::string& path, const char* ending) {
  constexpr size_t KeptBytes = 32;
  std::filesystem::path file(path);
  std::string name = file.filename().string();
  size_t keep = std::min(name.size(), KeptBytes);
  // Not inside a UTF-8 sequence.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string folder = file.parent_path().string();
  return (folder.empty() ? std::string() : folder + "/") + "." + name.substr(0, keep) + "." + RandomSuffix() +
         ending;
}

// Creates a new file beside the path under a fresh name; returns its
// descriptor and sets newPath, or returns -1 with errno set.
int CreateBeside(const std::string& path, const char* ending, std::string& newPath) {
  for (int attempt = 0;; ++attempt) {
    newPath = NameBeside(path, ending);
    int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt > 100) return fd;
  }
}

// The new file keeps the old file's permissions and, where allowed, owner.
void TakeOwnerAndMode(int fd, const struct stat& old) {
  ::fchmod(fd, old.st_mode & 07777);
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not permitted for an ordinary user; the file is then the user's own.
  }
}

// Renames into place under a link's target rather than over the link.
std::string ResolveLink(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) return resolved;
  }
  return target;
}

// Flushes the folder that holds the path, so that a rename in it lasts;
// returns 0 or the error number.
int SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

[[noreturn]] void ThrowCannotWrite(const std::string& path, int error) {
  throw EArchiveError(CannotText("write file", path, SystemErrorText(error)));
}

// Lets the kernel drop its cached copy of a file about to be replaced. The
// new file's bytes then take over those pages instead of new memory: saving
// 1.5 GiB over an existing archive took 4.6 s with the old copy cached and
// 2 s without. The file itself is untouched, so a save that fails still
// leaves it as it was.
void DropCachedPages(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Writes all n bytes to fd; returns 0 or the error number.
int WriteAll(int fd, const void* bytes, size_t n) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    ssize_t put = ::write(fd, in, std::min(n, size_t{1} << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    in += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

// Copies the first n bytes of `in` (fewer when it ends first) to `out` at its
// position: inside the kernel where the two file systems allow it, else
// through a buffer. Returns how many bytes were copied, or -1 with errno set.
int64_t CopyFileStart(int in, int out, int64_t n) {
  off_t from = 0;
  bool inKernel = true;
  std::vector<char> buffer;
  while (from < n) {
    const size_t ask = static_cast<size_t>(std::min<int64_t>(n - from, int64_t{1} << 30));
    ssize_t done;
    if (inKernel) {
      done = ::copy_file_range(in, &from, out, nullptr, ask, 0);
      if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        inKernel = false;  // these two file systems cannot copy between them
        continue;
      }
    } else {
      buffer.resize(size_t{1} << 20);
      done = ::pread(in, buffer.data(), std::min(ask, buffer.size()), from);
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

// Copies the whole file at `from` into fd; returns 0 or the error number.
int CopyFileInto(const std::string& from, int fd) {
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  int error = CopyFileStart(in, fd, INT64_MAX) < 0 ? errno : 0;
  ::close(in);
  return error;
}

// The old file of a target, kept under a second name beside it while the
// pair is renamed, so that it can be put back. A hard link where the file
// system allows one; else a copy, written and flushed to disk before any
// rename. Without an old file there is nothing to keep. The second name goes
// when the object does, unless the old file was put back through it.
class TKeptOldFile {
 public:
  explicit TKeptOldFile(const std::string& target) : target_(target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return;
    path_ = NameBeside(target, ".old");
    if (FileCalls.Link(target.c_str(), path_.c_str()) == 0) return;
    int fd = CreateBeside(target, ".old", path_);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      TakeOwnerAndMode(fd, old);
      error = CopyFileInto(target, fd);
      if (error == 0 && ::fsync(fd) != 0) error = errno;
      if (::close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) {
      const std::string kept = path_;
      if (fd >= 0) ::unlink(kept.c_str());
      path_.clear();
      ThrowCannotCreate(kept, error);
    }
  }
  ~TKeptOldFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TKeptOldFile(const TKeptOldFile&) = delete;
  TKeptOldFile& operator=(const TKeptOldFile&) = delete;

  // Puts the old file back in place of the target, or, without one, removes
  // the target. When that fails, the error (after the failure that called
  // for the restore) says where the old file is kept, and it stays there.
  void PutBack(const std::string& failure) {
    const bool hadOld = !path_.empty();
    if (hadOld ? FileCalls.Rename(path_.c_str(), target_.c_str()) == 0 : ::unlink(target_.c_str()) == 0) {
      path_.clear();
      SyncFolderOf(target_);  // best effort: the save is failing already
      return;
    }
    const int error = errno;
    std::string kept = hadOld ? " The old file is kept as \"" + AbsolutePath(path_) + "\"." : std::string();
    path_.clear();
    throw EArchiveError(failure + " " + CannotText("restore file", target_, SystemErrorText(error)) + "." + kept);
  }

 private:
  std::string target_;
  std::string path_;  // empty when nothing is kept
};

}  // namespace

TReplacingFile::TReplacingFile(const std::string& target, const TOptions& options)
    : target_(target),
      finalPath_(options.FollowLink ? ResolveLink(target) : target),
      flushToDisk_(options.FlushToDisk) {
  if (options.CreateMissingInPlace) {
    fd_ = ::open(finalPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempPath_ = finalPath_;  // removed again unless committed
      return;
    }
    if (errno != EEXIST) ThrowCannotCreate(target_, errno);
  }
  struct stat old {};
  bool exists = ::stat(finalPath_.c_str(), &old) == 0;
  // A link that is replaced itself passes nothing of its target on.
  struct stat own {};
  if (!options.FollowLink && ::lstat(finalPath_.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) exists = false;
  if (exists && S_ISDIR(old.st_mode)) ThrowCannotCreate(target_, EISDIR);
  fd_ = CreateBeside(finalPath_, ".tmp", tempPath_);
  if (fd_ < 0) {
    const int error = errno;
    tempPath_.clear();
    ThrowCannotCreate(target_, error);
  }
  if (exists) {
    TakeOwnerAndMode(fd_, old);
    if (S_ISREG(old.st_mode) && options.DropOldPages) DropCachedPages(finalPath_);
  }
}

TReplacingFile::~TReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (state_ != TState::InPlace && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void TReplacingFile::ThrowWriteError(int error) {
  state_ = TState::Failed;
  error_ = error;
  ThrowCannotWrite(target_, error);
}

void TReplacingFile::Write(const void* bytes, size_t n) {
  if (state_ != TState::Writing) ThrowWriteError(error_ != 0 ? error_ : EBADF);
  if (int error = WriteAll(fd_, bytes, n); error != 0) ThrowWriteError(error);
}

void TReplacingFile::CopyFrom(const TFileForLoading& source, int64_t n) {
  if (state_ != TState::Writing) ThrowWriteError(error_ != 0 ? error_ : EBADF);
  const int64_t copied = CopyFileStart(source.fd_, fd_, n);
  if (copied < 0) ThrowWriteError(errno);
  if (copied < n) throw EArchiveError(StreamReadErrorText);  // the file shrank meanwhile
}

void TReplacingFile::WritePieces(const std::vector<TPiece>& pieces) {
  if (state_ != TState::Writing) ThrowWriteError(error_ != 0 ? error_ : EBADF);
  std::vector<iovec> batch;
  size_t first = 0;
  while (first < pieces.size()) {
    batch.clear();
    size_t end = first;
    for (; end < pieces.size() && batch.size() < IOV_MAX; ++end) {
      batch.push_back({const_cast<uint8_t*>(pieces[end].Bytes), pieces[end].Size});
    }
    ssize_t put = ::writev(fd_, batch.data(), static_cast<int>(batch.size()));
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
  int fd = fd_;
  fd_ = -1;
  bool synced = !flushToDisk_ || ::fsync(fd) == 0;
  int error = errno;
  bool closed = ::close(fd) == 0;
  if (!closed && synced) error = errno;
  if (!synced || !closed) ThrowWriteError(error);
  state_ = TState::Finished;
}

void TReplacingFile::RenameIntoPlace() {
  Finish();
  if (state_ == TState::InPlace) return;
  // A file created in place (a target that did not exist) needs no rename.
  if (tempPath_ != finalPath_ && FileCalls.Rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    ThrowCannotCreate(target_, errno);
  }
  state_ = TState::InPlace;
}

void TReplacingFile::Commit() {
  RenameIntoPlace();
  if (!flushToDisk_) return;
  if (int error = SyncFolderOf(finalPath_); error != 0) ThrowCannotWrite(target_, error);
}

namespace {

// Whether two paths name one file, the links on the way resolved.
bool NameOneFile(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  auto canonicalA = std::filesystem::weakly_canonical(a, errorA);
  auto canonicalB = std::filesystem::weakly_canonical(b, errorB);
  return errorA || errorB ? a == b : canonicalA == canonicalB;
}

}  // namespace

void CommitBoth(TReplacingFile& first, TReplacingFile& second) {
  first.Finish();
  second.Finish();
  if (NameOneFile(first.finalPath_, second.finalPath_)) {
    first.Commit();
    return;
  }
  {
    TKeptOldFile oldFirst(first.finalPath_);
    first.RenameIntoPlace();
    try {
      second.RenameIntoPlace();
    } catch (const EArchiveError& error) {
      oldFirst.PutBack(error.what());
      throw;
    }
  }  // the old first file's second name goes here
  for (const TReplacingFile* file : {&first, &second}) {
    if (!file->flushToDisk_) continue;
    if (int error = SyncFolderOf(file->finalPath_); error != 0) ThrowCannotWrite(file->target_, error);
  }
}
