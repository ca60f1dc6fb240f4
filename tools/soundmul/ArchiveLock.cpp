/*
 * Locks an index and data file, loads them through the locked handles and saves them under the
 * same lock. The data file may be left for later, and a save loads it if nothing has yet.
 */
#include "ArchiveLock.h"

#include <unistd.h>

#include <iostream>

#include "ArchiveIo.h"

TLockWait LockWaitOf(const TArguments& arguments) { return LockWait(!arguments.Has(NoWaitOption.Name)); }

TLockWait LockWait(bool waits) {
  if (!waits) return {};
  TLockWait wait{LockWaitLimit, {}};
  // A redirected standard error gets no notice, as OnWaiting then stays empty.
  if (isatty(STDERR_FILENO) == 1) {
    wait.OnWaiting = [](const std::string& path) {
      std::cerr << "soundmul: waiting for \"" << AbsolutePath(path) << "\", which another program has locked (at most "
                << LockWaitLimit.count() << " minutes) ..." << std::endl;
    };
  }
  return wait;
}

// The lock is built from the two path members, so they must stay declared before it.
TArchiveEdit::TArchiveEdit(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait,
                           bool loadData, TLockKind kind)
    : indexPath_(indexPath), dataPath_(dataPath), lock_(indexPath_, dataPath_, kind, wait) {
  Archive.IndexImage.LoadWholeFile(lock_.Index());
  if (loadData) LoadData();
}

void TArchiveEdit::LoadData() {
  // Reading the file again would overwrite changes already made to DataImage.
  if (dataLoaded_) return;
  Archive.DataImage.LoadWholeFile(lock_.Data());
  dataLoaded_ = true;
}

void TArchiveEdit::Save() {
  LoadData();
  SaveArchivePlain(Archive, indexPath_, dataPath_, {}, Locking());
}
