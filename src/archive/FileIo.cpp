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

#include "archive/ByteImage.h"

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return absolute.lexically_normal().string();
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

void ThrowCannotOpen(const std::string& path, int error) {
  ThrowCannotOpen(path, SystemErrorText(error));
}

void ThrowCannotOpen(const std::string& path, const std::string& reason) {
  throw EArchiveError("Cannot open file \"" + AbsolutePath(path) + "\". " + reason);
}

void ThrowCannotCreate(const std::string& path, int error) {
  throw EArchiveError("Cannot create file \"" + AbsolutePath(path) + "\". " + SystemErrorText(error));
}

// ---- reading ---------------------------------------------------------------

TFileForLoading::TFileForLoading(const std::string& path) {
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
  } else if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    reason = errno == EWOULDBLOCK ? "The file is locked by another program" : SystemErrorText(errno);
  }
  if (!reason.empty()) {
    ::close(fd_);
    fd_ = -1;
    ThrowCannotOpen(path, reason);
  }
  size_ = st.st_size;
}

TFileForLoading::~TFileForLoading() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void TFileForLoading::ReadExactly(void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    size_t ask = n < (size_t{1} << 30) ? n : (size_t{1} << 30);
    ssize_t got = ::read(fd_, out, ask);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EArchiveError(StreamReadErrorText);
    out += got;
    n -= static_cast<size_t>(got);
  }
}

size_t TFileForLoading::ReadAt(void* buffer, size_t n, int64_t offset) const {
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

// ---- replacing -------------------------------------------------------------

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

// Renames into place under a link's target rather than over the link.
std::string ResolveLink(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) return resolved;
  }
  return target;
}

void SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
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

  std::filesystem::path final(finalPath_);
  std::string folder = final.parent_path().string();
  std::string prefix = (folder.empty() ? std::string() : folder + "/") + "." +
                       final.filename().string() + ".";
  for (int attempt = 0; fd_ < 0; ++attempt) {
    tempPath_ = prefix + RandomSuffix() + ".tmp";
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) ThrowCannotCreate(target_, errno);
  }
  if (exists) {
    // The replacement keeps the old file's permissions and, where allowed, owner.
    ::fchmod(fd_, old.st_mode & 07777);
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not permitted for an ordinary user; the file is then the user's own.
    }
    if (S_ISREG(old.st_mode)) DropCachedPages(finalPath_);
  }
}

TReplacingFile::~TReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void TReplacingFile::ThrowWriteError(int error) {
  throw EArchiveError("Cannot write file \"" + AbsolutePath(target_) + "\". " + SystemErrorText(error));
}

void TReplacingFile::Write(const void* bytes, size_t n) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    size_t ask = n < (size_t{1} << 30) ? n : (size_t{1} << 30);
    ssize_t put = ::write(fd_, in, ask);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) ThrowWriteError(errno);
    if (put == 0) ThrowWriteError(EIO);
    in += put;
    n -= static_cast<size_t>(put);
  }
}

void TReplacingFile::WritePieces(const std::vector<TPiece>& pieces) {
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
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  bool synced = !flushToDisk_ || ::fsync(fd) == 0;
  int error = errno;
  bool closed = ::close(fd) == 0;
  if (!closed && synced) error = errno;
  if (!synced || !closed) ThrowWriteError(error);
}

void TReplacingFile::Commit() {
  Finish();
  if (tempPath_ != finalPath_ && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    ThrowCannotCreate(target_, errno);
  }
  committed_ = true;
  if (flushToDisk_) SyncFolderOf(finalPath_);
}

void CommitBoth(TReplacingFile& first, TReplacingFile& second) {
  first.Finish();
  second.Finish();
  // A second name for the first target's old file, so that it can be put back.
  // Where the file system has no hard links, the old file cannot be kept.
  const std::string& firstPath = first.finalPath_;
  const std::string backup = first.tempPath_ + ".old";
  const bool hadOld = ::access(firstPath.c_str(), F_OK) == 0;
  const bool keptOld = hadOld && ::link(firstPath.c_str(), backup.c_str()) == 0;
  try {
    first.Commit();
  } catch (...) {
    if (keptOld) ::unlink(backup.c_str());
    throw;
  }
  try {
    second.Commit();
  } catch (...) {
    if (keptOld) {
      ::rename(backup.c_str(), firstPath.c_str());
    } else if (!hadOld) {
      ::unlink(firstPath.c_str());
    }
    SyncFolderOf(firstPath);
    throw;
  }
  if (keptOld) ::unlink(backup.c_str());
}
