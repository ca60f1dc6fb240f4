#include "archive/ArchiveSave.h"

#include <gtest/gtest.h>

#include "WorkedExample.h"
#include "support/TestSupport.h"

namespace {

TEST(ReindexArchive, WorkedExample) {
  TSoundArchive archive;
  FillWorkedExample(archive);
  TReindexedArchive result = ReindexArchive(archive);
  EXPECT_EQ(BytesOf(result.IndexImage), WorkedExampleIndex);
  EXPECT_EQ(BytesOf(result.DataImage), WorkedExampleData);
}

TEST(ReindexArchive, EveryEmptySlotBecomesTheDeletedMarker) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{0, {-1, 100, 3}}, {1, {5, 0, 0}}, {2, {5, -7, 0}}, {3, {0, 0, 0}}}));
  Fill(archive.DataImage, Pattern(200));
  TReindexedArchive result = ReindexArchive(archive);
  EXPECT_EQ(BytesOf(result.IndexImage), IndexBytes({}));
  EXPECT_EQ(result.DataImage.Size(), 0);
}

TEST(ReindexArchive, ShortRecordsAreMovedAsTheyAre) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{7, {190, 10, 0}}, {8, {3, 1, 0}}}));
  Fill(archive.DataImage, Pattern(200));
  TReindexedArchive result = ReindexArchive(archive);
  EXPECT_EQ(BytesOf(result.IndexImage), IndexBytes({{7, {0, 10, 0}}, {8, {10, 1, 0}}}));
  EXPECT_EQ(BytesOf(result.DataImage), Concat({Slice(Pattern(200), 190, 10), Bytes{3}}));
}

TEST(ReindexArchive, RecordRunningPastTheDataFails) {
  for (TIndexEntry bad : {TIndexEntry{150, 51, 0}, TIndexEntry{200, 1, 0}, TIndexEntry{INT32_MAX, INT32_MAX, 0}}) {
    TSoundArchive archive;
    Fill(archive.IndexImage, IndexBytes({{0, {0, 40, 0}}, {9, bad}}));
    Fill(archive.DataImage, Pattern(200));
    EXPECT_EQ(ErrorOf([&] { ReindexArchive(archive); }), "Stream read error");
    EXPECT_EQ(BytesOf(archive.DataImage), Pattern(200));
  }
}

TEST(ReindexArchive, OnlyTheFirst4096EntriesCountAndAShortIndexReadsAsEmpty) {
  TSoundArchive archive;
  Bytes index = IndexBytes({{0, {0, 50, 0}}}, 4100);
  Fill(archive.IndexImage, index);
  Fill(archive.DataImage, Pattern(200));
  EXPECT_EQ(ReindexArchive(archive).IndexImage.Size(), 49152);

  Fill(archive.IndexImage, Slice(index, 0, 12));
  EXPECT_EQ(BytesOf(ReindexArchive(archive).IndexImage), IndexBytes({{0, {0, 50, 0}}}));
}

TEST(ReindexArchive, ReindexingItsOwnOutputReproducesIt) {
  TSoundArchive archive;
  FillWorkedExample(archive);
  TReindexedArchive once = ReindexArchive(archive);
  TSoundArchive again;
  Fill(again.IndexImage, BytesOf(once.IndexImage));
  Fill(again.DataImage, BytesOf(once.DataImage));
  TReindexedArchive twice = ReindexArchive(again);
  EXPECT_EQ(BytesOf(twice.IndexImage), BytesOf(once.IndexImage));
  EXPECT_EQ(BytesOf(twice.DataImage), BytesOf(once.DataImage));
}

// The compacted data may end at offset 2^31 - 1 exactly; one byte more is refused.
TEST(PlanReindex, TheCompactedDataEndsAtTheLargestOffsetAtMost) {
  const int32_t mebibyte = 1 << 20;
  TSoundArchive archive;
  Fill(archive.DataImage, Pattern(static_cast<size_t>(mebibyte)));
  std::vector<std::pair<int, TIndexEntry>> entries;
  for (int id = 0; id < 2047; ++id) entries.push_back({id, {0, mebibyte, 0}});
  entries.push_back({2047, {0, mebibyte - 1, 0}});
  Fill(archive.IndexImage, IndexBytes(entries));
  TReindexPlan plan = PlanReindex(archive);
  EXPECT_EQ(plan.DataSize, 2147483647);
  EXPECT_EQ(Slice(BytesOf(plan.IndexImage), 2047 * IndexEntrySize, IndexEntrySize),
            IndexBytes({{0, {2047 * mebibyte, mebibyte - 1, 0}}}, 1));

  entries.push_back({2048, {5, 1, 0}});
  Fill(archive.IndexImage, IndexBytes(entries));
  EXPECT_EQ(ErrorOf([&] { PlanReindex(archive); }), "Out of memory");
}

}  // namespace
