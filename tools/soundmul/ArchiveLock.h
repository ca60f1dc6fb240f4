#pragma once
// How soundmul takes part in the locking of an archive's pair of files
// (TLockedPair): readers hold shared locks while they load, edits hold the
// exclusive lock from before they load until their save is committed.
#include <string>

#include "CommandLine.h"
#include "archive/ArchiveSave.h"

// The option of the commands that edit a pair.
inline const TOptionSpec NoWaitOption{"--no-wait", "",
                                      "fail at once (exit 1) when another program has the archive locked"};

// How long soundmul waits for a lock that another program holds.
inline constexpr std::chrono::minutes LockWaitLimit{10};

// Up to LockWaitLimit, saying once on standard error what it waits for when
// that is a terminal; or, with waits false, not at all.
TLockWait LockWait(bool waits = true);
// Not at all with --no-wait.
TLockWait LockWaitOf(const TArguments& arguments);

// An edit in place of a pair: it takes the pair's exclusive lock, loads the
// pair and keeps the lock until it is destroyed, so that an edit started
// meanwhile by another process waits for this one's save and no edit is lost.
class TArchiveEdit {
 public:
  // With loadData false only the index is loaded, and the data file waits
  // for LoadData: an edit that may turn out to change nothing reads only
  // what it compares. A Shared lock serves a dry run, which writes nothing
  // and so lets readers in.
  TArchiveEdit(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait, bool loadData = true,
               TLockKind kind = TLockKind::Exclusive);

  // Loads the data file into Archive, once.
  void LoadData();
  // The locked files as they are on disk.
  const TLockedPair& Files() const { return lock_; }
  const TFileForLoading& DataFile() const { return lock_.Data(); }

  // For a save of Archive: to the same pair, or any save over these files.
  TSaveLocking Locking() { return {&lock_, {}}; }
  // Writes the pair back in place with the plain save, under the lock
  // (loading the data file first if it is not yet).
  void Save();

 private:
  std::string indexPath_;
  std::string dataPath_;
  TLockedPair lock_;
  bool dataLoaded_ = false;

 public:
  TSoundArchive Archive;  // loaded under the lock
};
