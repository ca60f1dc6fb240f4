// The pair on disk as one object: opened under the lock protocol, read in
// place or whole, and written back in every form through the commit.
#include "archive/ArchivePair.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "WorkedExample.h"
#include "support/TestSupport.h"

namespace {

// ---- opening and reading --------------------------------------------------

class ArchivePairTest : public testing::Test {
 protected:
  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  TempDir dir;
};

// The slots as they are on disk: entries of the index's first 4096 (those
// beyond it never read, missing ones empty), records read at their offsets;
// and each file whole, byte for byte.
TEST_F(ArchivePairTest, ReadsTheSlotsInPlaceAndTheFilesWhole) {
  const Bytes index = Concat({IndexBytes({{0, {0, 45, 0}}, {7, {45, 42, 9}}}, 100), Bytes(5, 0xAB)});
  const Bytes data = Concat({NameField("first"), Pattern(5, 1), NameField("second"), Pattern(2, 2)});
  WriteFile(IndexPath(), index);
  WriteFile(DataPath(), data);
  const TArchivePair pair(IndexPath(), DataPath(), TLockKind::Shared, {});
  EXPECT_EQ(pair.EntryCount(), 100);
  EXPECT_EQ(pair.ReadEntry(7), (TIndexEntry{45, 42, 9}));
  EXPECT_EQ(pair.ReadEntry(101), (TIndexEntry{0, 0, 0}));
  EXPECT_EQ(pair.SlotName(7), u"second");
  EXPECT_EQ(pair.SlotName(8), u"No sound");
  TSoundArchive archive;
  pair.Load(archive);
  EXPECT_EQ(BytesOf(archive.IndexImage), index);
  EXPECT_EQ(BytesOf(archive.DataImage), data);
}

// An edit holds the pair's exclusive lock from its opening to its save: no
// other program opens the pair meanwhile, and the save commits under that lock.
TEST_F(ArchivePairTest, AnEditSavesUnderTheLockItOpenedWith) {
  WriteFile(IndexPath(), IndexBytes({{0, {0, 45, 0}}}));
  WriteFile(DataPath(), Concat({NameField("first"), Pattern(5, 1)}));
  {
    const TArchivePair pair(IndexPath(), DataPath(), TLockKind::Exclusive, {});
    TSoundArchive archive;
    pair.Load(archive);
    EXPECT_THROW(TArchivePair(IndexPath(), DataPath(), TLockKind::Shared, {}), EArchiveError);
    archive.RenameSound(0, u"renamed");
    pair.Save(archive, TSaveForm::Plain);
  }
  EXPECT_EQ(TArchivePair(IndexPath(), DataPath(), TLockKind::Shared, {}).SlotName(0), u"renamed");
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

// Records appended without loading the data: the new data file is the old one
// and the records at its end; a record dropped, or one that cannot fit,
// leaves nothing; a dry run works out the same and writes nothing.
TEST_F(ArchivePairTest, AnAppendedSaveStreamsRecordsAfterTheOldData) {
  const Bytes oldData = Concat({NameField("first"), Pattern(5, 1)});
  WriteFile(IndexPath(), IndexBytes({{0, {0, 45, 0}}}));
  WriteFile(DataPath(), oldData);
  const Bytes samples = Pattern(6, 3), dropped = Pattern(9, 5);
  for (bool dryRun : {true, false}) {
    const TArchivePair pair(IndexPath(), DataPath(), TLockKind::Exclusive, {});
    TSoundArchive index;
    pair.LoadIndex(index.IndexImage);
    TAppendedSave appending(pair, index, dryRun);
    appending.BeginRecord(EncodeSoundName(u"dropped"), -1);
    appending.AppendSamples(dropped.data(), dropped.size());
    appending.DropRecord();
    appending.BeginRecord(EncodeSoundName(u"third"), 6);
    appending.AppendSamples(samples.data(), 2);
    appending.AppendSamples(samples.data() + 2, 4);
    EXPECT_EQ(appending.EndRecord(3), (TIndexEntry{45, 46, 0}));
    EXPECT_EQ(ErrorOf([&] { appending.BeginRecord(EncodeSoundName(u"too long"), TByteImage::MaxSize); }),
              "Out of memory");
    EXPECT_EQ(index.ReadEntry(3), (TIndexEntry{45, 46, 0}));
    EXPECT_EQ(index.ReadEntry(4), DeletedEntry);
    appending.Commit();
  }
  EXPECT_EQ(ReadFile(DataPath()), Concat({oldData, NameField("third"), samples}));
  EXPECT_EQ(ReadFile(IndexPath()), IndexBytes({{0, {0, 45, 0}}, {3, {45, 46, 0}}}));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

// ---- saving -----------------------------------------------------------------

class SaveArchiveTest : public testing::Test {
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

TEST_F(SaveArchiveTest, PlainWritesBothImagesByteForByte) {
  Fill(archive.IndexImage, Concat({BytesOf(archive.IndexImage), Bytes{1, 2, 3}}));  // longer than 4096 entries
  std::vector<TSaveStep> steps;
  SaveArchive(archive, TSaveForm::Plain, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); });
  EXPECT_EQ(ReadFile(IndexPath()), BytesOf(archive.IndexImage));
  EXPECT_EQ(ReadFile(DataPath()), Pattern(200));
  EXPECT_EQ(steps, (std::vector<TSaveStep>{TSaveStep::IndexFile, TSaveStep::DataFile}));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

TEST_F(SaveArchiveTest, ReindexedWritesTheCompactedPairAndLeavesTheArchive) {
  Bytes index = BytesOf(archive.IndexImage);
  std::vector<TSaveStep> steps;
  SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); });
  EXPECT_EQ(ReadFile(IndexPath()), WorkedExampleIndex);
  EXPECT_EQ(ReadFile(DataPath()), WorkedExampleData);
  EXPECT_EQ(steps, (std::vector<TSaveStep>{TSaveStep::IndexFile, TSaveStep::DataFile}));
  EXPECT_EQ(BytesOf(archive.IndexImage), index);
  EXPECT_EQ(BytesOf(archive.DataImage), Pattern(200));
}

// More records than one write call takes (1024 pieces): 3000 records, each
// slot's lying before the previous slot's in the data, so that no two are
// written as one piece. The expected pair is put together here, record by record.
TEST_F(SaveArchiveTest, ReindexedWritesRecordsOfManyWriteBatchesInIdOrder) {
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
  SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath());
  EXPECT_EQ(ReadFile(IndexPath()), IndexBytes(expectedEntries));
  EXPECT_EQ(ReadFile(DataPath()), expectedData);
}

// A record shared by many slots is copied once for each: 4096 slots on one
// record of 1 MiB come to 4 GiB, more than an Offset can reach.
TEST_F(SaveArchiveTest, ReindexedPastTheLargestOffsetIsRefusedBeforeAnythingIsWritten) {
  const int32_t mebibyte = 1 << 20;
  Fill(archive.DataImage, Pattern(static_cast<size_t>(mebibyte)));
  std::vector<std::pair<int, TIndexEntry>> entries;
  for (int id = 0; id < SoundSlotCount; ++id) entries.push_back({id, {0, mebibyte, 0}});
  Fill(archive.IndexImage, IndexBytes(entries));
  // A save that got past the check would report its first step: it stops
  // there instead of writing 4 GiB.
  EXPECT_EQ(ErrorOf([&] {
              SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath(), [](TSaveStep) { throw EArchiveError("reported"); });
            }),
            "Out of memory");
  ExpectOldFilesIntact();
}

TEST_F(SaveArchiveTest, ReindexedWithNoSoundWritesAnEmptyDataFile) {
  Fill(archive.IndexImage, IndexBytes({}));
  SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath());
  EXPECT_EQ(ReadFile(IndexPath()), IndexBytes({}));
  EXPECT_TRUE(ReadFile(DataPath()).empty());
}

TEST_F(SaveArchiveTest, ReindexedWithARecordPastTheDataReportsNothingAndWritesNothing) {
  archive.WriteEntry(9, {150, 51, 0});
  bool reported = false;
  EXPECT_THROW(SaveArchive(archive, TSaveForm::Reindexed, IndexPath(), DataPath(), [&](TSaveStep) { reported = true; }),
               EArchiveError);
  EXPECT_FALSE(reported);
  ExpectOldFilesIntact();
}

TEST_F(SaveArchiveTest, SamePathTwiceEndsWithTheDataFile) {
  SaveArchive(archive, TSaveForm::Plain, DataPath(), DataPath());
  EXPECT_EQ(ReadFile(DataPath()), Pattern(200));
}

TEST_F(SaveArchiveTest, DataFileThatCannotBeCreatedLeavesBothOldFiles) {
  EXPECT_THROW(SaveArchive(archive, TSaveForm::Plain, IndexPath(), dir / "missing/sound.mul"), EArchiveError);
  ExpectOldFilesIntact();
}

// A file that another program holds stops both saves at the step that names
// it, before anything of that file is written: without a wait at once, with
// "Cannot create file ..." and the old files as they were, nothing beside
// them. With a wait the save goes on once the holder lets go; the steps
// share that wait, which tells once that it waits.
TEST_F(SaveArchiveTest, AFileHeldByAnotherProgramStopsTheSaveAtItsStep) {
  for (TSaveForm form : {TSaveForm::Plain, TSaveForm::Reindexed}) {
    SCOPED_TRACE(form == TSaveForm::Reindexed ? "re-indexed" : "plain");
    std::vector<TSaveStep> steps;
    auto save = [&](const TLockWait& wait) {
      steps.clear();
      SaveArchive(archive, form, IndexPath(), DataPath(), [&](TSaveStep step) { steps.push_back(step); }, wait);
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
    EXPECT_EQ(ReadFile(DataPath()), form == TSaveForm::Reindexed ? WorkedExampleData : Pattern(200));
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
    SetUp();
  }
}

}  // namespace
