#pragma once
// One file of the archive opened for reading: read at offsets, and locked
// with an advisory lock (flock) that is held while it is open.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/Paths.h"

enum class TLockKind { Shared, Exclusive };

// How long to wait for a lock that another program holds.
struct TLockWait {
  std::chrono::milliseconds Limit{0};  // 0: fail at once
  // Told once, with the file's path, when a wait begins.
  std::function<void(const std::string& path)> OnWaiting;
  // Passes the time between two tries for the lock; empty: sleeps.
  std::function<void(std::chrono::milliseconds pause)> Pause = {};
  // Asked between two tries: false ends the wait at once, as if the lock
  // had been had (TakeLock then returns WaitNotWanted).
  std::function<bool()> StillWanted = {};
};

// One wait spread over several locks taken one after another: each takes
// what is left of it, and the waiting is told once.
class TWaitBudget {
 public:
  explicit TWaitBudget(const TLockWait& wait);
  TLockWait Remaining() const;

 private:
  TLockWait wait_;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<bool> told_ = std::make_shared<bool>(false);
};

// An open regular file for reading.
class TOpenFile {
 public:
  // "Cannot open file ..." when it is missing, no regular file, or (with
  // followLink false) a symbolic link. A FIFO chosen by mistake does not
  // hang the open.
  explicit TOpenFile(const std::string& path, bool followLink = true);
  ~TOpenFile();
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  // Takes the lock, waiting as told; "Cannot open file ... The file is locked
  // by another program" when the wait ends without it.
  void Lock(TLockKind kind, const TLockWait& wait);
  // Lock's work: the reason it failed (FileLockedText when the wait ran
  // out), WaitNotWanted, or empty once the lock is held.
  std::string TakeLock(TLockKind kind, const TLockWait& wait);
  static constexpr const char* WaitNotWanted = "(no longer wanted)";

  // Whether the path names this open file now: false once a save has renamed
  // another file into its place.
  bool IsNamedBy(const std::string& path) const;
  bool IsSameFile(const TOpenFile& other) const { return identity_ == other.identity_; }

  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }  // measured when opened and again when locked
  uid_t Owner() const { return owner_; }
  int Descriptor() const { return fd_; }
  // Reads up to n bytes from offset on, leaving no position behind; returns
  // how many, fewer only at the end of the file. "Cannot read file ..." with
  // the system's text when a read fails.
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;

 private:
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  TFileIdentity identity_;
  uid_t owner_ = 0;
};

// TOpenFile::ReadAt's work on any descriptor open for reading, of the file
// at the path, which a failure names: a read cut short goes on where it
// stopped, and one interrupted by a signal is made again.
size_t ReadFileAt(int fd, const std::string& path, int64_t offset, void* buffer, size_t n);
