#pragma once
// The two forms in which an archive is written back: plain (the images byte
// for byte) or re-indexed (compacted: every record still in use once, back to
// back in ID order). The writing itself is the pair's (ArchivePair.h).
#include <functional>
#include <vector>

#include "archive/SoundArchive.h"

enum class TSaveForm { Plain, Reindexed };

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

// The points of a save at which a caller may report progress: before each
// file's bytes are written.
enum class TSaveStep { IndexFile, DataFile };
using TSaveProgress = std::function<void(TSaveStep)>;
