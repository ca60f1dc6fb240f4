// rename, delete and reindex, and every failure leaving the files as they were.
#include <algorithm>
#include <cstdio>

#include "SoundmulTestSupport.h"

namespace {

class EditTest : public TArchivePairTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TFixtureArchive archive;
    archive.AddRecord(0, "alpha", Pattern(100, 1));
    archive.AddRecord(1, "beta", Pattern(60, 2));
    archive.SetEntry(4, {-1, 0, 0});
    WriteArchive(archive);
  }
  TRunResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, {IndexPath(), DataPath()});
    return RunSoundmulProgram(arguments);
  }
};

struct TRenameCase {
  std::string Label;
  std::vector<std::string> Arguments;  // after the ID
  std::string NameField;
};
void PrintTo(const TRenameCase& c, std::ostream* out) { *out << c.Label; }

class RenameTest : public EditTest, public ::testing::WithParamInterface<TRenameCase> {};

TEST_P(RenameTest, WritesOnlyTheNameField) {
  std::vector<std::string> arguments = {"rename", "1"};
  arguments.insert(arguments.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
  TRunResult run = Run(arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;

  Bytes expected = oldData_;
  Bytes field(GetParam().NameField.begin(), GetParam().NameField.end());
  field.resize(SoundNameSize, 0);
  std::copy(field.begin(), field.end(), expected.begin() + 140);
  EXPECT_EQ(ReadFile(DataPath()), expected);
  EXPECT_EQ(ReadFile(IndexPath()), oldIndex_);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    ::testing::Values(TRenameCase{"Plain", {"Bell-01"}, "Bell-01"},
                      TRenameCase{"Empty", {""}, " "},
                      TRenameCase{"AfterDoubleDash", {"--", "--help"}, "--help"},
                      TRenameCase{"Forty", {std::string(40, 'n')}, std::string(40, 'n')},
                      TRenameCase{"UpperHalf", {"\u00C5ngstr\u00F6m"}, "\xC5ngstr\xF6m"}),
    [](const auto& info) { return info.param.Label; });

// Every byte from 0x01 to 0xFF given raw, as a name written in Windows-1252
// arrives from a script or a file, is stored as itself: 40 bytes a name, in
// rising order, so that no two of them ever make a UTF-8 sequence (a lead
// byte is followed only by other lead bytes).
std::vector<TRenameCase> RawByteCases() {
  std::vector<TRenameCase> cases;
  for (int first = 0x01; first <= 0xFF; first += SoundNameSize) {
    const int last = std::min(first + SoundNameSize - 1, 0xFF);
    std::string name;
    for (int byte = first; byte <= last; ++byte) name += static_cast<char>(byte);
    char label[32];
    std::snprintf(label, sizeof label, "Bytes%02XTo%02X", first, last);
    cases.push_back({label, {"--", name}, name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RawBytes, RenameTest, ::testing::ValuesIn(RawByteCases()),
                         [](const auto& info) { return info.param.Label; });

TEST_F(EditTest, RenameWithTheNameThatListPrintedKeepsTheBytes) {
  // Windows-1252 characters above U+00FF (’ € … ™ Ÿ) beside Latin-1 ones.
  TFixtureArchive archive;
  archive.AddRecord(0, "It\x92s \x80\x85\x99\x9F \xE9", Pattern(20, 1));
  WriteArchive(archive);
  TRunResult list = Run({"list"});
  ASSERT_EQ(list.ExitCode, 0) << list.Err;
  const std::string line = SplitLines(list.Out).at(0);
  const std::string listed = line.substr(line.rfind('\t') + 1);

  TRunResult run = Run({"rename", "0", listed});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ReadFile(DataPath()), oldData_);
}

TEST_F(EditTest, DeleteMarksOnlyTheIndexEntry) {
  TRunResult run = Run({"delete", "0"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Bytes expected = oldIndex_;
  std::fill_n(expected.begin(), IndexEntrySize, 0xFF);
  EXPECT_EQ(ReadFile(IndexPath()), expected);
  EXPECT_EQ(ReadFile(DataPath()), oldData_);
}

// Two slots on one record, an entry of Length 0, and bytes no entry uses;
// compacted by hand: slots 0, 2 and 3 back to back, the shared record twice.
struct TReindexCase {
  const char* Label;
  std::string OutIndex;  // names in the test's folder
  std::string OutData;
};

void PrintTo(const TReindexCase& c, std::ostream* out) { *out << c.Label; }

class ReindexTest : public EditTest, public ::testing::WithParamInterface<TReindexCase> {};

TEST_P(ReindexTest, WritesTheCompactedPair) {
  TFixtureArchive archive;
  archive.Data = Pattern(200, 3);
  archive.SetEntry(0, {100, 50, 7});
  archive.SetEntry(2, {0, 60, 0});
  archive.SetEntry(3, {100, 50, 7});
  archive.SetEntry(4, {10, 0, 5});
  WriteArchive(archive);
  const std::string outIndex = PathOf(GetParam().OutIndex), outData = PathOf(GetParam().OutData);

  // A lock that the command waited for would be its own: it fails at once instead.
  TRunResult run = Run({"reindex", outIndex, outData, "--no-wait"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "Re-indexed archive written to " + outIndex + " and " + outData + "\n");
  EXPECT_EQ(ReadFile(outIndex), IndexBytes({{0, {0, 50, 0}}, {2, {50, 60, 0}}, {3, {110, 50, 0}}}));
  EXPECT_EQ(ReadFile(outData),
            Concat({Slice(archive.Data, 100, 50), Slice(archive.Data, 0, 60), Slice(archive.Data, 100, 50)}));
  if (outIndex != IndexPath()) ExpectFilesAsTheyWere();
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReindexTest,
                         ::testing::Values(TReindexCase{"ToNewFiles", "new.idx", "new.mul"},
                                           TReindexCase{"OverItsOwnPair", "soundidx.mul", "sound.mul"}),
                         [](const auto& info) { return std::string(info.param.Label); });

// Every failing command: exit 1, one line on standard error, files unchanged.
struct TFailureCase {
  const char* Label;
  std::vector<std::string> Arguments;  // after the command word and the pair; "@x" is a file in the test's folder
  std::string Message;                 // what the error line holds
};

class FailureTest : public EditTest, public ::testing::WithParamInterface<TFailureCase> {
 protected:
  void WriteInputs() {
    WriteFile(PathOf("stereo.wav"), WaveFile(Pattern(400, 1), 1, 2, 44100));
    WriteFile(PathOf("rifx.wav"), RiffBuilder("RIFX").Fmt().Chunk("data", Pattern(40, 2)).Build());
    WriteFile(PathOf("float.wav"), WaveFile(Pattern(40, 3), 3, 1, 22050, 32));
    WriteFile(PathOf("short.wav"), RiffBuilder().Fmt().Chunk("data", Pattern(40, 4), 1000).Build());
    WriteFile(PathOf("notes.txt"), {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
    WriteFile(PathOf("damaged.mul"), Bytes(oldData_.begin(), oldData_.begin() + 100));
    // Slot 5: a record of 10 bytes inside beta's; slot 6: one 200 MB past the data's end.
    Bytes index = oldIndex_;
    for (auto [id, entry] : {std::pair{5, TIndexEntry{150, 10, 0}}, std::pair{6, TIndexEntry{200000000, 100, 0}}}) {
      const auto bytes = entry.ToBytes();
      std::copy(bytes.begin(), bytes.end(), index.begin() + id * IndexEntrySize);
    }
    WriteFile(PathOf("damaged.idx"), index);
    damagedIndex_ = index;
  }
  Bytes damagedIndex_;
};

TEST_P(FailureTest, LeavesTheFilesAsTheyWere) {
  WriteInputs();
  std::vector<std::string> arguments;
  for (const std::string& word : GetParam().Arguments) {
    arguments.push_back(word.starts_with("@") ? PathOf(word.substr(1)) : word);
  }
  TRunResult run = RunSoundmulProgram(arguments);
  EXPECT_EQ(run.ExitCode, 1) << run.Out;
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(run.Err.starts_with("soundmul: ")) << run.Err;
  EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
  EXPECT_EQ(SplitLines(run.Err).size(), 1u) << run.Err;
  ExpectFilesAsTheyWere();
  EXPECT_EQ(ReadFile(PathOf("damaged.idx")), damagedIndex_);
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.idx")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.mul")));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FailureTest,
    ::testing::Values(
        TFailureCase{"ImportMissingFile", {"import", "@soundidx.mul", "@sound.mul", "4", "@none.wav"},
                     "Cannot open file \""},
        // A file in another form: what it is, and what stores it.
        TFailureCase{"ImportStereo", {"import", "@soundidx.mul", "@sound.mul", "4", "@stereo.wav"},
                     "stereo.wav\". It is WAV (Microsoft), Signed 16 bit PCM, 2 channels at 44100 Hz, not 16-bit "
                     "mono PCM WAVE at 22050 Hz: --convert stores it"},
        TFailureCase{"ImportRifx", {"import", "@soundidx.mul", "@sound.mul", "4", "@rifx.wav"},
                     "rifx.wav\". It is neither a 16-bit mono PCM WAVE file at 22050 Hz nor a sound file that "
                     "--convert reads"},
        TFailureCase{"ImportFloat", {"import", "@soundidx.mul", "@sound.mul", "4", "@float.wav"},
                     "float.wav\". It is WAV (Microsoft), 32 bit float, 1 channel at 22050 Hz, not 16-bit mono PCM "
                     "WAVE at 22050 Hz: --convert stores it"},
        TFailureCase{"ImportShortData", {"import", "@soundidx.mul", "@sound.mul", "0", "@short.wav"},
                     "Importing error: Stream read error"},
        TFailureCase{"ConvertNoSound", {"import", "@soundidx.mul", "@sound.mul", "4", "@notes.txt", "--convert"},
                     "Cannot convert file \""},
        TFailureCase{"RenameEmptySlot", {"rename", "@soundidx.mul", "@sound.mul", "4", "name"}, "ID 4 holds no sound"},
        TFailureCase{"RenameShortRecord", {"rename", "@damaged.idx", "@sound.mul", "5", "a longer name"},
                     "ID 5: the sound's record is 10 bytes long, shorter than its 40-byte name field"},
        TFailureCase{"RenameRecordPastTheEnd", {"rename", "@damaged.idx", "@sound.mul", "6", "far"},
                     "ID 6: its record lies outside the data file"},
        TFailureCase{"DeleteWithoutData", {"delete", "@soundidx.mul", "@missing.mul", "0"}, "Cannot open file \""},
        TFailureCase{"RenameWithoutIndex", {"rename", "@missing.idx", "@sound.mul", "0", "x"}, "Cannot open file \""},
        TFailureCase{"ReindexDamaged", {"reindex", "@soundidx.mul", "@damaged.mul", "@new.idx", "@new.mul"},
                     "Stream read error"}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
