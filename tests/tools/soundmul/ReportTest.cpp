// info, list and verify on archives with every kind of slot.
#include "SoundmulTestSupport.h"

namespace {

const char FortyCharName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

// Present slots 0, 1, 2 and 7 (one with a name that fills the field, one
// with bytes from the upper half of the code page, one with a tab and a
// negative Extra), empty slots 4 and 5, deleted slots 3, 6 and the rest, and
// 30 bytes at the end of the data that no entry uses.
TFixtureArchive VariedArchive() {
  TFixtureArchive archive;
  archive.AddRecord(0, "alpha", Pattern(100, 1));
  archive.AddRecord(1, FortyCharName, Pattern(20, 2));
  archive.AddRecord(2, "caf\xE9 \x80\x9F", Pattern(10, 3));
  archive.SetEntry(4, {-1, 0, 0});
  archive.SetEntry(5, {5, -1, 0});
  archive.SetEntry(6, {-1, -1, 7});
  int32_t offset = archive.AddRecord(7, "tab\there", Pattern(4, 4));
  archive.SetEntry(7, {offset, 44, -5});
  Bytes unused = Pattern(30, 5);
  archive.Data.insert(archive.Data.end(), unused.begin(), unused.end());
  return archive;
}

class ArchiveReportTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    VariedArchive().Write(PathOf("soundidx.mul"), PathOf("sound.mul"));
  }
  TRunResult Run(const std::string& command) {
    return RunSoundmulProgram({command, PathOf("soundidx.mul"), PathOf("sound.mul")});
  }
};

struct TListRow {
  int Id;
  const char* Line;
};

// One run of list, checked row by row.
TEST_F(ArchiveReportTest, ListShowsEachSlotsEntryStateAndName) {
  const TListRow rows[] = {
      {0, "0\t0\t140\t0\tpresent\talpha"},
      {1, "1\t140\t60\t0\tpresent\tABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"},
      {2, "2\t200\t50\t0\tpresent\tcaf\u00E9 \u20AC\u0178"},
      {3, "3\t-1\t-1\t-1\tdeleted\tNo sound"},
      {4, "4\t-1\t0\t0\tempty\tNo sound"},
      {5, "5\t5\t-1\t0\tempty\tNo sound"},
      {6, "6\t-1\t-1\t7\tdeleted\tNo sound"},
      {7, "7\t250\t44\t-5\tpresent\ttab?here"},
      {4095, "4095\t-1\t-1\t-1\tdeleted\tNo sound"},
  };
  TRunResult run = Run("list");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> lines = SplitLines(run.Out);
  ASSERT_EQ(lines.size(), 4096u);
  for (const TListRow& row : rows) EXPECT_EQ(lines[static_cast<size_t>(row.Id)], row.Line) << "ID " << row.Id;
}

TEST_F(ArchiveReportTest, InfoCountsSlotsAndUnusedBytes) {
  TRunResult run = Run("info");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "IDs: 4096\n"
            "Sounds: 4\n"
            "Deleted: 4090\n"
            "Data bytes: 324\n"
            "Unused data bytes: 30\n");
}

TEST_F(ArchiveReportTest, InfoCountsTheEntriesOfAShortIndex) {
  Bytes index = ReadFile(PathOf("soundidx.mul"));
  index.resize(100);  // 8 whole entries and 4 bytes
  WriteFile(PathOf("soundidx.mul"), index);
  TRunResult run = Run("info");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The slots beyond the end of the index read as (0, 0, 0): empty, not deleted.
  EXPECT_EQ(run.Out, "IDs: 8\nSounds: 4\nDeleted: 2\nData bytes: 324\nUnused data bytes: 30\n");
}

TEST_F(ArchiveReportTest, VerifyPassesASoundArchive) {
  TRunResult run = Run("verify");
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "Unused data bytes: 30\nThe archive is sound.\n");
}

TEST_F(ArchiveReportTest, VerifyReportsEveryDamagedSlot) {
  DamagedArchive().Write(PathOf("soundidx.mul"), PathOf("sound.mul"));

  TRunResult run = Run("verify");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out,
            "ID 2: record runs outside the data file of 200 bytes (Offset 150, Length 51)\n"
            "ID 2: odd number of sample bytes (Offset 150, Length 51)\n"
            "ID 3: length is below 40 (Offset 60, Length 30)\n"
            "ID 4: odd number of sample bytes (Offset 90, Length 41)\n"
            "ID 1: shares its record with ID 0 (Offset 0)\n"
            "ID 5: record overlaps the record of ID 4 (Offset 100)\n"
            "Unused data bytes: 10\n"
            "Problems found: 6\n");
}

// verify counts it a problem; info counts it as given and warns that it
// may be no index.
TEST_F(ArchiveReportTest, VerifyAndInfoTellOfAnIncompleteIndex) {
  Bytes index = ReadFile(PathOf("soundidx.mul"));
  index.resize(49140);
  WriteFile(PathOf("soundidx.mul"), index);
  TRunResult run = Run("verify");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(SplitLines(run.Out).front(), "Index file holds 49140 bytes, not 49152");

  TRunResult info = Run("info");
  EXPECT_EQ(info.ExitCode, 0);
  EXPECT_EQ(SplitLines(info.Out).front(), "IDs: 4095");
  EXPECT_EQ(info.Err, "soundmul: warning: INDEX \"" + PathOf("soundidx.mul") +
                          "\" holds 49140 bytes, not the 49152 of an index of 4096 entries: it may be no index "
                          "file, read as one below (soundmul verify reports on it)\n");
}

}  // namespace
