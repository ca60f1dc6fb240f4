#include "archive/ArchiveSave.h"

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

void Report(const TSaveProgress& progress, TSaveStep step) {
  if (progress) progress(step);
}

}  // namespace

void SaveArchivePlain(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                      const TSaveProgress& progress, const TSaveLocking& locking) {
  Report(progress, TSaveStep::IndexFile);
  TReplacingFile indexFile(indexPath);
  indexFile.Write(archive.IndexImage.Bytes(), static_cast<size_t>(archive.IndexImage.Size()));
  Report(progress, TSaveStep::DataFile);
  TReplacingFile dataFile(dataPath);
  dataFile.Write(archive.DataImage.Bytes(), static_cast<size_t>(archive.DataImage.Size()));
  CommitPair(indexFile, dataFile, locking);
}

void SaveArchiveReindexed(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                          const TSaveProgress& progress, const TSaveLocking& locking) {
  TReindexPlan plan = PlanReindex(archive);
  Report(progress, TSaveStep::IndexFile);
  TReplacingFile indexFile(indexPath);
  indexFile.Write(plan.IndexImage.Bytes(), static_cast<size_t>(plan.IndexImage.Size()));
  Report(progress, TSaveStep::DataFile);
  TReplacingFile dataFile(dataPath);
  // One write call per record costs more than the copy itself on file
  // systems that do bookkeeping at every call, so the records go in batches.
  std::vector<TReplacingFile::TPiece> pieces;
  pieces.reserve(plan.Records.size());
  for (const TRecordSpan& record : plan.Records) {
    pieces.push_back({archive.DataImage.Bytes() + record.Offset, static_cast<size_t>(record.Length)});
  }
  dataFile.WritePieces(pieces);
  CommitPair(indexFile, dataFile, locking);
}
