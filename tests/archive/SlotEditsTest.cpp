#include <gtest/gtest.h>

#include "archive/SoundArchive.h"
#include "support/TestSupport.h"

namespace {

// Slot 5 holds a record of 5040 bytes at 1000 in a data image of 7000 bytes.
class SlotEdits : public testing::Test {
 protected:
  void SetUp() override {
    Fill(archive.IndexImage, IndexBytes({{5, {1000, 5040, 0}}, {6, {-1, 100, 0}}, {7, {2000, 0, 0}}}));
    Fill(archive.DataImage, Pattern(7000));
  }
  Bytes Index() const { return BytesOf(archive.IndexImage); }
  Bytes Data() const { return BytesOf(archive.DataImage); }

  TSoundArchive archive;
};

// Renaming slot 5 writes its name field at 1000: the name's bytes, then a
// zero byte unless the name fills all 40. What follows the zero byte carries
// nothing; every other byte stays where it was.
struct TRenameCase {
  const char* Label;
  std::u16string Name;
  Bytes Written;  // from byte 1000 on
  std::u16string SlotName;
};

void PrintTo(const TRenameCase& c, std::ostream* out) { *out << c.Label; }

class SlotRename : public SlotEdits, public testing::WithParamInterface<TRenameCase> {};

TEST_P(SlotRename, WritesTheNameFieldInPlaceAndNothingElse) {
  const TRenameCase& c = GetParam();
  const Bytes index = Index(), data = Data();
  archive.RenameSound(5, c.Name);
  EXPECT_EQ(Slice(Data(), 1000, c.Written.size()), c.Written);
  EXPECT_EQ(Slice(Data(), 0, 1000), Slice(data, 0, 1000));
  EXPECT_EQ(Slice(Data(), 1040, 5960), Slice(data, 1040, 5960));
  EXPECT_EQ(Index(), index);
  EXPECT_EQ(archive.SlotName(5), c.SlotName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SlotRename,
    testing::Values(TRenameCase{"Plain", u"bell_ring", Concat({Bytes{'b', 'e', 'l', 'l', '_', 'r', 'i', 'n', 'g'}, {0}}),
                                u"bell_ring"},
                    // The empty text is stored as a blank.
                    TRenameCase{"Empty", u"", Bytes{' ', 0}, u" "},
                    // Forty units or more: the first forty, and no zero byte.
                    TRenameCase{"Fifty", std::u16string(50, u'q'), Bytes(40, 'q'), std::u16string(40, u'q')}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SlotEdits, RenameOfAnEmptySlotOrARecordShorterThanANameWritesNothing) {
  // Deleted, negative Offset, an Offset with a Length below 1, and records of
  // 10 and 39 bytes: the 40 bytes at the Offset would reach into other records.
  archive.DeleteSound(4);
  archive.WriteEntry(8, {3000, 10, 0});
  archive.WriteEntry(9, {6990, 39, 0});
  Bytes index = Index(), data = Data();
  for (int id : {4, 6, 7, 100, 8, 9}) {
    archive.RenameSound(id, u"overwrite");
    EXPECT_EQ(Data(), data) << "ID " << id;
    EXPECT_EQ(Index(), index) << "ID " << id;
  }
}

TEST_F(SlotEdits, RenamePastTheEndOfTheDataGrowsItWithZeros) {
  archive.WriteEntry(9, {7010, 100, 0});
  archive.RenameSound(9, u"far");
  EXPECT_EQ(archive.DataImage.Size(), 7050);
  EXPECT_EQ(Slice(Data(), 7000, 14), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'f', 'a', 'r', 0}));
}

TEST_F(SlotEdits, DeleteWritesTwelveFfBytesAndLeavesTheData) {
  Bytes data = Data();
  archive.DeleteSound(5);
  EXPECT_EQ(Slice(Index(), 60, 12), Bytes(12, 0xFF));
  EXPECT_TRUE(IsDeletedEntry(archive.ReadEntry(5)));
  EXPECT_EQ(Data(), data);
  Bytes index = Index();
  archive.DeleteSound(5);
  EXPECT_EQ(Index(), index);
}

TEST_F(SlotEdits, AppendAddsARecordAtTheEndAndPointsTheSlotAtIt) {
  Fill(archive.DataImage, Pattern(600));
  TByteImage wave;
  Fill(wave, Pattern(400, 9));
  TSoundNameField stored = archive.AppendSound(7, u"new_sound.wav", wave, 300, 44);
  EXPECT_EQ(archive.ReadEntry(7), (TIndexEntry{600, 340, 0}));
  EXPECT_EQ(archive.DataImage.Size(), 940);
  EXPECT_EQ(Slice(Data(), 600, 40), Bytes(stored.begin(), stored.end()));
  EXPECT_EQ(DecodeSoundName(stored), u"new_sound.wav");
  EXPECT_EQ(Slice(Data(), 640, 300), Slice(Pattern(400, 9), 44, 300));
  EXPECT_EQ(Slice(Data(), 0, 600), Pattern(600));
}

TEST_F(SlotEdits, AppendTakesTheSamplesFromWhereTheyStand) {
  TByteImage wave;
  Fill(wave, Pattern(400, 9));
  archive.AppendSound(8, u"x", wave, 100, 150);
  EXPECT_EQ(Slice(Data(), 7040, 100), Slice(Pattern(400, 9), 150, 100));
}

TEST_F(SlotEdits, AppendOfNoSamplesIsTheNameFieldAlone) {
  TByteImage wave;
  Fill(wave, Pattern(44));
  archive.AppendSound(8, u"silence", wave, 0, 44);
  EXPECT_EQ(archive.ReadEntry(8), (TIndexEntry{7000, 40, 0}));
  EXPECT_EQ(archive.DataImage.Size(), 7040);
}

TEST_F(SlotEdits, AppendingTwiceKeepsTheOldRecordsAndPointsAtTheLast) {
  TByteImage wave;
  Fill(wave, Pattern(144));
  archive.AppendSound(5, u"one", wave, 100, 44);
  archive.AppendSound(5, u"two", wave, 100, 44);
  EXPECT_EQ(archive.ReadEntry(5), (TIndexEntry{7140, 140, 0}));
  EXPECT_EQ(archive.DataImage.Size(), 7280);
  EXPECT_EQ(Slice(Data(), 0, 7000), Pattern(7000));
}

TEST(SlotEditsOnEmptyData, AppendToAnEmptyDataImageStartsAtZero) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({}));
  TByteImage wave;
  Fill(wave, Pattern(54));
  archive.AppendSound(0, u"a", wave, 10, 44);
  EXPECT_EQ(archive.ReadEntry(0), (TIndexEntry{0, 50, 0}));
}

TEST_F(SlotEdits, AppendWhoseSourceRunsShortChangesNothing) {
  archive.DeleteSound(3);
  Bytes index = Index(), data = Data();
  TByteImage wave;
  Fill(wave, Pattern(200000));
  // Claims more than the file holds: two whole copy steps would get through.
  for (int id : {3, 5, 8}) {
    EXPECT_EQ(ErrorOf([&] { archive.AppendSound(id, u"broken", wave, 200000, 44); }), "Stream read error");
    EXPECT_EQ(Index(), index) << "ID " << id;
    EXPECT_EQ(Data(), data) << "ID " << id;
  }
}

// Where an appended record goes and what it may hold: inside the wave image's
// bytes, and inside the largest data file an archive can have.
struct TAppendedRecordCase {
  const char* Name;
  int64_t Offset;
  uint32_t DataSize;
  int32_t DataStart;
  TIndexEntry Entry;  // when the record can be appended
  const char* Error;  // when it cannot
};

void PrintTo(const TAppendedRecordCase& c, std::ostream* os) { *os << c.Name; }

class AppendedRecord : public testing::TestWithParam<TAppendedRecordCase> {};

TEST_P(AppendedRecord, PointsAtTheEndOrRefuses) {
  const TAppendedRecordCase& c = GetParam();
  TByteImage wave;
  Fill(wave, Pattern(64));
  if (c.Error == nullptr) {
    EXPECT_EQ(AppendedRecordEntry(c.Offset, wave, c.DataSize, c.DataStart), c.Entry);
  } else {
    EXPECT_EQ(ErrorOf([&] { AppendedRecordEntry(c.Offset, wave, c.DataSize, c.DataStart); }), c.Error);
  }
}

constexpr int64_t Limit = TByteImage::MaxSize;
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendedRecord,
    testing::Values(TAppendedRecordCase{"SamplesToTheImagesEnd", 1000, 20, 44, {1000, 60, 0}, nullptr},
                    TAppendedRecordCase{"NoSamples", 0, 0, 64, {0, 40, 0}, nullptr},
                    TAppendedRecordCase{"SamplesPastTheImagesEnd", 1000, 22, 44, {}, "Stream read error"},
                    TAppendedRecordCase{"EndingAtTheLimit", Limit - 60, 20, 44, {int32_t(Limit - 60), 60, 0}, nullptr},
                    TAppendedRecordCase{"EndingPastTheLimit", Limit - 59, 20, 44, {}, "Out of memory"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SlotEditsOnShortIndex, FailedAppendCutsAnExtendedIndexBack) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({}, 10));
  TByteImage wave;
  Fill(wave, Pattern(50));
  EXPECT_THROW(archive.AppendSound(20, u"x", wave, 100, 44), EArchiveError);
  EXPECT_EQ(BytesOf(archive.IndexImage), IndexBytes({}, 10));
  EXPECT_EQ(archive.DataImage.Size(), 0);
}

TEST(SlotEditsOnShortIndex, EditsPastTheEndExtendTheIndexWithZeros) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({}, 2));
  archive.DeleteSound(4);
  EXPECT_EQ(BytesOf(archive.IndexImage), Concat({IndexBytes({}, 2), Bytes(24, 0), Bytes(12, 0xFF)}));
}

}  // namespace
