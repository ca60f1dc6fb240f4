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

TEST(ReindexArchive, WorkedExample) {
  TSoundArchive archive;
  FillWorkedExample(archive);
  TReindexedArchive result = ReindexArchive(archive);
  EXPECT_EQ(BytesOf(result.IndexImage), IndexBytes({{0, {0, 50, 0}}, {2, {50, 60, 0}}, {3, {110, 50, 0}}}));
  EXPECT_EQ(BytesOf(result.DataImage),
            Concat({Slice(Pattern(200), 100, 50), Slice(Pattern(200), 0, 60), Slice(Pattern(200), 100, 50)}));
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

TEST_F(SaveArchive, ReindexedWritesWhatReindexArchiveBuildsAndLeavesTheArchive) {
  Bytes index = BytesOf(archive.IndexImage);
  std::vector<TSaveStep> steps;
  SaveArchiveReindexed(archive, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); });
  TReindexedArchive expected = ReindexArchive(archive);
  EXPECT_EQ(ReadFile(IndexPath()), BytesOf(expected.IndexImage));
  EXPECT_EQ(ReadFile(DataPath()), BytesOf(expected.DataImage));
  EXPECT_EQ(steps, (std::vector<TSaveStep>{TSaveStep::IndexFile, TSaveStep::DataFile}));
  EXPECT_EQ(BytesOf(archive.IndexImage), index);
  EXPECT_EQ(BytesOf(archive.DataImage), Pattern(200));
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

// A reader's shared locks keep both saves from renaming: without a wait the
// save fails and changes nothing; with one, it goes on once the reader lets go.
TEST_F(SaveArchive, WaitsForAReadersLockBeforeItRenames) {
  for (bool reindexed : {false, true}) {
    SCOPED_TRACE(reindexed ? "re-indexed" : "plain");
    auto save = [&](const TLockWait& wait) {
      if (reindexed) {
        SaveArchiveReindexed(archive, IndexPath(), DataPath(), {}, {nullptr, wait});
      } else {
        SaveArchivePlain(archive, IndexPath(), DataPath(), {}, {nullptr, wait});
      }
    };
    auto reader = std::make_unique<TLockedPair>(IndexPath(), DataPath(), TLockKind::Shared, TLockWait{});
    EXPECT_THROW(save({}), EArchiveError);
    ExpectOldFilesIntact();

    std::promise<void> waiting;
    std::thread saver([&] { save({std::chrono::seconds{60}, [&](const std::string&) { waiting.set_value(); }}); });
    waiting.get_future().wait();
    EXPECT_EQ(ReadFile(IndexPath()), Pattern(1000, 1));  // its new files wait beside the old ones
    EXPECT_EQ(ReadFile(DataPath()), Pattern(2000, 2));
    reader.reset();
    saver.join();
    EXPECT_EQ(ReadFile(DataPath()), reindexed ? Concat({Slice(Pattern(200), 100, 50), Slice(Pattern(200), 0, 60),
                                                        Slice(Pattern(200), 100, 50)})
                                              : Pattern(200));
    SetUp();
  }
}

}  // namespace
