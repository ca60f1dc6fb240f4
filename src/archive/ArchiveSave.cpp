#include "archive/ArchiveSave.h"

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
