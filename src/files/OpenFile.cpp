/*
 * Opens a regular file, remembers its identity, owner and size, and polls for an advisory lock
 * that lasts until the descriptor is closed. Lock turns the reason returned by TakeLock into an
 * exception, while TakeLock itself leaves the choice to its caller. When several locks share one
 * TWaitBudget, Remaining is to be called afresh before each, since it measures the time left at
 * that moment.
 */
#include "files/OpenFile.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "files/ArchiveError.h"
#include "files/FileCalls.h"

TWaitBudget::TWaitBudget(const TLockWait& wait)
    : wait_(wait), deadline_(std::chrono::steady_clock::now() + wait.Limit) {}

TLockWait TWaitBudget::Remaining() const {
  using namespace std::chrono;
  TLockWait rest = wait_;
  // With a limit of 1000 ms and 300 ms spent, 700 ms are left. Past the deadline the result is 0,
  // which still allows one try for the lock.
  rest.Limit = std::max(milliseconds{0}, duration_cast<milliseconds>(deadline_ - steady_clock::now()));
  // The flag is shared through its pointer, so a wait told by one returned TLockWait silences
  // those handed out before and after it.
  rest.OnWaiting = [onWaiting = wait_.OnWaiting, told = told_](const std::string& path) {
    if (!*told && onWaiting) onWaiting(path);
    *told = true;
  };
  return rest;
}

TOpenFile::TOpenFile(const std::string& path, bool followLink) : path_(path) {
  // Non-blocking, so that a FIFO chosen by mistake cannot hang the open.
  fd_ = FileCalls.OpenToRead(path.c_str(), O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd_ < 0) throw CannotOpenError(path, errno);
  struct stat st {};
  std::string reason;
  if (FileCalls.Fstat(fd_, &st) != 0) {
    reason = SystemErrorText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = SystemErrorText(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";  // a FIFO, socket or device is no archive file
  }
  if (!reason.empty()) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    FileCalls.Close(fd_);
    fd_ = -1;
    throw CannotOpenError(path, reason);
  }
  size_ = st.st_size;
  identity_ = IdentityOf(st);
  owner_ = st.st_uid;
}

TOpenFile::~TOpenFile() {
  if (fd_ >= 0) FileCalls.Close(fd_);  // closing releases the lock
}

void TOpenFile::Lock(TLockKind kind, const TLockWait& wait) {
  const std::string refused = TakeLock(kind, wait);
  if (!refused.empty()) throw CannotOpenError(path_, refused);
}

std::string TOpenFile::TakeLock(TLockKind kind, const TLockWait& wait) {
  using namespace std::chrono;
  const int operation = (kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = steady_clock::now() + wait.Limit;
  // flock cannot wait against a deadline, so the lock is asked for again
  // after pauses that grow from 1 ms to 50 ms.
  milliseconds pause{1};
  bool told = false;
  while (FileCalls.Flock(fd_, operation) != 0) {
    // A signal's interruption is no refusal: the lock is asked for again without a pause.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SystemErrorText(errno);
    if (wait.StillWanted && !wait.StillWanted()) return WaitNotWanted;
    const auto now = steady_clock::now();
    // Checked only after a failed try, so a limit of 0 still takes a free lock.
    if (now >= deadline) return FileLockedText;
    if (!told && wait.OnWaiting) wait.OnWaiting(path_);
    told = true;
    // The last pause is cut to the time left, and rounding up keeps it from becoming 0 ms just
    // before the deadline.
    const milliseconds rest = std::min(pause, ceil<milliseconds>(deadline - now));
    if (wait.Pause) wait.Pause(rest);
    else std::this_thread::sleep_for(rest);
    pause = std::min(pause * 2, milliseconds{50});
  }
  struct stat st {};
  // Another program may have changed the file's length while this one waited, so the size from the
  // opening may be stale.
  if (FileCalls.Fstat(fd_, &st) == 0) size_ = st.st_size;
  return {};
}

bool TOpenFile::IsNamedBy(const std::string& path) const { return IdentityOf(path) == identity_; }

size_t TOpenFile::ReadAt(int64_t offset, void* buffer, size_t n) const {
  return ReadFileAt(fd_, path_, offset, buffer, n);
}

size_t ReadFileAt(int fd, const std::string& path, int64_t offset, void* buffer, size_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    size_t ask = std::min(n - done, size_t{1} << 30);
    ssize_t got = FileCalls.Pread(fd, out + done, ask, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CannotReadError(path, errno);
    // End of file: 100 bytes asked for at offset 950 of a 1000-byte file give 50, then 0, and 50
    // is returned.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}
