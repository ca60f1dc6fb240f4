#pragma once
// Replacing one file, or a batch of files, without ever leaving one half
// written under its name. Two files that must change together go through
// the pair's commit (PairCommit.h), which puts its two replacing files in
// place through MoveIntoPlace.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/NamesBeside.h"
#include "files/SignalCleanup.h"

class TOpenFile;

// The bytes go to a new file beside the target, which is flushed to disk
// and only then renamed over the target. Until then the target is
// untouched. The new file is locked while this object holds it open, so that
// a later run can tell it from what a killed writer left
// (RemoveDeadTemporaries), and it is removed when the object goes before the
// file is in place, or when the process ends by SIGINT, SIGTERM or SIGHUP.
class TReplacingFile {
 public:
  struct TOptions {
    // False: the file is renamed into place without waiting for the disk.
    bool FlushToDisk = true;
    // True: a target that is a symbolic link passes the bytes on to the
    // link's target. False: the link itself is replaced, as a rename does.
    bool FollowLink = true;
    // True: the old file's pages are dropped from the page cache at the
    // start, so the new bytes take them over instead of new memory. False for
    // a new file that copies from the old one.
    bool DropOldPages = true;
    // True: the new file takes the old file's permissions and, where
    // allowed, its owner.
    bool KeepOldOwner = true;
  };
  explicit TReplacingFile(const std::string& target, bool flushToDisk = true)  // "Cannot create file ..."
      : TReplacingFile(target, TOptions{.FlushToDisk = flushToDisk}) {}
  TReplacingFile(const std::string& target, const TOptions& options);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // "Cannot write file ..." with the system's text ("File too large", "No
  // space left on device").
  void Write(const void* bytes, size_t n);
  // Writes the first n bytes of an open file, copied inside the kernel where
  // the file systems allow it; "Stream read error" when the file is shorter,
  // "Cannot read file ..." when a read of it fails.
  void CopyFrom(const TOpenFile& source, int64_t n);
  // Writes the pieces one after another, many of them to a system call: the
  // same bytes as a Write for each, without paying a call for every piece.
  struct TPiece {
    const uint8_t* Bytes;
    size_t Size;
  };
  void WritePieces(const std::vector<TPiece>& pieces);
  // Flushes the new file to disk. Once a write or Finish has failed, Finish
  // and Commit fail again with that error and never put the file in place.
  void Finish();
  // Finishes if needed, then renames the new file over the target and
  // flushes the folder.
  void Commit();

  // The commit's steps, for a caller that orders them itself: renames the
  // finished new file over the target ("Cannot create file ..."), without
  // flushing the folder; then Close lets go of the file and its lock.
  void MoveIntoPlace();
  void Close();
  // Or swaps the finished new file with the target in one step, so that the
  // old file keeps a name, NewPath, from which it can be put back
  // (UndoSwap) and which the caller removes once it may. False, with
  // nothing changed, when the swap fails: MoveIntoPlace is then the way.
  bool SwapIntoPlace();
  // Swaps them back: the new file is beside the target again, to be removed
  // with this object. False when that fails.
  bool UndoSwap();
  // The new file stays beside the target after this object, for a record
  // that names it: it is no longer removed, by the destructor or at a signal.
  void KeepNewFile();

  const std::string& Target() const { return target_; }        // the path the user named
  const std::string& FinalPath() const { return finalPath_; }  // where the bytes land (a link's target)
  const std::string& NewPath() const { return newPath_; }      // the new file beside it, until it is in place
  int Descriptor() const { return fd_; }

 private:
  // Writing: bytes may still come. Finished: flushed. InPlace: renamed over
  // the target. Kept: left beside the target for a record. Failed: a write
  // or the flush failed; the new file can only be removed.
  enum class TState { Writing, Finished, InPlace, Kept, Failed };

  void CheckWriting();
  [[noreturn]] void ThrowWriteError(int error);

  std::string target_;
  std::string finalPath_;
  std::string newPath_;
  TTemporaryRegistration registration_;  // newPath_, removed at a signal
  int fd_ = -1;
  bool flushToDisk_ = true;
  TState state_ = TState::Writing;
  int error_ = 0;  // what made the file Failed
};

// Many files replaced together in one folder, as export-all writes them: a
// file under its final name is whole at every moment, the old one or the new.
// Each new file is written beside its target; Commit flushes them all with one
// flush of the file system, then renames each over its target, then flushes
// the folder. The batch holds a shared lock on the folder while it lives;
// starting, it removes the new files that a dead batch left in the folder,
// and only those.
class TReplacingBatch {
 public:
  explicit TReplacingBatch(const std::string& folder);  // "Cannot write folder ..."
  ~TReplacingBatch();  // removes the new files not yet in place
  TReplacingBatch(const TReplacingBatch&) = delete;
  TReplacingBatch& operator=(const TReplacingBatch&) = delete;

  // Writes a new file for the target (a name in the folder; a link there is
  // replaced, not followed): "Cannot create file ..." or "Cannot write file
  // ...", and nothing is left of it.
  void Add(const std::string& target, const void* bytes, size_t n);
  // Puts every added file in place; returns the targets that failed, each
  // with its message. "Cannot write folder ..." when the flush before the
  // renames fails: then nothing is renamed.
  std::vector<std::pair<std::string, std::string>> Commit();

 private:
  struct TNewFile {
    std::string Target;
    std::string NewPath;
    TTemporaryRegistration Registration;
  };
  std::string folder_;
  int folderFd_ = -1;
  std::vector<TNewFile> files_;
};
