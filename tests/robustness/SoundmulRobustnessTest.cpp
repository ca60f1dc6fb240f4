// soundmul run as a process: its edits cut by the file-size limit or aimed
// at folders that cannot take new files keep both old files; the hostile
// archives and WAVE files end in a result or one clear line, never a crash or
// a hang, and leave the files as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostileFiles.h"
#include "HostileRecords.h"
#include "RobustnessSupport.h"
#include "support/SoundmulProgram.h"

namespace {

// ---- edits under injected faults ---------------------------------------------

// The three sounds on disk, and a folder of one WAVE file for import-all;
// the edits save them in place.
class SoundmulFaultBase {
 protected:
  SoundmulFaultBase() {
    WriteFile(IndexPath(), ThreeSoundsIndex());
    WriteFile(DataPath(), ThreeSoundsData());
    WriteFile(dir_ / "good.wav", RiffBuilder().Fmt().Chunk("data", Pattern(100, 4)).Build());
    std::filesystem::create_directory(dir_ / "sounds");
    WriteFile(dir_ / "sounds/0009-good.wav", RiffBuilder().Fmt().Chunk("data", Pattern(100, 4)).Build());
    before_ = SnapshotFiles(dir_);
    beforeFolder_ = ReadFile(dir_ / "sounds/0009-good.wav");
  }
  std::string IndexPath() const { return dir_ / "soundidx.mul"; }
  std::string DataPath() const { return dir_ / "sound.mul"; }
  void ExpectFilesAsTheyWere() const {
    EXPECT_EQ(SnapshotFiles(dir_), before_);
    EXPECT_EQ(ReadFile(dir_ / "sounds/0009-good.wav"), beforeFolder_);
  }

  TempDir dir_;
  std::map<std::string, Bytes> before_;
  Bytes beforeFolder_;
};

struct TEdit {
  const char* Name;
  std::vector<std::string> Arguments;  // after INDEX DATA; "@x" is x in the test's folder
  bool DataFileFirst = false;          // the new data file is made and written before the index
};

void PrintTo(const TEdit& edit, std::ostream* out) { *out << edit.Name; }

const TEdit Edits[] = {
    {"Delete", {"delete", "0"}},
    {"Rename", {"rename", "5", "renamed"}},
    // Re-indexing writes over the pair itself.
    {"Reindex", {"reindex", "@soundidx.mul", "@sound.mul"}},
    // import and import-all copy the old records into their new data file
    // and append.
    {"Import", {"import", "9", "@good.wav"}, true},
    {"ImportAll", {"import-all", "@sounds"}, true},
};

std::vector<std::string> EditCommand(const TEdit& edit, const TempDir& dir) {
  std::vector<std::string> words{edit.Arguments[0], dir / "soundidx.mul", dir / "sound.mul"};
  for (size_t i = 1; i < edit.Arguments.size(); ++i) {
    const std::string& word = edit.Arguments[i];
    words.push_back(word.starts_with("@") ? dir / word.substr(1) : word);
  }
  return words;
}

class SoundmulCutTest : public SoundmulFaultBase, public ::testing::TestWithParam<std::tuple<TEdit, rlim_t>> {};

TEST_P(SoundmulCutTest, FailureKeepsBothOldFiles) {
  auto [edit, limit] = GetParam();
  TChildOutcome outcome = RunSoundmulProgramLimited(EditCommand(edit, dir_), limit);
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Output;
  // Every limit falls inside the file written first, or past the index's end.
  std::string cutFile = !edit.DataFileFirst && limit < IndexFileSize ? IndexPath() : DataPath();
  EXPECT_NE(outcome.Output.find("\"" + AbsolutePath(cutFile) + "\""), std::string::npos) << outcome.Output;
  EXPECT_NE(outcome.Output.find(std::strerror(EFBIG)), std::string::npos) << outcome.Output;
  // The error's one line and nothing else: no edit reported that was not saved.
  EXPECT_EQ(std::count(outcome.Output.begin(), outcome.Output.end(), '\n'), 1) << outcome.Output;
  ExpectFilesAsTheyWere();
}

INSTANTIATE_TEST_SUITE_P(Cuts, SoundmulCutTest,
                         ::testing::Combine(::testing::ValuesIn(Edits),
                                            ::testing::Values(0, 4096, IndexFileSize - 1, IndexFileSize, 65536,
                                                              ReindexedDataSize - 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_Limit" +
                                  std::to_string(std::get<1>(info.param));
                         });

class SoundmulImmutableFolderTest : public SoundmulFaultBase, public ::testing::TestWithParam<TEdit> {};

TEST_P(SoundmulImmutableFolderTest, FailureKeepsBothOldFiles) {
  ImmutableMark immutable(dir_.Path().string());
  if (!immutable.Set()) GTEST_SKIP() << "this file system or container cannot mark a folder immutable";
  TChildOutcome outcome = RunSoundmulProgramLimited(EditCommand(GetParam(), dir_));
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Output;
  const std::string firstFile = GetParam().DataFileFirst ? DataPath() : IndexPath();
  EXPECT_EQ(outcome.Output.rfind("soundmul: Cannot create file \"" + AbsolutePath(firstFile) + "\". ", 0), 0u)
      << outcome.Output;
  ExpectFilesAsTheyWere();
}

INSTANTIATE_TEST_SUITE_P(Edits, SoundmulImmutableFolderTest, ::testing::ValuesIn(Edits),
                         [](const auto& info) { return std::string(info.param.Name); });

// Re-indexing into a folder that is missing, or under a name too long for
// any folder: neither output file appears, the old one beside it stays.
TEST(SoundmulReindexFolderTest, OutputThatCannotBeCreatedLeavesTheOtherOutputAsItWas) {
  TempDir dir;
  WriteFile(dir / "soundidx.mul", IndexBytes({{0, {0, 50, 0}}}));
  WriteFile(dir / "sound.mul", Pattern(50, 1));
  WriteFile(dir / "out.idx", Pattern(7, 2));
  const auto before = SnapshotFiles(dir);
  for (const std::string& badData : {dir / "missing/out.dat", dir / std::string(256, 'n')}) {
    TChildOutcome outcome =
        RunSoundmulProgramLimited({"reindex", dir / "soundidx.mul", dir / "sound.mul", dir / "out.idx", badData});
    EXPECT_EQ(outcome.ExitCode, 1) << outcome.Output;
    EXPECT_EQ(outcome.Output.rfind("soundmul: Cannot create file \"" + AbsolutePath(badData) + "\". ", 0), 0u)
        << outcome.Output;
    EXPECT_EQ(SnapshotFiles(dir), before);
  }
}

// ---- hostile archives -------------------------------------------------------

class SoundmulHostileArchiveTest : public ::testing::TestWithParam<THostileArchive> {
 protected:
  TempDir dir_;
};

// A failure is exit code 1 with a one-line message; a special path names the
// file that cannot be opened.
void ExpectClearOutcome(const TChildOutcome& outcome, bool succeeds, const std::string& failingPath) {
  if (succeeds) {
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
    return;
  }
  ASSERT_EQ(outcome.ExitCode, 1) << outcome.Output;
  if (!failingPath.empty()) {
    EXPECT_NE(outcome.Output.find("soundmul: Cannot open file \"" + AbsolutePath(failingPath) + "\". "),
              std::string::npos)
        << outcome.Output;
  }
}

TEST_P(SoundmulHostileArchiveTest, ReportsExportsAndReindexesWithoutHarm) {
  const THostileArchive& hostile = GetParam();
  THostilePair pair = MakeHostilePair(hostile, dir_);
  const bool special = hostile.Special != THostileSpecial::None;
  const std::string failing = special ? pair.FailingPath() : "";
  const auto before = SnapshotFiles(dir_);

  // Reports read every slot and change nothing.
  for (const char* report : {"list", "info"}) {
    ExpectClearOutcome(RunSoundmulProgramLimited({report, pair.IndexPath, pair.DataPath}), !special, failing);
  }
  // verify finds the problems the table counts, or cannot open the pair.
  TChildOutcome verify = RunSoundmulProgramLimited({"verify", pair.IndexPath, pair.DataPath});
  ExpectClearOutcome(verify, false, failing);
  if (!special) {
    EXPECT_NE(verify.Output.find("Problems found: " + std::to_string(hostile.VerifyProblems) + "\n"), std::string::npos)
        << verify.Output;
  }
  EXPECT_EQ(SnapshotFiles(dir_), before);

  // The probe slot exports, and the pair re-indexes, exactly when the core can.
  ExpectClearOutcome(RunSoundmulProgramLimited({"export", pair.IndexPath, pair.DataPath,
                                                std::to_string(hostile.ProbeId), dir_ / "probe.wav"}),
                     !special && hostile.ProbeBuilds, failing);
  ExpectClearOutcome(
      RunSoundmulProgramLimited({"reindex", pair.IndexPath, pair.DataPath, dir_ / "out.idx", dir_ / "out.dat"}),
      !special && hostile.ReindexedDataSize >= 0, failing);
  auto after = SnapshotFiles(dir_);
  after.erase("probe.wav");
  after.erase("out.idx");
  after.erase("out.dat");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Archives, SoundmulHostileArchiveTest, ::testing::ValuesIn(HostileArchives()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- hostile WAVE files -------------------------------------------------------

// Each file is imported into slot 3 of a small good archive.
class SoundmulHostileWaveTest : public ::testing::TestWithParam<THostileWave> {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "soundidx.mul", IndexBytes({{3, {0, 60, 0}}}));
    WriteFile(dir_ / "sound.mul", Pattern(60, 9));
  }
  TempDir dir_;
};

TEST_P(SoundmulHostileWaveTest, ImportSucceedsOrFailsWithItsMessage) {
  const THostileWave& hostile = GetParam();
  std::string wavePath = MakeHostileWave(hostile, dir_);
  const auto before = SnapshotFiles(dir_);

  TChildOutcome outcome =
      RunSoundmulProgramLimited({"import", dir_ / "soundidx.mul", dir_ / "sound.mul", "3", wavePath});
  if (hostile.Outcome == "imported") {
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
    return;
  }
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Output;
  // A file that the check refuses is refused saying what the file is.
  const std::string message = hostile.Special != THostileSpecial::None ? "Cannot open file \"" + AbsolutePath(wavePath) + "\". "
                              : hostile.Outcome == StreamReadErrorText ? hostile.Outcome
                                                                       : "Cannot import file \"" + AbsolutePath(wavePath) + "\". It is ";
  EXPECT_NE(outcome.Output.find(message), std::string::npos) << outcome.Output;
  EXPECT_EQ(SnapshotFiles(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Waves, SoundmulHostileWaveTest, ::testing::ValuesIn(HostileWaves()),
                         [](const auto& info) { return std::string(info.param.Name); });

// With --convert the file is decoded by the audio library, which reads far
// more of its chunks: it is converted, or refused with one clear line, as the
// table says.
class SoundmulConvertHostileWaveTest : public SoundmulHostileWaveTest {};

TEST_P(SoundmulConvertHostileWaveTest, ConvertsOrFailsWithOneLine) {
  const THostileWave& hostile = GetParam();
  std::string wavePath = MakeHostileWave(hostile, dir_);
  const auto before = SnapshotFiles(dir_);

  TChildOutcome outcome =
      RunSoundmulProgramLimited({"import", dir_ / "soundidx.mul", dir_ / "sound.mul", "3", wavePath, "--convert"});
  if (hostile.Converts) {
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Output;
    EXPECT_EQ(outcome.Output.rfind("ID 3: imported \"hostile.wav\", ", 0), 0u) << outcome.Output;
    return;
  }
  EXPECT_EQ(outcome.ExitCode, 1) << outcome.Output;
  const std::string failure = hostile.Special != THostileSpecial::None ? "Cannot open file \"" : "Cannot convert file \"";
  EXPECT_EQ(outcome.Output.rfind("soundmul: " + failure + AbsolutePath(wavePath) + "\". ", 0), 0u) << outcome.Output;
  EXPECT_EQ(std::count(outcome.Output.begin(), outcome.Output.end(), '\n'), 1) << outcome.Output;
  EXPECT_EQ(SnapshotFiles(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Waves, SoundmulConvertHostileWaveTest, ::testing::ValuesIn(HostileWaves()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- save records found beside the pair ---------------------------------------

// The pair's own opening, by soundmul list: "" or its error line.
std::string OpenPair(const TRecordScene& scene) {
  const TChildOutcome list = RunSoundmulProgramLimited({"list", scene.Index(), scene.Data()});
  return list.ExitCode == 0 ? "" : list.Output;
}

// soundmul list, run by the pair's owner (through setpriv when the tests
// run as root), on each hostile record: a whole pair listed, or one line
// naming the record, and nothing changed outside the pair.
class SoundmulHostileRecordTest : public ::testing::TestWithParam<THostileRecord> {};

TEST_P(SoundmulHostileRecordTest, ListsAWholePairOrRefusesNamingTheRecord) {
  if (GetParam().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  TRecordScene scene;
  ASSERT_TRUE(scene.Made);
  Plant(scene, GetParam());
  const auto before = scene.Snapshot();
  std::vector<std::string> words{SOUNDMUL_PATH, "list", OpenedIndex(scene, GetParam()), scene.Data()};
  if (::geteuid() == 0) {
    const std::string user = std::to_string(PairOwner);
    words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"});
  }
  const TRunResult list = RunProgram(words);
  if (GetParam().Outcome == TRecordOutcome::Refused) {
    EXPECT_EQ(list.ExitCode, 1);
    EXPECT_EQ(list.Out, "");
    EXPECT_EQ(list.Err.rfind("soundmul: " + RefusalStart(scene, GetParam().Reason), 0), 0u) << list.Err;
    EXPECT_EQ(std::count(list.Err.begin(), list.Err.end(), '\n'), 1) << list.Err;
    EXPECT_EQ(scene.Snapshot(), before);
    return;
  }
  EXPECT_EQ(list.ExitCode, 0) << list.Err;
  const char* name = GetParam().Outcome == TRecordOutcome::NewPair ? "new" : "old";
  EXPECT_EQ(list.Out.substr(0, list.Out.find('\n')), std::string("0\t0\t") +
                                                         (GetParam().Outcome == TRecordOutcome::NewPair ? "47" : "45") +
                                                         "\t0\tpresent\t" + name);
  EXPECT_EQ(scene.Outside(), TRecordScene::OutsideOf(before));
}

INSTANTIATE_TEST_SUITE_P(Records, SoundmulHostileRecordTest, ::testing::ValuesIn(HostileRecords()),
                         [](const auto& info) { return std::string(info.param.Name); });

// export-all of another archive into the folder of a pending save, and a
// save of a neighbouring pair there, remove only their own temporary files:
// the pending save's new files stay for its record, and so do the user's
// files that look like temporaries.
TEST(SoundmulCleanUp, LeavesAnotherPairsPendingSaveAndTheUsersFiles) {
  TRecordScene scene;
  ASSERT_TRUE(scene.Made);
  const std::vector<std::string> usersFiles{".sound.mul.20261216.old", ".profile.backup01.tmp",
                                            ".soundidx.mul.deadbeef.tmp"};
  for (const std::string& name : usersFiles) WriteFile(scene.Folder() + "/" + name, Pattern(10));
  const std::string other = scene.Root() / "other";
  std::filesystem::create_directory(other);
  WriteFile(other + "/soundidx.mul", IndexBytes({{3, {0, 45, 0}}}));
  WriteFile(other + "/sound.mul", Concat({NameField("three"), Pattern(5, 3)}));
  const auto before = scene.Snapshot();
  EXPECT_EQ(RunSoundmulProgramLimited({"export-all", other + "/soundidx.mul", other + "/sound.mul", scene.Folder()}).ExitCode, 0);
  // A neighbouring pair, whose names share the pending pair's start.
  WriteFile(scene.Folder() + "/sound.mul.bak", Pattern(10, 4));
  WriteFile(scene.Folder() + "/soundidx.mul.bak", IndexBytes({}));
  EXPECT_EQ(RunSoundmulProgramLimited({"delete", scene.Folder() + "/soundidx.mul.bak", scene.Folder() + "/sound.mul.bak", "1"}).ExitCode,
            0);
  auto after = scene.Snapshot();
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
  EXPECT_EQ(OpenPair(scene), "");
}

}  // namespace
