// export and export-all: the files are the editor's Export WAV bytes.
#include <set>

#include "FixtureArchive.h"
#include "wave/WaveImage.h"

namespace {

class ExportTest : public TempDirTest {
 protected:
  void WriteArchive(const TFixtureArchive& archive) { archive.Write(PathOf("soundidx.mul"), PathOf("sound.mul")); }
  TRunResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, {PathOf("soundidx.mul"), PathOf("sound.mul")});
    return RunSoundmul(arguments);
  }
  // The image that the editor builds for the slot.
  TBytes EditorWaveImage(int id) {
    TSoundArchive archive;
    archive.LoadIndexFile(PathOf("soundidx.mul"));
    archive.LoadDataFile(PathOf("sound.mul"));
    TByteImage wave;
    BuildWaveImage(archive, id, wave);
    return TBytes(wave.Bytes(), wave.Bytes() + wave.Size());
  }
};

TEST_F(ExportTest, WritesTheSlotsWaveImage) {
  TFixtureArchive archive;
  archive.AddRecord(0, "first", SampleBytes(30, 1));
  const TBytes samples = SampleBytes(501, 2);  // an odd count: no pad byte
  archive.AddRecord(1, "second", samples);
  WriteArchive(archive);

  TRunResult run = Run({"export", "1", PathOf("out.wav")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TBytes written = ReadFileBytes(PathOf("out.wav"));
  EXPECT_EQ(written, EditorWaveImage(1));
  ASSERT_EQ(written.size(), 44u + samples.size());
  EXPECT_EQ(TBytes(written.begin() + 44, written.end()), samples);
}

TEST_F(ExportTest, AnEmptySlotFailsAndLeavesTheOutputAlone) {
  TFixtureArchive archive;
  archive.AddRecord(0, "only", SampleBytes(10, 1));
  WriteArchive(archive);
  WriteFileBytes(PathOf("out.wav"), {'k', 'e', 'e', 'p'});

  TRunResult run = Run({"export", "3", PathOf("out.wav")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "soundmul: ID 3 holds no sound: Stream read error\n");
  EXPECT_EQ(ReadFileBytes(PathOf("out.wav")), (TBytes{'k', 'e', 'e', 'p'}));
}

TEST_F(ExportTest, ExportAllNamesFilesSafelyAndGoesOnPastFailures) {
  TFixtureArchive archive;
  archive.AddRecord(0, "a b/c", SampleBytes(10, 1));
  archive.AddRecord(1, "../up", SampleBytes(12, 2));
  archive.AddRecord(2, "caf\xE9", SampleBytes(14, 3));
  archive.AddRecord(9, "", SampleBytes(16, 4));
  archive.AddRecord(40, "Name.With-Dots_ok", SampleBytes(18, 5));
  archive.SetEntry(12, {static_cast<int32_t>(archive.Data.size()) - 10, 100, 0});  // runs past the end
  WriteArchive(archive);
  const std::filesystem::path out = Dir() / "exports" / "new";

  TRunResult run = Run({"export-all", out.string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "Exported 5 sounds to " + out.string() + "\n");
  EXPECT_EQ(run.Err, "ID 12: Stream read error\nsoundmul: 1 sounds could not be exported\n");

  const std::set<std::string> expected = {"0000-a_b_c.wav", "0001-.._up.wav", "0002-caf_.wav", "0009-.wav",
                                          "0040-Name.With-Dots_ok.wav"};
  std::set<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(out)) names.insert(file.path().filename().string());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFileBytes(out / "0040-Name.With-Dots_ok.wav"), EditorWaveImage(40));
}

}  // namespace
