#include "files/PairLock.h"

#include "files/ArchiveError.h"

namespace {

// The file at the path, opened to be locked: for a save, nothing where no
// file is (a new file) or where this process cannot read one.
std::unique_ptr<TOpenFile> OpenToLock(const std::string& path, bool replacing) {
  if (!replacing) return std::make_unique<TOpenFile>(path);
  try {
    return std::make_unique<TOpenFile>(path);
  } catch (const EArchiveError&) {
    return nullptr;
  }
}

// Takes the lock; false when the wait was no longer wanted.
bool TakeLock(TOpenFile* file, TLockKind kind, const TLockWait& wait, TLockedPair::TRefusal refusal) {
  if (file == nullptr) return true;
  const std::string refused = file->TakeLock(kind, wait);
  if (refused == TOpenFile::WaitNotWanted) return false;
  if (!refused.empty() && refusal == TLockedPair::TRefusal::CannotCreate) {
    throw CannotCreateError(file->Path(), refused);
  }
  if (!refused.empty()) throw CannotOpenError(file->Path(), refused);
  return true;
}

// A file not locked (none was there, or this process cannot read it) is no
// reason to start again.
bool NamesFile(const std::string& path, const TOpenFile* file) { return file == nullptr || file->IsNamedBy(path); }

}  // namespace

TLockedPair::TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                         const TLockWait& wait) {
  LockBoth(indexPath, dataPath, kind, wait, false, TRefusal::CannotOpen);
}

std::unique_ptr<TLockedPair> TLockedPair::ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                       const TLockWait& wait, TRefusal refusal) {
  auto pair = std::make_unique<TLockedPair>();
  if (!pair->LockBoth(indexPath, dataPath, TLockKind::Exclusive, wait, true, refusal)) return nullptr;
  return pair;
}

void TLockedPair::LockIndexForReplacing(const std::string& indexPath, const TLockWait& wait) {
  if (index_ && index_->IsNamedBy(indexPath)) return;
  index_ = OpenToLock(indexPath, true);
  TakeLock(index_.get(), TLockKind::Exclusive, wait, TRefusal::CannotCreate);
}

void TLockedPair::LockDataForReplacing(const std::string& dataPath, const TLockWait& wait) {
  dataIsIndex_ = index_ && index_->IsNamedBy(dataPath);
  if (dataIsIndex_ || (data_ && data_->IsNamedBy(dataPath))) return;
  data_ = OpenToLock(dataPath, true);
  TakeLock(data_.get(), TLockKind::Exclusive, wait, TRefusal::CannotCreate);
}

bool TLockedPair::Names(const std::string& indexPath, const std::string& dataPath) const {
  return NamesFile(indexPath, index_.get()) && NamesFile(dataPath, dataIsIndex_ ? index_.get() : data_.get());
}

bool TLockedPair::LockBoth(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                           const TLockWait& wait, bool replacing, TRefusal refusal) {
  const TWaitBudget budget(wait);
  auto lock = [&](TOpenFile* file) { return TakeLock(file, kind, budget.Remaining(), refusal); };
  for (;;) {
    data_.reset();
    index_ = OpenToLock(indexPath, replacing);
    if (!lock(index_.get())) return false;
    data_ = OpenToLock(dataPath, replacing);
    dataIsIndex_ = index_ && data_ && data_->IsSameFile(*index_);
    if (dataIsIndex_) {
      data_.reset();  // a second lock on the same file would wait for the first
    } else if (!lock(data_.get())) {
      return false;
    }
    if (Names(indexPath, dataPath)) return true;
  }
}
