#include "files/PairCommit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

#include "files/ArchiveError.h"
#include "files/FileCalls.h"
#include "files/NamesBeside.h"
#include "files/Paths.h"

namespace {

// The new files that the save records in the folder still need, so that no
// clean-up takes them; nothing when a record there cannot be read, since
// what it needs is then unknown.
std::optional<std::set<std::string>> PendingNewFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (FileCalls.ListFolder(folder.c_str(), names) != 0) return std::nullopt;
  std::set<std::string> pending;
  for (const std::string& name : names) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    struct stat st {};
    if (!IsNameBeside(name, RecordEnding) || (FileCalls.Lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
      continue;
    }
    try {
      std::string why;
      const std::optional<TCommitRecord> record = ReadRecord(TOpenFile(path, false), why);
      if (!record) return std::nullopt;
      pending.insert(record->Index.NewFile);
      pending.insert(record->Data.NewFile);
    } catch (const EArchiveError&) {
      return std::nullopt;
    }
  }
  return pending;
}

void RemoveDeadTemporariesBeside(const std::string& file) {
  const std::string folder = FolderOf(file);
  if (const auto pending = PendingNewFiles(folder)) {
    RemoveDeadTemporaries(folder, FileNameOf(file), TTemporaryKind::Save, *pending);
  }
}

void ThrowIfFailed(int error, const std::string& path) {
  if (error != 0) throw CannotWriteError(path, error);
}

// Puts the new files of a checked record that are still beside their
// targets in place, index first, and flushes their folders; then removes
// the old index that the save's swap kept.
void CompleteSave(const TCommitRecord& record, const TSaveState& state, const TPairPlaces& places) {
  auto fail = [&](int error) { return CannotCompleteSaveError(places.IndexFile, places.Record, SystemErrorText(error)); };
  for (auto [file, target, beside] : {std::tuple{&record.Index, &places.IndexFile, state.IndexBeside},
                                      std::tuple{&record.Data, &places.DataFile, state.DataBeside}}) {
    if (beside && FileCalls.Rename(NewFilePath(*file, *target).c_str(), target->c_str()) != 0) throw fail(errno);
  }
  for (const std::string* target : {&places.IndexFile, &places.DataFile}) {
    if (int error = SyncFolderOf(*target); error != 0) throw fail(error);
  }
  if (state.OldIndexKept && FileCalls.Unlink(NewFilePath(record.Index, places.IndexFile).c_str()) != 0) {
    throw fail(errno);
  }
}

// The record of a save being committed, in place from Write on until the
// save removes it, withdraws it (before any file is renamed) or keeps it for
// the next opening.
class TRecordInPlace {
 public:
  TRecordInPlace(const TPairPlaces& places, const std::string& bytes)
      : path_(places.Record),
        // A link planted at the record's name is replaced, never written through.
        file_(places.Record, TReplacingFile::TOptions{.FollowLink = false, .DropOldPages = false,
                                                      .KeepOldOwner = false}) {
    // Whoever may read and own the archive may read and act on its record.
    struct stat index {};
    if (FileCalls.Stat(places.IndexFile.c_str(), &index) == 0) {
      FileCalls.Fchmod(file_.Descriptor(), index.st_mode & 0666);
      if (FileCalls.Fchown(file_.Descriptor(), index.st_uid, index.st_gid) != 0) {
        // Not permitted for an ordinary user; the record is then the user's own.
      }
    }
    file_.Write(bytes.data(), bytes.size());
    file_.MoveIntoPlace();
    inPlace_ = true;
  }
  ~TRecordInPlace() {
    if (inPlace_ && !kept_) Withdraw();
  }
  TRecordInPlace(const TRecordInPlace&) = delete;
  TRecordInPlace& operator=(const TRecordInPlace&) = delete;

  // The save is past recall: the record stays for the next opening.
  void Keep() { kept_ = true; }
  // The save is done: the record goes. A power cut that keeps it leaves a
  // save complete on disk, which the next opening clears.
  void Remove() {
    FileCalls.Unlink(path_.c_str());
    kept_ = true;
  }

 private:
  // No file was renamed: the record goes, for good, before the new files do.
  void Withdraw() {
    if (FileCalls.Unlink(path_.c_str()) == 0) SyncFolderOf(path_);
  }
  std::string path_;
  TReplacingFile file_;
  bool inPlace_ = false;
  bool kept_ = false;
};

// The record beside the pair, open, when there is one that this process may
// act on; UnusableRecordError when it is no regular file or cannot be read.
std::unique_ptr<TOpenFile> OpenRecord(const TPairPlaces& places) {
  struct stat st {};
  if (FileCalls.Lstat(places.Record.c_str(), &st) != 0 || !IsActingOwner(st.st_uid, places)) return nullptr;
  if (!S_ISREG(st.st_mode)) throw UnusableRecordError(places.IndexFile, places.Record, "it is no regular file");
  if (FileCalls.Faccessat(AT_FDCWD, places.Record.c_str(), R_OK, AT_EACCESS) != 0) {
    throw UnusableRecordError(places.IndexFile, places.Record, "it cannot be read: " + SystemErrorText(errno));
  }
  auto file = std::make_unique<TOpenFile>(places.Record, false);
  return IsActingOwner(file->Owner(), places) ? std::move(file) : nullptr;
}

uint64_t NewFileSize(const TReplacingFile& file) {
  struct stat st {};
  if (FileCalls.Fstat(file.Descriptor(), &st) != 0) throw CannotWriteError(file.Target(), errno);
  return static_cast<uint64_t>(st.st_size);
}

// The checksum of the new index as it lies on disk, for its record. A read
// that fails here, or a file shorter than written, is the storage failing
// under the save: it stops the save before its record, and the old pair
// stays. The error names the file as the user knows it, the target.
uint64_t NewIndexChecksum(const TReplacingFile& index, uint64_t size) {
  const std::optional<uint64_t> sum = FileChecksum(index.Descriptor(), index.Target(), size);
  if (!sum) throw CannotReadError(index.Target(), EIO);
  return *sum;
}

}  // namespace

bool RecoverPair(const TPairPlaces& places, const TLockWait& wait, bool pairLocked) {
  for (;;) {
    if (!HasRecord(places)) return false;
    // The pair's lock first, then the record's: a live save holds both. An
    // opener that waits stops as soon as another has completed the save.
    TLockWait whileRecorded = wait;
    whileRecorded.StillWanted = [&] { return HasRecord(places); };
    std::unique_ptr<TLockedPair> pairLock;
    if (!pairLocked) {
      pairLock = TLockedPair::ForReplacing(places.IndexFile, places.DataFile, whileRecorded,
                                           TLockedPair::TRefusal::CannotOpen);
      if (!pairLock) return false;  // another opener completed it
    }
    const std::unique_ptr<TOpenFile> recordFile = OpenRecord(places);
    if (!recordFile) continue;  // removed meanwhile, or another user's now
    const std::string refused = recordFile->TakeLock(TLockKind::Exclusive, whileRecorded);
    if (refused == TOpenFile::WaitNotWanted) return false;
    if (!refused.empty()) throw CannotOpenError(places.IndexFile, refused);
    if (!recordFile->IsNamedBy(places.Record)) continue;  // its save ended meanwhile
    TCommitRecord record;
    const TSaveState state = CheckRecord(*recordFile, places, record);
    try {
      CompleteSave(record, state, places);
      if (FileCalls.Unlink(places.Record.c_str()) != 0) throw EArchiveError(SystemErrorText(errno));
    } catch (const EArchiveError&) {
      // A disk that cannot be written: a save complete on disk is read as it is.
      if (state.Complete()) return false;
      throw;
    }
    return !state.Complete();
  }
}

bool NoSavePending(const TPairPlaces& places) {
  if (!HasRecord(places)) return true;
  const std::unique_ptr<TOpenFile> recordFile = OpenRecord(places);
  TCommitRecord record;
  return !recordFile || CheckRecord(*recordFile, places, record).Complete();
}

void CommitPair(TReplacingFile& index, TReplacingFile& data, const TSaveLocking& locking) {
  index.Finish();
  data.Finish();
  std::unique_ptr<TLockedPair> ownLock;
  if (locking.Held == nullptr) ownLock = TLockedPair::ForReplacing(index.Target(), data.Target(), locking.Wait);
  if (AreSameFile(index.FinalPath(), data.FinalPath())) {
    data.Commit();  // the same path twice ends with the data file there
    return;
  }
  const TPairPlaces places = PlacesOf(index.FinalPath(), data.FinalPath());
  RecoverPair(places, {}, true);
  RemoveDeadTemporariesBeside(places.IndexFile);
  RemoveDeadTemporariesBeside(places.DataFile);
  RemoveDeadTemporariesBeside(places.Record);

  const std::string indexFolder = FolderOf(places.IndexFile);
  const std::string dataFolder = FolderOf(places.DataFile);
  const bool twoFolders = !AreSameFile(indexFolder, dataFolder);
  if (twoFolders) ThrowIfFailed(SyncFolder(dataFolder), data.Target());
  ThrowIfFailed(SyncFolder(indexFolder), index.Target());
  const uint64_t indexSize = NewFileSize(index);
  const TCommitRecord record = RecordOf(places, index.NewPath(), indexSize, NewIndexChecksum(index, indexSize),
                                        data.NewPath(), NewFileSize(data));

  TSignalsHeld held;
  TRecordInPlace recordFile(places, RecordBytes(record));
  ThrowIfFailed(SyncFolder(indexFolder), index.Target());
  // The commit point is passed: from here on the new pair is the truth.
  // Swapped, the old index keeps a name, so that a failing rename of the
  // data file can still be undone; a failure here withdraws the record.
  const bool swapped = index.SwapIntoPlace();
  if (!swapped) index.MoveIntoPlace();
  try {
    data.MoveIntoPlace();
  } catch (const EArchiveError& failure) {
    if (swapped && index.UndoSwap()) throw;
    recordFile.Keep();  // the new data file stays beside the old one, named by the record
    data.KeepNewFile();
    throw CompletedAtNextOpeningError(failure);
  }
  int error = SyncFolder(indexFolder);
  if (error == 0 && twoFolders) error = SyncFolder(dataFolder);
  if (error != 0) {
    recordFile.Keep();  // the next opening checks that both are in place
    throw CannotWriteError(index.Target(), error);
  }
  // Only now that the renames last may the old index go.
  if (swapped) FileCalls.Unlink(index.NewPath().c_str());
  recordFile.Remove();
  index.Close();
  data.Close();
}
