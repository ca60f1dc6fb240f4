#pragma once
// The archive's pair of files: opening them as one pair under the pair's
// locks, and replacing both as one transaction.
//
// Calling sequence of a save
// --------------------------
//   TReplacingFile index(indexPath), data(dataPath);   // new files beside the targets
//   index.Write(...); data.Write(...);                  // the new bytes
//   CommitPair(index, data, locking);                   // both in place, or neither
// Nothing is in place before CommitPair; a TReplacingFile destroyed without
// it removes its new file, and so does a SIGINT, SIGTERM or SIGHUP.
//
// What CommitPair does, in order
// ------------------------------
//  1. Flushes both new files to disk.
//  2. Takes the pair's exclusive lock (TLockedPair), unless the caller holds
//     it; completes an interrupted save found there (RecoverPair) and
//     removes what dead saves left beside the two targets.
//  3. Writes the commit record, a small file beside the index named
//     CommitRecordPath(indexPath): whole and flushed under a temporary name,
//     then renamed to its own. It names each new file and its target and
//     identifies the new file by device, inode and size; a checksum covers
//     the record, so that a record cut short is no record.
//  4. Flushes the index's folder, which holds the record and the new index
//     (and the data file's folder first, when it is another): THE COMMIT
//     POINT. Before it the old pair is the truth; after it the new one is, and
//     the save is completed even if the process dies.
//  5. Renames the new index over the old one (swapping the two names where
//     the file system can, so that a failure of the next rename can still be
//     undone), then the new data file over the old one.
//  6. Flushes the folders and removes the record.
// From the record to its end the save holds SIGINT, SIGTERM and SIGHUP back. Its
// new files are locked by it while it lives, the commit record too.
//
// Recovery
// --------
// Every opening of a pair (TLockedPair) first looks for a commit record
// beside the index. A record that is whole is a save past its commit point
// whose process died before it removed the record: under the pair's
// exclusive lock (and the record's own, which its live writer holds) the
// opener renames each new file that is still beside its target into place,
// flushes the folders, and removes the record; then it opens the new pair.
// A record cut short (the checksum fails) never reached its commit point and
// is removed, and so is a whole one whose new files are all gone with none in
// place: a power cut kept the record's name but not theirs, so the folder's
// flush that makes the commit point never happened. The old pair then stands.
//
// Errors
// ------
// Before the commit point: the write errors of TReplacingFile, "Cannot
// create file ..." for a record that cannot be written; the old pair stays.
// After it: a rename that fails is undone when it was the first, and the
// error names the file; otherwise the record stays and the error says that
// the save is completed when the pair is next opened. Recovery that cannot
// complete a save fails the opening with "Cannot open file "INDEX". An
// interrupted save of this archive cannot be completed: ..." and never
// reads a mixed pair.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/FileSystem.h"
#include "archive/ReplacingFile.h"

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
  int Descriptor() const { return fd_; }
  // Reads up to n bytes from offset on, leaving no position behind; returns
  // how many, fewer only at the end of the file. "Stream read error" when a
  // read fails.
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;

 private:
  friend class TLockedPair;  // words its own failures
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
// archive"): an interrupted save is completed first (see Recovery above); the
// index is locked first, then the data file, and once both locks are held both
// paths must still name the files locked; otherwise a save has renamed new
// files into place meanwhile, and both are opened again. Paths that name one
// file share one open file and one lock.
class TLockedPair {
 public:
  // Fails as TFileForLoading does, or as recovery does; the wait covers all
  // the retries together.
  TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait);
  // For a save about to rename new files over these paths: a file that does
  // not exist, or cannot be opened, is not locked and is no failure; a lock
  // that cannot be had fails with "Cannot create file ...". Completes no
  // interrupted save: the caller does, under this lock.
  static std::unique_ptr<TLockedPair> ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                   const TLockWait& wait);

  const TFileForLoading& Index() const { return *index_; }
  const TFileForLoading& Data() const { return data_ ? *data_ : *index_; }
  // Whether opening it completed a save that a dead process had committed.
  bool CompletedInterruptedSave() const { return completedSave_; }

 private:
  TLockedPair() = default;
  void Open(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait,
            bool forReplacing);

  std::unique_ptr<TFileForLoading> index_;
  std::unique_ptr<TFileForLoading> data_;  // null when it is the index's file, or not there
  bool completedSave_ = false;
};

// The exclusive lock that a save holds across its commit: the caller's, when
// it locked the pair before loading it, or else one that the save takes on
// the two paths just before it commits.
struct TSaveLocking {
  TLockedPair* Held = nullptr;  // the pair's exclusive lock, taken by the caller on these paths
  TLockWait Wait;               // how long the save's own lock waits
};

// Puts both new files in place as one transaction (see above). When both
// name one file, only the data file is put in place, with no record.
void CommitPair(TReplacingFile& index, TReplacingFile& data, const TSaveLocking& locking);

// Where the commit record of the pair whose index is at the path lies.
std::string CommitRecordPath(const std::string& indexPath);

// Completes or discards the save that a commit record beside the index
// describes, if there is one (see Recovery above). With pairLocked false it
// takes the pair's exclusive lock itself, waiting as told. Returns whether
// it put new files in place.
bool RecoverPair(const std::string& indexPath, bool pairLocked, const TLockWait& wait);
