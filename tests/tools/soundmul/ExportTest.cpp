// export and export-all: the files are the editor's Export WAV bytes.
#include <set>

#include "SoundmulTestSupport.h"
#include "wave/WaveImage.h"

namespace {

class ExportTest : public TArchivePairTest {
 protected:
  TRunResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, {IndexPath(), DataPath()});
    return RunSoundmulProgram(arguments);
  }
  // The image that the editor builds for the slot.
  Bytes EditorWaveImage(int id) {
    TSoundArchive archive;
    archive.LoadIndexFile(IndexPath());
    archive.LoadDataFile(DataPath());
    TByteImage wave;
    BuildWaveImage(archive, id, wave);
    return Bytes(wave.Bytes(), wave.Bytes() + wave.Size());
  }
};

// Names that need making safe, an empty name, and a slot that cannot be built.
TFixtureArchive ManyNamesArchive() {
  TFixtureArchive archive;
  archive.AddRecord(0, "a b/c", Pattern(10, 1));
  archive.AddRecord(1, "../up", Pattern(12, 2));
  archive.AddRecord(2, "caf\xE9", Pattern(14, 3));
  archive.AddRecord(9, "", Pattern(16, 4));
  archive.AddRecord(40, "Name.With-Dots_ok", Pattern(18, 5));
  archive.SetEntry(12, {static_cast<int32_t>(archive.Data.size()) - 10, 100, 0});  // runs past the end
  return archive;
}

TEST_F(ExportTest, WritesTheSlotsWaveImage) {
  TFixtureArchive archive;
  archive.AddRecord(0, "first", Pattern(30, 1));
  const Bytes samples = Pattern(501, 2);  // an odd count: no pad byte
  archive.AddRecord(1, "second", samples);
  WriteArchive(archive);

  TRunResult run = Run({"export", "1", PathOf("out.wav")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Bytes written = ReadFile(PathOf("out.wav"));
  EXPECT_EQ(written, EditorWaveImage(1));
  ASSERT_EQ(written.size(), 44u + samples.size());
  EXPECT_EQ(Bytes(written.begin() + 44, written.end()), samples);
}

TEST_F(ExportTest, AnEmptySlotFailsAndLeavesTheOutputAlone) {
  TFixtureArchive archive;
  archive.AddRecord(0, "only", Pattern(10, 1));
  WriteArchive(archive);
  WriteFile(PathOf("out.wav"), {'k', 'e', 'e', 'p'});

  TRunResult run = Run({"export", "3", PathOf("out.wav")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "soundmul: ID 3 holds no sound: Stream read error\n");
  EXPECT_EQ(ReadFile(PathOf("out.wav")), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(ExportTest, ExportAllNamesFilesSafelyAndGoesOnPastFailures) {
  WriteArchive(ManyNamesArchive());
  const std::filesystem::path out = PathOf("exports/new");

  TRunResult run = Run({"export-all", out.string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "Exported 5 sounds to " + out.string() + "\n");
  // Not a terminal: no progress bar, only the failures.
  EXPECT_EQ(run.Err, "ID 12: Stream read error\nsoundmul: 1 sounds could not be exported\n");

  const std::set<std::string> expected = {"0000-a_b_c.wav", "0001-.._up.wav", "0002-caf_.wav", "0009-.wav",
                                          "0040-Name.With-Dots_ok.wav"};
  std::set<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(out)) names.insert(file.path().filename().string());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFile((out / "0040-Name.With-Dots_ok.wav").string()), EditorWaveImage(40));
}

// What stood in the folder under an output file's name before export-all:
// each is replaced by the file, and nothing is written through a link.
TEST_F(ExportTest, ExportAllReplacesWhatStandsUnderAFilesName) {
  TFixtureArchive archive;
  archive.AddRecord(0, "zero", Pattern(20, 1));
  archive.AddRecord(1, "one", Pattern(22, 2));
  archive.AddRecord(2, "two", Pattern(24, 3));
  WriteArchive(archive);
  const std::filesystem::path out = PathOf("out");
  std::filesystem::create_directory(out);
  std::filesystem::create_symlink(DataPath(), out / "0000-zero.wav");  // at the archive itself
  std::filesystem::create_symlink(PathOf("nowhere"), out / "0001-one.wav");     // dangling
  WriteFile((out / "0002-two.wav").string(), {'o', 'l', 'd'});

  TRunResult run = Run({"export-all", out.string()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ReadFile(DataPath()), archive.Data);
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere")));
  for (const auto& [id, name] : {std::pair{0, "0000-zero.wav"}, {1, "0001-one.wav"}, {2, "0002-two.wav"}}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out / name))) << name;
    EXPECT_EQ(ReadFile((out / name).string()), EditorWaveImage(id)) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3) << "a temporary file was left";
}

// The pair's own data file under the name of an export: kept, and listed as
// not written; the other sounds are exported.
TEST_F(ExportTest, ExportAllKeepsAFileOfThePairUnderAnExportsName) {
  TFixtureArchive archive;
  archive.AddRecord(0, "zero", Pattern(20, 1));
  archive.AddRecord(1, "one", Pattern(22, 2));
  const std::filesystem::path out = PathOf("out");
  std::filesystem::create_directory(out);
  const std::string data = (out / "0001-one.wav").string();
  archive.Write(IndexPath(), data);

  TRunResult run = RunSoundmulProgram({"export-all", IndexPath(), data, out.string()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "ID 1: not written: \"" + data + "\" is the archive's own \"" + data +
                         "\"\nsoundmul: 1 sounds could not be exported\n");
  EXPECT_EQ(ReadFile(data), archive.Data);
  EXPECT_EQ(ReadFile(IndexPath()), archive.Index);
  EXPECT_TRUE(std::filesystem::exists(out / "0000-zero.wav"));
}

}  // namespace
