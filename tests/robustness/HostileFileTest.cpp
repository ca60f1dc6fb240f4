// Archives and WAVE files made by other tools, damaged or chosen by mistake,
// through the core: loading, listing every slot, building every wave image,
// re-indexing and importing. Each ends with a result or a clear message,
// never a crash or a hang (every test has a time limit), and leaves the
// files on disk as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HostileFiles.h"
#include "archive/ArchiveSave.h"
#include "archive/ArchivePair.h"
#include "wave/ImportCheck.h"
#include "wave/WaveImage.h"

namespace {

// ---- archives ----------------------------------------------------------------

class HostileArchiveTest : public ::testing::TestWithParam<THostileArchive> {
 protected:
  TempDir dir_;
};

TEST_P(HostileArchiveTest, LoadsListsBuildsAndReindexesWithoutHarm) {
  const THostileArchive& hostile = GetParam();
  THostilePair pair = MakeHostilePair(hostile, dir_);
  const auto before = SnapshotFiles(dir_);

  TSoundArchive archive;
  std::string error;
  try {
    archive.LoadIndexFile(pair.IndexPath);
    archive.LoadDataFile(pair.DataPath);
  } catch (const EArchiveError& e) {
    error = e.what();
  }
  if (hostile.Special != THostileSpecial::None) {
    EXPECT_EQ(error.rfind("Cannot open file \"" + AbsolutePath(pair.FailingPath()) + "\". ", 0), 0u) << error;
    EXPECT_EQ(SnapshotFiles(dir_), before);
    return;
  }
  ASSERT_EQ(error, "");
  EXPECT_EQ(archive.EntryCount(), static_cast<int32_t>(hostile.Index.size() / IndexEntrySize));

  // Every slot is listed and every wave image built; the probe slot shows
  // what the entry allows.
  TByteImage wave;
  for (int id = 0; id < SoundSlotCount; ++id) {
    std::u16string name = archive.SlotName(id);
    std::string buildError;
    try {
      BuildWaveImage(archive, id, wave);
    } catch (const EArchiveError& e) {
      buildError = e.what();
    }
    if (id != hostile.ProbeId) continue;
    EXPECT_EQ(name, hostile.ProbeName);
    EXPECT_EQ(buildError, hostile.ProbeBuilds ? "" : StreamReadErrorText);
  }

  std::string reindexError;
  try {
    TReindexedArchive compacted = ReindexArchive(archive);
    EXPECT_EQ(compacted.IndexImage.Size(), SoundSlotCount * IndexEntrySize);
    EXPECT_EQ(compacted.DataImage.Size(), hostile.ReindexedDataSize);
  } catch (const EArchiveError& e) {
    reindexError = e.what();
  }
  EXPECT_EQ(reindexError, hostile.ReindexedDataSize >= 0 ? "" : StreamReadErrorText);

  // Nothing of this changed the archive or the files; a plain save writes
  // the damaged pair back exactly as it was read.
  EXPECT_EQ(BytesOf(archive.IndexImage), hostile.Index);
  EXPECT_EQ(BytesOf(archive.DataImage), hostile.Data);
  EXPECT_EQ(SnapshotFiles(dir_), before);
  SaveArchive(archive, TSaveForm::Plain, dir_ / "copy.idx", dir_ / "copy.dat");
  EXPECT_EQ(ReadFile(dir_ / "copy.idx"), hostile.Index);
  EXPECT_EQ(ReadFile(dir_ / "copy.dat"), hostile.Data);
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(HostileArchives()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- WAVE files ----------------------------------------------------------------

class HostileWaveTest : public ::testing::TestWithParam<THostileWave> {
 protected:
  TempDir dir_;
};

TEST_P(HostileWaveTest, ImportGivesItsMessageAndChangesNothingElse) {
  const THostileWave& hostile = GetParam();
  std::string path = MakeHostileWave(hostile, dir_);
  const auto before = SnapshotFiles(dir_);

  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{3, {0, 60, 0}}}));
  Fill(archive.DataImage, Pattern(60, 9));
  const Bytes oldIndex = BytesOf(archive.IndexImage), oldData = BytesOf(archive.DataImage);

  TByteImage wave;
  std::string outcome;
  try {
    wave.LoadWholeFile(path);
    TWaveCheck check = CheckImportWave(wave);
    outcome = WaveCheckMessage(check.Result);
    if (outcome.empty()) {
      archive.AppendSound(3, u"new.wav", wave, check.DataSize, check.DataStart);
      outcome = "imported";
    }
  } catch (const EArchiveError& e) {
    outcome = e.what();
  }
  if (hostile.Special != THostileSpecial::None) {
    EXPECT_EQ(outcome.rfind("Cannot open file \"" + AbsolutePath(path) + "\". ", 0), 0u) << outcome;
  } else {
    EXPECT_EQ(outcome, hostile.Outcome);
  }
  if (outcome != "imported") {
    EXPECT_EQ(BytesOf(archive.IndexImage), oldIndex);
    EXPECT_EQ(BytesOf(archive.DataImage), oldData);
  }
  EXPECT_EQ(SnapshotFiles(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Waves, HostileWaveTest, ::testing::ValuesIn(HostileWaves()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
