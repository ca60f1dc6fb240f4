#include "archive/ArchivePair.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Writes the two new files of the archive in the form given beside the
// targets and commits them: under `held`, the lock of a pair opened for
// editing, or else under locks taken file by file as each is reached.
void WriteArchive(const TSoundArchive& archive, TSaveForm form, const std::string& indexPath,
                  const std::string& dataPath, const TSaveProgress& progress, const TLockedPair* held,
                  const TLockWait& wait) {
  std::optional<TReindexPlan> plan;
  if (form == TSaveForm::Reindexed) plan = PlanReindex(archive);
  TLockedPair ownLock;
  const TWaitBudget budget(wait);
  auto reach = [&](TSaveStep step) {
    if (progress) progress(step);
    if (held != nullptr) return;
    if (step == TSaveStep::IndexFile) ownLock.LockIndexForReplacing(indexPath, budget.Remaining());
    else ownLock.LockDataForReplacing(dataPath, budget.Remaining());
  };
  reach(TSaveStep::IndexFile);
  TReplacingFile indexFile(indexPath);
  const TByteImage& index = plan ? plan->IndexImage : archive.IndexImage;
  indexFile.Write(index.Bytes(), static_cast<size_t>(index.Size()));
  reach(TSaveStep::DataFile);
  TReplacingFile dataFile(dataPath);
  if (plan) {
    // One write call per record costs more than the copy itself on file
    // systems that do bookkeeping at every call, so the records go in batches.
    std::vector<TReplacingFile::TPiece> pieces;
    pieces.reserve(plan->Records.size());
    for (const TRecordSpan& record : plan->Records) {
      pieces.push_back({archive.DataImage.Bytes() + record.Offset, static_cast<size_t>(record.Length)});
    }
    dataFile.WritePieces(pieces);
  } else {
    dataFile.Write(archive.DataImage.Bytes(), static_cast<size_t>(archive.DataImage.Size()));
  }
  CommitPair(indexFile, dataFile, {held != nullptr ? held : &ownLock, {}});
}

}  // namespace

TArchivePair::TArchivePair(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                           const TLockWait& wait)
    : indexPath_(indexPath), dataPath_(dataPath) {
  const TWaitBudget budget(wait);
  const TPairPlaces places = PlacesOf(indexPath, dataPath);
  for (int round = 0;; ++round) {
    lock_.reset();
    completedSave_ = RecoverPair(places, budget.Remaining(), false) || completedSave_;
    try {
      lock_ = std::make_unique<TLockedPair>(indexPath, dataPath, kind, budget.Remaining());
    } catch (const EArchiveError&) {
      // A file of a new pair that a save is putting in place: once its
      // record is gone, the files are there.
      if (round < 2 && HasRecord(places)) continue;
      throw;
    }
    // Under the lock no save is half way: a record found now is a dead
    // save's, to be completed first, unless it is complete on disk already.
    if (NoSavePending(places)) break;
  }
  // Entries past the 4096th are never read, however long the index file is.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(IndexSize(), SoundSlotCount * IndexEntrySize)));
  if (IndexFile().ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) throw EArchiveError(StreamReadErrorText);
  entries_.IndexImage.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

size_t TArchivePair::ReadData(int64_t offset, void* buffer, size_t n) const {
  return offset < 0 ? 0 : DataFile().ReadAt(offset, buffer, n);
}

void TArchivePair::LoadIndex(TByteImage& image) const { image.LoadWholeFile(IndexFile()); }

void TArchivePair::LoadData(TByteImage& image) const { image.LoadWholeFile(DataFile()); }

void TArchivePair::Load(TSoundArchive& archive) const {
  LoadIndex(archive.IndexImage);
  LoadData(archive.DataImage);
}

void TArchivePair::Save(const TSoundArchive& archive, TSaveForm form, const TSaveProgress& progress) const {
  WriteArchive(archive, form, indexPath_, dataPath_, progress, lock_.get(), {});
}

void TArchivePair::SaveTo(const TSoundArchive& archive, TSaveForm form, const std::string& indexPath,
                          const std::string& dataPath) const {
  WriteArchive(archive, form, indexPath, dataPath, {}, lock_.get(), {});
}

void SaveArchive(const TSoundArchive& archive, TSaveForm form, const std::string& indexPath,
                 const std::string& dataPath, const TSaveProgress& progress, const TLockWait& wait) {
  WriteArchive(archive, form, indexPath, dataPath, progress, nullptr, wait);
}

// ---- appending ------------------------------------------------------------------

TAppendedSave::TAppendedSave(const TArchivePair& pair, TSoundArchive& index, bool dryRun)
    : pair_(pair), index_(index), dryRun_(dryRun), dataSize_(pair.DataFile().Size()) {}

void TAppendedSave::BeginRecord(const TSoundNameField& name, int64_t sampleBytes) {
  DropRecord();
  CheckAppendedLength(dataSize_, SoundNameSize + std::max<int64_t>(sampleBytes, 0));
  recordLength_ = 0;
  Put(name.data(), name.size());
}

void TAppendedSave::AppendSamples(const uint8_t* bytes, size_t n) {
  CheckAppendedLength(dataSize_, recordLength_ + static_cast<int64_t>(n));
  Put(bytes, n);
}

void TAppendedSave::Put(const uint8_t* bytes, size_t n) {
  if (!dryRun_ && n > 0) std::memcpy(pending_.Extend(static_cast<int64_t>(n)), bytes, n);
  recordLength_ += static_cast<int64_t>(n);
}

// A write call for every record cost more than copying the records here and
// writing half a megabyte at a time, a batch that stays in the processor's
// cache (batches of 4 MiB took a quarter longer).
constexpr int32_t WriteBatch = int32_t{512} << 10;

TIndexEntry TAppendedSave::EndRecord(int id) {
  const TIndexEntry entry{static_cast<int32_t>(dataSize_), static_cast<int32_t>(recordLength_), 0};
  index_.WriteEntry(id, entry);
  dataSize_ += recordLength_;
  recordLength_ = -1;
  ended_ = true;
  if (pending_.Size() >= WriteBatch) Flush();
  return entry;
}

void TAppendedSave::DropRecord() {
  if (recordLength_ < 0) return;
  if (!dryRun_) pending_.Truncate(static_cast<int32_t>(pending_.Size() - recordLength_));
  recordLength_ = -1;
}

void TAppendedSave::Flush() {
  try {
    if (!newData_) {
      newData_ = std::make_unique<TReplacingFile>(pair_.DataPath(), TReplacingFile::TOptions{.DropOldPages = false});
      newData_->CopyFrom(pair_.DataFile(), pair_.DataFile().Size());
    }
    newData_->Write(pending_.Bytes(), static_cast<size_t>(pending_.Size()));
    pending_.Truncate(0);
  } catch (const EArchiveError& error) {
    throw EDataFileWriteError(error.what());
  }
}

void TAppendedSave::Commit() {
  if (dryRun_ || !ended_) return;
  DropRecord();
  Flush();
  TReplacingFile newIndex(pair_.IndexPath());
  newIndex.Write(index_.IndexImage.Bytes(), static_cast<size_t>(index_.IndexImage.Size()));
  CommitPair(newIndex, *newData_, {pair_.lock_.get(), {}});
}
