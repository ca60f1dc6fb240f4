#pragma once
// Replacing one file, or a batch of files, without ever leaving one half
// written under its name. Two files that must change together go through
// the pair's commit (PairCommit.h).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/FileSystem.h"

class TFileForLoading;
struct TPairCommit;

// The bytes go to a new file beside the target, which is flushed to disk
// and only then renamed over the target. Until Commit the target is
// untouched. The new file is locked while this object lives, so that a
// later run can tell it from what a killed writer left (RemoveDeadFilesBeside),
// and it is removed when the object goes without Commit, or when the process
// ends by SIGINT, SIGTERM or SIGHUP.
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
  // the file systems allow it; "Stream read error" when the file is shorter.
  void CopyFrom(const TFileForLoading& source, int64_t n);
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

  const std::string& Target() const { return target_; }

 private:
  friend struct TPairCommit;

  // Writing: bytes may still come. Finished: flushed. InPlace: renamed over
  // the target. Failed: a write or the flush failed; the new file can only
  // be removed.
  enum class TState { Writing, Finished, InPlace, Failed };

  void CheckWriting();
  [[noreturn]] void ThrowWriteError(int error);
  void MarkInPlace();
  // Closes the new file, which lets go of its lock: once it is in place.
  void Close();

  std::string target_;     // the path the user named
  std::string finalPath_;  // where the bytes land (a link's target)
  std::string tempPath_;
  TTemporaryRegistration registration_;  // tempPath_, removed at a signal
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
// starting, it removes the new files that a dead batch left in the folder.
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
    std::string TempPath;
    TTemporaryRegistration Registration;
  };
  std::string folder_;
  int folderFd_ = -1;
  std::vector<TNewFile> files_;
};
