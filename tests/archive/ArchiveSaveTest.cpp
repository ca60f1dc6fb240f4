#include "archive/ArchiveSave.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/TestSupport.h"

namespace {

// IDs 0 and 3 share a record, ID 1 is deleted, ID 4 has an Offset and no
// Length, every other ID is the deleted marker; the data image is 200 bytes.
void FillWorkedExample(TSoundArchive& archive) {
  Fill(archive.IndexImage,
       IndexBytes({{0, {100, 50, 7}}, {1, {-1, -1, -1}}, {2, {0, 60, 0}}, {3, {100, 50, 7}}, {4, {10, 0, 5}}}));
  Fill(archive.DataImage, Pattern(200));
}

// The worked example compacted, worked out by hand: slots 0, 2 and 3 in ID
// order, the shared record once for each of its slots.
const Bytes WorkedExampleIndex = IndexBytes({{0, {0, 50, 0}}, {2, {50, 60, 0}}, {3, {110, 50, 0}}});
const Bytes WorkedExampleData =
    Concat({Slice(Pattern(200), 100, 50), Slice(Pattern(200), 0, 60), Slice(Pattern(200), 100, 50)});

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

// ---- saving the pair --------------------------------------------------------

class SaveArchive : public testing::Test {
 protected:
  void SetUp() override {
    FillWorkedExample(archive);
    WriteFile(IndexPath(), Pattern(1000, 1));
    WriteFile(DataPath(), Pattern(2000, 2));
  }
  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  void ExpectOldFilesIntact() const {
    EXPECT_EQ(ReadFile(IndexPath()), Pattern(1000, 1));
    EXPECT_EQ(ReadFile(DataPath()), Pattern(2000, 2));
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }

  TempDir dir;
  TSoundArchive archive;
};

TEST_F(SaveArchive, PlainWritesBothImagesByteForByte) {
  Fill(archive.IndexImage, Concat({BytesOf(archive.IndexImage), Bytes{1, 2, 3}}));  // longer than 4096 entries
  std::vector<TSaveStep> steps;
  SaveArchivePlain(archive, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); });
  EXPECT_EQ(ReadFile(IndexPath()), BytesOf(archive.IndexImage));
  EXPECT_EQ(ReadFile(DataPath()), Pattern(200));
  EXPECT_EQ(steps, (std::vector<TSaveStep>{TSaveStep::IndexFile, TSaveStep::DataFile}));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

TEST_F(SaveArchive, ReindexedWritesTheCompactedPairAndLeavesTheArchive) {
  Bytes index = BytesOf(archive.IndexImage);
  std::vector<TSaveStep> steps;
  SaveArchiveReindexed(archive, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); });
  EXPECT_EQ(ReadFile(IndexPath()), WorkedExampleIndex);
  EXPECT_EQ(ReadFile(DataPath()), WorkedExampleData);
  EXPECT_EQ(steps, (std::vector<TSaveStep>{TSaveStep::IndexFile, TSaveStep::DataFile}));
  EXPECT_EQ(BytesOf(archive.IndexImage), index);
  EXPECT_EQ(BytesOf(archive.DataImage), Pattern(200));
}

// More records than one write call takes (1024 pieces): 3000 records, each
// slot's lying before the previous slot's in the data, so that no two are
// written as one piece. The expected pair is put together here, record by record.
TEST_F(SaveArchive, ReindexedWritesRecordsOfManyWriteBatchesInIdOrder) {
  const int count = 3000;
  auto recordOf = [](int id) { return Pattern(41 + static_cast<size_t>(id % 13), static_cast<uint8_t>(id)); };
  Bytes data, expectedData;
  std::vector<std::pair<int, TIndexEntry>> entries, expectedEntries;
  for (int id = count - 1; id >= 0; --id) {
    const Bytes record = recordOf(id);
    entries.push_back({id, {static_cast<int32_t>(data.size()), static_cast<int32_t>(record.size()), 3}});
    data.insert(data.end(), record.begin(), record.end());
  }
  for (int id = 0; id < count; ++id) {
    const Bytes record = recordOf(id);
    expectedEntries.push_back({id, {static_cast<int32_t>(expectedData.size()), static_cast<int32_t>(record.size()), 0}});
    expectedData.insert(expectedData.end(), record.begin(), record.end());
  }
  Fill(archive.IndexImage, IndexBytes(entries));
  Fill(archive.DataImage, data);
  SaveArchiveReindexed(archive, IndexPath(), DataPath());
  EXPECT_EQ(ReadFile(IndexPath()), IndexBytes(expectedEntries));
  EXPECT_EQ(ReadFile(DataPath()), expectedData);
}

// A record shared by many slots is copied once for each: 4096 slots on one
// record of 1 MiB come to 4 GiB, more than an Offset can reach.
TEST_F(SaveArchive, ReindexedPastTheLargestOffsetIsRefusedBeforeAnythingIsWritten) {
  const int32_t mebibyte = 1 << 20;
  Fill(archive.DataImage, Pattern(static_cast<size_t>(mebibyte)));
  std::vector<std::pair<int, TIndexEntry>> entries;
  for (int id = 0; id < SoundSlotCount; ++id) entries.push_back({id, {0, mebibyte, 0}});
  Fill(archive.IndexImage, IndexBytes(entries));
  // A save that got past the check would report its first step: it stops
  // there instead of writing 4 GiB.
  EXPECT_EQ(ErrorOf([&] {
              SaveArchiveReindexed(archive, IndexPath(), DataPath(), [](TSaveStep) { throw EArchiveError("reported"); });
            }),
            "Out of memory");
  ExpectOldFilesIntact();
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

TEST_F(SaveArchive, ReindexedWithNoSoundWritesAnEmptyDataFile) {
  Fill(archive.IndexImage, IndexBytes({}));
  SaveArchiveReindexed(archive, IndexPath(), DataPath());
  EXPECT_EQ(ReadFile(IndexPath()), IndexBytes({}));
  EXPECT_TRUE(ReadFile(DataPath()).empty());
}

TEST_F(SaveArchive, ReindexedWithARecordPastTheDataReportsNothingAndWritesNothing) {
  archive.WriteEntry(9, {150, 51, 0});
  bool reported = false;
  EXPECT_THROW(SaveArchiveReindexed(archive, IndexPath(), DataPath(), [&](TSaveStep) { reported = true; }),
               EArchiveError);
  EXPECT_FALSE(reported);
  ExpectOldFilesIntact();
}

TEST_F(SaveArchive, SamePathTwiceEndsWithTheDataFile) {
  SaveArchivePlain(archive, DataPath(), DataPath());
  EXPECT_EQ(ReadFile(DataPath()), Pattern(200));
}

TEST_F(SaveArchive, DataFileThatCannotBeCreatedLeavesBothOldFiles) {
  EXPECT_THROW(SaveArchivePlain(archive, IndexPath(), dir / "missing/sound.mul"), EArchiveError);
  ExpectOldFilesIntact();
}

// A file that another program holds stops both saves at the step that names
// it, before anything of that file is written: without a wait at once, with
// "Cannot create file ..." and the old files as they were, nothing beside
// them. With a wait the save goes on once the holder lets go; the steps
// share that wait, which tells once that it waits.
TEST_F(SaveArchive, AFileHeldByAnotherProgramStopsTheSaveAtItsStep) {
  for (bool reindexed : {false, true}) {
    SCOPED_TRACE(reindexed ? "re-indexed" : "plain");
    std::vector<TSaveStep> steps;
    auto save = [&](const TLockWait& wait) {
      steps.clear();
      auto progress = [&](TSaveStep step) { steps.push_back(step); };
      if (reindexed) {
        SaveArchiveReindexed(archive, IndexPath(), DataPath(), progress, {nullptr, wait});
      } else {
        SaveArchivePlain(archive, IndexPath(), DataPath(), progress, {nullptr, wait});
      }
    };
    for (const std::string& held : {IndexPath(), DataPath()}) {
      auto holder = std::make_unique<TLockedPair>(held, held, TLockKind::Shared, TLockWait{});
      EXPECT_EQ(ErrorOf([&] { save({}); }),
                "Cannot create file \"" + held + "\". The file is locked by another program");
      EXPECT_EQ(steps.size(), held == IndexPath() ? 1u : 2u);
      ExpectOldFilesIntact();
    }

    // The index is let go of while the save waits for it, the data file once
    // the save waits at the data file's step, its new index written.
    auto indexHolder = std::make_unique<TLockedPair>(IndexPath(), IndexPath(), TLockKind::Shared, TLockWait{});
    auto dataHolder = std::make_unique<TLockedPair>(DataPath(), DataPath(), TLockKind::Shared, TLockWait{});
    int told = 0;
    std::promise<void> waitingForIndex, waitingForData;
    bool atDataStep = false;
    TLockWait wait{std::chrono::seconds{60}, [&](const std::string&) {
                     if (++told == 1) waitingForIndex.set_value();
                   }};
    wait.Pause = [&](std::chrono::milliseconds pause) {
      if (!atDataStep && dir.FileNames().size() > 2) {
        atDataStep = true;
        waitingForData.set_value();
      }
      std::this_thread::sleep_for(pause);
    };
    std::thread saver([&] { save(wait); });
    waitingForIndex.get_future().wait();
    ExpectOldFilesIntact();
    indexHolder.reset();
    waitingForData.get_future().wait();
    EXPECT_EQ(ReadFile(DataPath()), Pattern(2000, 2));
    dataHolder.reset();
    saver.join();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(ReadFile(DataPath()), reindexed ? WorkedExampleData : Pattern(200));
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
    SetUp();
  }
}

}  // namespace
