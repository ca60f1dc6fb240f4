#pragma once
// Writing the archive back: plain (the images byte for byte) or re-indexed
// (compacted: every record still in use once, back to back in ID order).
#include <functional>
#include <string>
#include <vector>

#include "archive/FileIo.h"
#include "archive/SoundArchive.h"

// A record that the compacted data file takes over, as a span of DataImage.
struct TRecordSpan {
  int32_t Offset;
  int32_t Length;
};

// The compacted archive, worked out by one walk over the 4096 slots: its
// index image (49152 bytes) and the spans of DataImage that make up its data
// file, in order. Building it checks that every record lies inside DataImage.
struct TReindexPlan {
  TByteImage IndexImage;
  std::vector<TRecordSpan> Records;
  int64_t DataSize = 0;
};

// Fails with "Stream read error" when a non-empty entry's record runs past
// the end of DataImage.
TReindexPlan PlanReindex(const TSoundArchive& archive);

struct TReindexedArchive {
  TByteImage IndexImage;
  TByteImage DataImage;
};

// The compacted archive as two new images; the archive is not changed.
TReindexedArchive ReindexArchive(const TSoundArchive& archive);

// The points of a save at which a caller may report progress.
enum class TSaveStep { IndexFile, DataFile };
using TSaveProgress = std::function<void(TSaveStep)>;

// Both saves replace the two files as one transaction (CommitPair): after a
// failure, a crash or a power cut the pair is the old one or the new one. The
// progress callback runs before each file's bytes are written; right after
// it, unless the caller holds the pair's lock, the save locks the file of
// that step (the index, then both), waiting as told, and keeps the locks to
// its end: a file that another program holds fails the save at its own step
// with "Cannot create file ...", before anything of it is written. The same
// path twice ends with the data file there.
void SaveArchivePlain(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                      const TSaveProgress& progress = {}, const TSaveLocking& locking = {});
// The compacted archive is worked out before anything is reported or written,
// and its records are streamed from DataImage without a second copy in memory.
void SaveArchiveReindexed(const TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                          const TSaveProgress& progress = {}, const TSaveLocking& locking = {});
