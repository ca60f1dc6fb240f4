#pragma once
// The lock protocol of an archive's pair of files, which every reader and
// writer of the pair follows: the index is locked first, then the data file,
// and once both locks are held both paths must still name the files locked;
// otherwise a save has renamed new files into place meanwhile, and both are
// opened again.
//
// Why one check after both locks is enough: a save renames new files over
// the pair only while it holds exclusive locks on the old files of both
// paths, and its new files stay locked by it until its commit record is
// gone. So when a process holds its locks on the files that both paths name,
// no save is half way, and none can begin until it lets go; a commit record
// found then is a dead save's.
//
// Completing a dead save's record before the pair is read is the opener's
// part (TArchivePair); this is the locking alone.
#include <memory>
#include <string>

#include "files/OpenFile.h"

class TLockedPair {
 public:
  // Opens both files and locks them as told, waiting as told (the wait
  // covers all the tries together): "Cannot open file ..." when one is
  // missing, no regular file, or locked by another program past the wait.
  // Paths that name one file share one open file and one lock.
  TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait);

  // The exclusive lock of a save about to rename new files over the paths.
  // A file that does not exist, or cannot be opened, is not locked and is no
  // failure. A lock refused past the wait fails with "Cannot create file
  // ..." (a save that may not replace a file cannot create it), or, for an
  // opener that completes a dead save, with "Cannot open file ...".
  enum class TRefusal { CannotCreate, CannotOpen };
  // Both files at once; null when the wait was no longer wanted
  // (TLockWait::StillWanted).
  static std::unique_ptr<TLockedPair> ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                   const TLockWait& wait, TRefusal refusal = TRefusal::CannotCreate);
  // File by file, as a save reaches each (the index first): an empty lock,
  // then the two steps. Locking the same file a second time changes nothing.
  TLockedPair() = default;
  void LockIndexForReplacing(const std::string& indexPath, const TLockWait& wait);
  void LockDataForReplacing(const std::string& dataPath, const TLockWait& wait);
  // Whether both paths still name the files locked.
  bool Names(const std::string& indexPath, const std::string& dataPath) const;

  // Of a pair opened to read or edit: the two open files, one for both
  // paths of one file.
  const TOpenFile& Index() const { return *index_; }
  const TOpenFile& Data() const { return dataIsIndex_ ? *index_ : *data_; }

 private:
  // False when the wait was no longer wanted.
  bool LockBoth(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait,
                bool replacing, TRefusal refusal);

  std::unique_ptr<TOpenFile> index_;
  std::unique_ptr<TOpenFile> data_;  // null when it is the index's file, or not there
  bool dataIsIndex_ = false;         // both paths name one file
};
