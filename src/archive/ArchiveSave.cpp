#include "archive/ArchiveSave.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "archive/FileIo.h"

TReindexPlan PlanReindex(const TSoundArchive& archive) {
  TReindexPlan plan;
  const int64_t dataSize = archive.DataImage.Size();
  for (int id = 0; id < SoundSlotCount; ++id) {
    TIndexEntry entry = archive.ReadEntry(id);
    TIndexEntry compacted = DeletedEntry;
    if (!IsEmptyEntry(entry)) {
      if (!IsRecordInside(entry, dataSize)) throw EArchiveError(StreamReadErrorText);
      if (plan.DataSize + entry.Length > TByteImage::MaxSize) throw EArchiveError(OutOfMemoryText);
      compacted = {static_cast<int32_t>(plan.DataSize), entry.Length, 0};
      // Records that follow each other in DataImage are kept as one span.
      if (!plan.Records.empty() && plan.Records.back().Offset + int64_t{plan.Records.back().Length} == entry.Offset) {
        plan.Records.back().Length += entry.Length;
      } else {
        plan.Records.push_back({entry.Offset, entry.Length});
      }
      plan.DataSize += entry.Length;
    }
    auto bytes = compacted.ToBytes();
    plan.IndexImage.Write(bytes.data(), IndexEntrySize);
  }
  return plan;
}

TReindexedArchive ReindexArchive(const TSoundArchive& archive) {
  TReindexPlan plan = PlanReindex(archive);
  TReindexedArchive result{std::move(plan.IndexImage), {}};
  for (const TRecordSpan& record : plan.Records) {
    result.DataImage.Write(archive.DataImage.Bytes() + record.Offset, record.Length);
  }
  return result;
}

namespace {

// The steps of a save: each is reported, then the file it names is locked,
// so that a file that another program holds stops the save at its own step,
// before anything of it is written. The index's lock is taken at its step;
// at the data file's, the pair's lock (index first, then the data file) takes
// its place, and the commit renames under it. Two locks on one file through
// two opens exclude each other even in one process, so the index's own lock
// goes before the pair's is taken, and a caller that holds the pair's lock
// already gets none here. The steps share one wait, which tells once what
// it waits for.
class TSaveSteps {
 public:
  TSaveSteps(const TSaveProgress& progress, const TSaveLocking& locking, const std::string& indexPath,
             const std::string& dataPath)
      : progress_(progress),
        locking_(locking),
        indexPath_(indexPath),
        dataPath_(dataPath),
        deadline_(std::chrono::steady_clock::now() + locking.Wait.Limit) {}

  void Begin(TSaveStep step) {
    if (progress_) progress_(step);
    if (locking_.Held != nullptr) return;
    held_.reset();
    held_ = TLockedPair::ForReplacing(indexPath_, step == TSaveStep::IndexFile ? indexPath_ : dataPath_, Remaining());
  }
  TSaveLocking ForCommit() const { return {locking_.Held != nullptr ? locking_.Held : held_.get(), {}}; }

 private:
  TLockWait Remaining() {
    using namespace std::chrono;
    TLockWait wait = locking_.Wait;
    wait.Limit = std::max(milliseconds{0}, duration_cast<milliseconds>(deadline_ - steady_clock::now()));
    wait.OnWaiting = [this](const std::string& path) {
      if (!told_ && locking_.Wait.OnWaiting) locking_.Wait.OnWaiting(path);
      told_ = true;
    };
    return wait;
  }

  const TSaveProgress& progress_;
  const TSaveLocking& locking_;
  const std::string& indexPath_;
  const std::string& dataPath_;
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<TLockedPair> held_;
  bool told_ = false;
};

}  // namespace

void SaveArchivePlain(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                      const TSaveProgress& progress, const TSaveLocking& locking) {
  TSaveSteps steps(progress, locking, indexPath, dataPath);
  steps.Begin(TSaveStep::IndexFile);
  TReplacingFile indexFile(indexPath);
  indexFile.Write(archive.IndexImage.Bytes(), static_cast<size_t>(archive.IndexImage.Size()));
  steps.Begin(TSaveStep::DataFile);
  TReplacingFile dataFile(dataPath);
  dataFile.Write(archive.DataImage.Bytes(), static_cast<size_t>(archive.DataImage.Size()));
  CommitPair(indexFile, dataFile, steps.ForCommit());
}

void SaveArchiveReindexed(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                          const TSaveProgress& progress, const TSaveLocking& locking) {
  TReindexPlan plan = PlanReindex(archive);
  TSaveSteps steps(progress, locking, indexPath, dataPath);
  steps.Begin(TSaveStep::IndexFile);
  TReplacingFile indexFile(indexPath);
  indexFile.Write(plan.IndexImage.Bytes(), static_cast<size_t>(plan.IndexImage.Size()));
  steps.Begin(TSaveStep::DataFile);
  TReplacingFile dataFile(dataPath);
  // One write call per record costs more than the copy itself on file
  // systems that do bookkeeping at every call, so the records go in batches.
  std::vector<TReplacingFile::TPiece> pieces;
  pieces.reserve(plan.Records.size());
  for (const TRecordSpan& record : plan.Records) {
    pieces.push_back({archive.DataImage.Bytes() + record.Offset, static_cast<size_t>(record.Length)});
  }
  dataFile.WritePieces(pieces);
  CommitPair(indexFile, dataFile, steps.ForCommit());
}
