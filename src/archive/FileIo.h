#pragma once
// The file-system services the core needs, on POSIX calls.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveError.h"  // AbsolutePath

// The operating system's description of an error number.
std::string SystemErrorText(int error);

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error);
[[noreturn]] void ThrowCannotOpen(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowCannotCreate(const std::string& path, int error);
[[noreturn]] void ThrowCannotCreate(const std::string& path, const std::string& reason);

// Whether both paths name one file: the same device and inode, through links
// too; or, when neither exists yet, the same place.
bool AreSameFile(const std::string& first, const std::string& second);

enum class TLockKind { Shared, Exclusive };

// How long to wait for a lock that another program holds.
struct TLockWait {
  std::chrono::milliseconds Limit{0};  // 0: fail at once
  // Told once, with the file's path, when a wait begins.
  std::function<void(const std::string& path)> OnWaiting;
  // Passes the time between two tries for the lock; empty: sleeps. A window
  // handles its events here, so that it keeps painting while it waits.
  std::function<void(std::chrono::milliseconds pause)> Pause = {};
};

// The text of a lock that could not be had within its wait.
inline constexpr const char* FileLockedText = "The file is locked by another program";

// An open regular file for reading, with an advisory lock (flock) held while
// it is open.
class TFileForLoading {
 public:
  // Opens the file without locking it: "Cannot open file ..." when it is
  // missing or no regular file.
  explicit TFileForLoading(const std::string& path);
  ~TFileForLoading();
  TFileForLoading(const TFileForLoading&) = delete;
  TFileForLoading& operator=(const TFileForLoading&) = delete;

  // Takes the lock, waiting as told; "Cannot open file ... The file is locked
  // by another program" when the wait ends without it.
  void Lock(TLockKind kind, const TLockWait& wait);
  // Whether the path names this open file now: false once a save has renamed
  // another file into its place.
  bool IsNamedBy(const std::string& path) const;
  bool IsSameFile(const TFileForLoading& other) const;

  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }  // measured when opened and again when locked
  // Reads up to n bytes from offset on, leaving no position behind; returns
  // how many, fewer only at the end of the file. "Stream read error" when a
  // read fails.
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;

 private:
  friend class TReplacingFile;  // copies from the open file
  friend class TLockedPair;     // words its own failures
  // Lock's work: the reason it failed, or empty once the lock is held.
  std::string TakeLock(TLockKind kind, const TLockWait& wait);
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The two files of an archive, open and locked by the one protocol that every
// reader and writer of the pair follows (the README's "Many programs, one
// archive"): the index is locked first, then the data file, and once both
// locks are held both paths must still name the files locked; otherwise a save
// has renamed new files into place meanwhile, and both are opened again.
// Paths that name one file share one open file and one lock.
class TLockedPair {
 public:
  // Fails as TFileForLoading does; the wait covers all the retries together.
  TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait);
  // For a save about to rename new files over these paths: a file that does
  // not exist, or cannot be opened, is not locked and is no failure; a lock
  // that cannot be had fails with "Cannot create file ...".
  static std::unique_ptr<TLockedPair> ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                   const TLockWait& wait);

  const TFileForLoading& Index() const { return *index_; }
  const TFileForLoading& Data() const { return data_ ? *data_ : *index_; }

 private:
  TLockedPair() = default;
  void Open(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait,
            bool forReplacing);

  std::unique_ptr<TFileForLoading> index_;
  std::unique_ptr<TFileForLoading> data_;  // null when it is the index's file, or not there
};

// The link and rename calls of the replacing files. Tests swap them to see a
// refused hard link or a failed rename; everything else leaves them alone.
struct TFileCalls {
  int (*Link)(const char* from, const char* to);
  int (*Rename)(const char* from, const char* to);
};
extern TFileCalls FileCalls;

// Replaces a file without ever leaving it half written: the bytes go to a new
// file beside the target, which is flushed to disk and only then renamed over
// the target. Until Commit the target is untouched; a TReplacingFile that is
// destroyed without Commit removes its new file.
class TReplacingFile {
 public:
  struct TOptions {
    // False: the file is renamed into place without waiting for the disk,
    // for a batch of files that can be written again.
    bool FlushToDisk = true;
    // True: a target that is a symbolic link passes the bytes on to the
    // link's target. False: the link itself is replaced, as a rename does.
    bool FollowLink = true;
    // True: a target that does not exist yet is created under an exclusive
    // create (which never follows a link) and written in place, saving the
    // rename; until Commit it is removed again on failure.
    bool CreateMissingInPlace = false;
    // True: the old file's pages are dropped from the page cache at the
    // start, so the new bytes take them over instead of new memory. False for
    // a new file that copies from the old one.
    bool DropOldPages = true;
  };
  explicit TReplacingFile(const std::string& target, bool flushToDisk = true)  // "Cannot create file ..."
      : TReplacingFile(target, TOptions{.FlushToDisk = flushToDisk}) {}
  TReplacingFile(const std::string& target, const TOptions& options);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  void Write(const void* bytes, size_t n);
  // Writes the first n bytes of an open file, copied inside the kernel where
  // the file systems allow it; "Stream read error" when the file is shorter.
  void CopyFrom(const TFileForLoading& source, int64_t n);
  // Writes the pieces one after another, many of them to a system call: the
  // same bytes as a Write for each, without paying a call for every piece.
  struct TPiece {
    const uint8_t* Bytes;
    size_t Size;
  };
  void WritePieces(const std::vector<TPiece>& pieces);
  // Flushes the new file to disk and closes it.
  void Finish();
  // Finishes if needed, then renames the new file over the target and
  // flushes the folder. Once a write or Finish has failed, Commit fails
  // again with that error and never puts the file in place.
  void Commit();

 private:
  friend void CommitBoth(TReplacingFile& first, TReplacingFile& second);

  // Writing: bytes may still come. Finished: flushed and closed, ready for
  // the rename. InPlace: renamed over the target. Failed: a write, the flush
  // or the close failed; the new file can only be removed.
  enum class TState { Writing, Finished, InPlace, Failed };

  [[noreturn]] void ThrowWriteError(int error);
  void RenameIntoPlace();

  std::string target_;      // the path the user named
  std::string finalPath_;   // where the bytes land (a link's target)
  std::string tempPath_;
  int fd_ = -1;
  bool flushToDisk_ = true;
  TState state_ = TState::Writing;
  int error_ = 0;           // what made the file Failed
};

// Replaces two files so that a failure anywhere leaves both as they were:
// both new files are finished before either is renamed into place, the old
// first file is kept under a second name (a hard link, or a synced copy where
// the file system refuses the link), and when the second cannot be renamed,
// the first target gets its old file back. Should that fail too, the error
// names where the old file is kept. When both name one file, only the first
// is put in place. The folders are flushed once both renames are done.
void CommitBoth(TReplacingFile& first, TReplacingFile& second);
