// import-all: the round trip with export-all, the slots' names, files that
// fail beside files that land, --dry-run, and a save that fails.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>

#include "SoundmulTestSupport.h"
#include "support/SoundFiles.h"
#include "archive/ArchivePair.h"
#include "wave/WaveImage.h"

namespace {

class ImportAllTest : public TArchivePairTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TFixtureArchive archive;
    archive.AddRecord(0, "alpha", Pattern(100, 1));
    archive.AddRecord(1, "beta", Pattern(60, 2));
    archive.AddRecord(7, std::string("\x80uro\0old", 8), Pattern(40, 3));  // kept byte for byte
    archive.SetEntry(3, {0, 0, 0});  // empty, not deleted
    WriteArchive(archive);
  }
  std::string Folder() const { return PathOf("sounds"); }
  std::string InFolder(const std::string& name) const { return Folder() + "/" + name; }

  TRunResult ExportAll() { return RunSoundmulProgram({"export-all", IndexPath(), DataPath(), Folder()}); }
  TRunResult ImportAll(const std::vector<std::string>& options = {}, const TRunOptions& run = {}) {
    std::vector<std::string> arguments = {"import-all", IndexPath(), DataPath(), Folder()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunSoundmulProgram(arguments, run);
  }
  // The record that slot id points at now: its name field and its samples.
  std::pair<Bytes, Bytes> RecordOf(int id) {
    Bytes data = ReadFile(DataPath());
    TIndexEntry entry = EntryOf(ReadFile(IndexPath()), id);
    return {Slice(data, static_cast<size_t>(entry.Offset), SoundNameSize),
            Slice(data, static_cast<size_t>(entry.Offset) + SoundNameSize,
                  static_cast<size_t>(entry.Length) - SoundNameSize)};
  }
};

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST_F(ImportAllTest, AnUntouchedExportChangesNothing) {
  ASSERT_EQ(ExportAll().ExitCode, 0);
  const ino_t index = InodeOf(IndexPath()), data = InodeOf(DataPath());

  TRunResult run = ImportAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "Imported 0, unchanged 3, skipped 0, failed 0\n");
  EXPECT_EQ(run.Err, "");
  ExpectFilesAsTheyWere();
  // Not even written back with the same bytes.
  EXPECT_EQ(InodeOf(IndexPath()), index);
  EXPECT_EQ(InodeOf(DataPath()), data);
}

TEST_F(ImportAllTest, AnEditedFileChangesExactlyItsSlot) {
  ASSERT_EQ(ExportAll().ExitCode, 0);
  const Bytes edited = Pattern(80, 9);
  WriteFile(InFolder("0001-beta.wav"), WaveFile(edited));

  TRunResult run = ImportAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "ID 1: imported \"beta\", 80 sample bytes\nImported 1, unchanged 2, skipped 0, failed 0\n");
  // The new record is appended; only slot 1's entry points elsewhere.
  Bytes index = ReadFile(IndexPath());
  EXPECT_EQ(EntryOf(index, 1), (TIndexEntry{static_cast<int32_t>(oldData_.size()), 120, 0}));
  std::copy_n(oldIndex_.begin() + IndexEntrySize, IndexEntrySize, index.begin() + IndexEntrySize);
  EXPECT_EQ(index, oldIndex_);
  EXPECT_EQ(ReadFile(DataPath()), Concat({oldData_, NameField("beta"), edited}));

  // diff finds just that slot, against the original and between re-indexed copies of both.
  WriteFile(PathOf("old.idx"), oldIndex_);
  WriteFile(PathOf("old.mul"), oldData_);
  ASSERT_EQ(RunSoundmulProgram({"reindex", PathOf("old.idx"), PathOf("old.mul"), PathOf("oldc.idx"), PathOf("oldc.mul")})
                .ExitCode, 0);
  ASSERT_EQ(RunSoundmulProgram({"reindex", IndexPath(), DataPath(), PathOf("newc.idx"), PathOf("newc.mul")}).ExitCode, 0);
  const std::vector<std::vector<std::string>> pairs = {
      {"diff", PathOf("old.idx"), PathOf("old.mul"), IndexPath(), DataPath()},
      {"diff", PathOf("oldc.idx"), PathOf("oldc.mul"), PathOf("newc.idx"), PathOf("newc.mul")}};
  for (const auto& arguments : pairs) {
    TRunResult diff = RunSoundmulProgram(arguments);
    EXPECT_EQ(diff.ExitCode, 1) << diff.Err;
    EXPECT_EQ(diff.Out, "1\tsound\tbeta\tbeta\n"
                        "Slots that differ: 1 (added 0, removed 0, deleted 0, renamed 0, sound 1, renamed+sound 0)\n");
  }
}

TEST_F(ImportAllTest, ASoundKeepsItsNameAndAnEmptySlotTakesTheFilesName) {
  std::filesystem::create_directory(Folder());
  WriteFile(InFolder("0000-renamed in the folder.wav"), WaveFile(Pattern(30, 4)));  // has a sound
  WriteFile(InFolder("0002-door open.wav"), WaveFile(Pattern(32, 5)));            // deleted
  WriteFile(InFolder("0003.wav"), WaveFile(Pattern(34, 6)));                        // empty
  WriteFile(InFolder("0004-Loud.WAV"), WaveFile(Pattern(36, 7)));                   // deleted
  WriteFile(InFolder("0007.wav"), WaveFile(Pattern(38, 8)));                        // has a sound

  TRunResult run = ImportAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(SplitLines(run.Out).back(), "Imported 5, unchanged 0, skipped 0, failed 0");
  EXPECT_EQ(RecordOf(0), std::pair(NameField("alpha"), Pattern(30, 4)));
  EXPECT_EQ(RecordOf(2), std::pair(NameField("door open"), Pattern(32, 5)));
  EXPECT_EQ(RecordOf(3), std::pair(NameField(""), Pattern(34, 6)));
  EXPECT_EQ(RecordOf(4), std::pair(NameField("Loud"), Pattern(36, 7)));
  EXPECT_EQ(RecordOf(7), std::pair(NameField(std::string("\x80uro\0old", 8)), Pattern(38, 8)));
}

// A file name's bytes that are not UTF-8 are Windows-1252, as a folder
// unpacked from an archive made on Windows has them: every byte from 0x01 to
// 0xFF, alone as the name of a file for an empty slot, is stored as itself.
// ('/' cannot be in a file name.)
TEST_F(ImportAllTest, EveryByteOfAFileNameIsStoredAsItself) {
  std::filesystem::create_directory(Folder());
  auto idOf = [](int byte) { return 1000 + byte; };  // slots that the fixture leaves deleted
  int files = 0;
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    if (byte == '/') continue;
    WriteFile(InFolder(std::to_string(idOf(byte)) + "-" + static_cast<char>(byte) + ".wav"), WaveFile(Pattern(2, 1)));
    ++files;
  }

  TRunResult run = ImportAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(SplitLines(run.Out).back(),
            "Imported " + std::to_string(files) + ", unchanged 0, skipped 0, failed 0");
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    if (byte == '/') continue;
    EXPECT_EQ(RecordOf(idOf(byte)).first, NameField(std::string(1, static_cast<char>(byte)))) << "byte " << byte;
  }
}

// Small records are written out together and a long one on its own; each
// lands whole, in the order of the files, after the old records. A long file
// is compared with its slot piece by piece, to its last byte.
TEST_F(ImportAllTest, ShortAndLongFilesLandWholeInOrder) {
  std::filesystem::create_directory(Folder());
  Bytes longSamples = Pattern((1 << 20) + 2, 6);
  WriteFile(InFolder("0002-short.wav"), WaveFile(Pattern(30, 4)));
  WriteFile(InFolder("0003-long.wav"), WaveFile(longSamples));
  WriteFile(InFolder("0004-shorter.wav"), WaveFile(Pattern(10, 5)));
  const size_t oldSize = ReadFile(DataPath()).size();

  TRunResult run = ImportAll();
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(RecordOf(2), std::pair(NameField("short"), Pattern(30, 4)));
  EXPECT_EQ(RecordOf(3), std::pair(NameField("long"), longSamples));
  EXPECT_EQ(RecordOf(4), std::pair(NameField("shorter"), Pattern(10, 5)));
  EXPECT_EQ(Slice(ReadFile(DataPath()), 0, oldSize), oldData_) << "the old records stay where they were";
  EXPECT_EQ(EntryOf(ReadFile(IndexPath()), 2).Offset, static_cast<int32_t>(oldSize));
  EXPECT_EQ(ReadFile(DataPath()).size(), oldSize + 3 * SoundNameSize + 30 + longSamples.size() + 10);

  EXPECT_EQ(ImportAll().Out, "Imported 0, unchanged 3, skipped 0, failed 0\n");
  longSamples.back() ^= 1;
  WriteFile(InFolder("0003-long.wav"), WaveFile(longSamples));
  EXPECT_EQ(ImportAll().Out, "ID 3: imported \"long\", 1048578 sample bytes\nImported 1, unchanged 2, skipped 0, failed 0\n");
  EXPECT_EQ(RecordOf(3).second, longSamples);
}

// Each file that cannot be imported, with the reason given for it.
struct TFailingFile {
  const char* FileName;
  const char* Reason;
};

TEST_F(ImportAllTest, FailingFilesAreListedAndTheOthersLand) {
  std::filesystem::create_directory(Folder());
  WriteFile(InFolder("0004-good.wav"), WaveFile(Pattern(20, 1)));
  WriteFile(InFolder("notes.txt"), {'n'});                                   // another form: skipped
  WriteFile(InFolder("00050-five digits.wav"), WaveFile(Pattern(20, 1)));   // skipped as well
  WriteFile(InFolder("4096-beyond.wav"), WaveFile(Pattern(20, 2)));
  WriteFile(InFolder("0001-stereo.wav"), WaveFile(Pattern(40, 3), 1, 2, 44100));
  WriteFile(InFolder("0002-text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  std::filesystem::create_directory(InFolder("0003-folder.wav"));
  std::filesystem::create_symlink(PathOf("gone"), InFolder("0005-gone.wav"));
  WriteFile(InFolder("0009-a.wav"), WaveFile(Pattern(20, 4)));
  WriteFile(InFolder("0009-b.wav"), WaveFile(Pattern(20, 5)));
  // Names for empty slots that cannot be stored as given.
  WriteFile(InFolder("0010-\u65E5\u672C.wav"), WaveFile(Pattern(20, 6)));
  WriteFile(InFolder("0011-" + std::string(41, 'n') + ".wav"), WaveFile(Pattern(20, 7)));
  // The archive's own data file, which import-all holds locked: read through its lock.
  std::filesystem::create_symlink(DataPath(), InFolder("0006-archive.wav"));
  const TFailingFile failing[] = {
      {"4096-beyond.wav", "ID out of range (0 to 4095)"},
      {"0001-stereo.wav", "It is WAV (Microsoft), Signed 16 bit PCM, 2 channels at 44100 Hz, not 16-bit mono PCM "
                          "WAVE at 22050 Hz: --convert stores it"},
      {"0002-text.wav", "It is neither a 16-bit mono PCM WAVE file at 22050 Hz nor a sound file that --convert reads"},
      {"0003-folder.wav", "Cannot open file \""},
      {"0005-gone.wav", "Cannot open file \""},
      {"0009-a.wav", "another file in the folder is for the same ID"},
      {"0009-b.wav", "another file in the folder is for the same ID"},
      {"0006-archive.wav", "It is neither"},
      {"0010-\u65E5\u672C.wav",
       "the name \"\u65E5\u672C\" taken from the file name cannot be stored: \"\u65E5\" (U+65E5) is not a "
       "character of Windows-1252, the code page of sound names; rename the file"},
      {"0011-nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.wav",
       "it is 41 bytes long, and a name holds at most 40; rename the file"},
  };

  TRunResult run = ImportAll();
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out,
            "Skipped \"00050-five digits.wav\": not named NNNN-NAME.wav or NNNN.wav\n"
            "Skipped \"notes.txt\": not named NNNN-NAME.wav or NNNN.wav\n"
            "ID 4: imported \"good\", 20 sample bytes\nImported 1, unchanged 0, skipped 2, failed 10\n");
  const std::vector<std::string> errors = SplitLines(run.Err);
  EXPECT_EQ(errors.size(), std::size(failing)) << run.Err;
  for (const TFailingFile& file : failing) {
    const std::string prefix = "soundmul: " + std::string(file.FileName) + ": ";
    auto line = std::find_if(errors.begin(), errors.end(), [&](const auto& l) { return l.starts_with(prefix); });
    ASSERT_NE(line, errors.end()) << file.FileName << "\n" << run.Err;
    EXPECT_NE(line->find(file.Reason), std::string::npos) << *line;
  }
  EXPECT_EQ(RecordOf(4), std::pair(NameField("good"), Pattern(20, 1)));
  EXPECT_EQ(RecordOf(1).second, Pattern(60, 2));
}

// A file name that holds a newline or bytes that are not UTF-8 still gives
// one line, shown as standard output shows names: it cannot forge the line
// of another file. Bytes that are not UTF-8 show as the Windows-1252
// characters they would be stored as; the five bytes that code page leaves
// unassigned, as C1 controls, show as '?'.
TEST_F(ImportAllTest, FailureLinesShowNamesPrintable) {
  std::filesystem::create_directory(Folder());
  WriteFile(InFolder("0011-a\nsoundmul: 0012-innocent.wav: forged.wav"), {'x'});
  WriteFile(InFolder("0013-\x96\x81\xFF\x1B[2J.wav"), {'x'});

  TRunResult run = ImportAll();
  EXPECT_EQ(run.ExitCode, 1);
  const std::string why = "\". It is neither a 16-bit mono PCM WAVE file at 22050 Hz nor a sound file that --convert reads\n";
  EXPECT_EQ(run.Err, "soundmul: 0011-a?soundmul: 0012-innocent.wav: forged.wav: Cannot import file \"" + Folder() +
                         "/0011-a?soundmul: 0012-innocent.wav: forged.wav" + why +
                         "soundmul: 0013-\u2013?\u00FF?[2J.wav: Cannot import file \"" + Folder() +
                         "/0013-\u2013?\u00FF?[2J.wav" + why);
}

// A dry run writes nothing, so it reads under shared locks beside other
// readers; the import itself waits for them (here: fails at once).
TEST_F(ImportAllTest, ADryRunReadsBesideAReader) {
  ASSERT_EQ(ExportAll().ExitCode, 0);
  WriteFile(InFolder("0002-new.wav"), WaveFile(Pattern(12, 9)));
  const TArchivePair reader(IndexPath(), DataPath(), TLockKind::Shared, TLockWait{});

  TRunResult dry = ImportAll({"--dry-run", "--no-wait"});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err;
  EXPECT_EQ(dry.Out, "ID 2: would import \"new\", 12 sample bytes\nWould import 1, unchanged 3, skipped 0, failed 0\n");
  TRunResult real = ImportAll({"--no-wait"});
  EXPECT_EQ(real.ExitCode, 1);
  EXPECT_NE(real.Err.find(FileLockedText), std::string::npos) << real.Err;
  ExpectFilesAsTheyWere();
}

// The round trip over a folder export-all wrote, with a record of odd
// length among the slots: what changes the archive and what does not.
struct TRoundTripCase {
  const char* Label;
  std::vector<std::string> Options;
  std::function<void(const std::string& folder)> Change;  // done to the exported folder
  std::string Out;
  std::string Err;  // what standard error starts with
};
void PrintTo(const TRoundTripCase& c, std::ostream* out) { *out << c.Label; }

class RoundTripTest : public ImportAllTest, public ::testing::WithParamInterface<TRoundTripCase> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TFixtureArchive archive;
    archive.AddRecord(0, "alpha", Pattern(100, 1));
    archive.AddRecord(1, "odd", Pattern(41, 2));  // a last byte of no whole sample
    WriteArchive(archive);
  }
};

TEST_P(RoundTripTest, ChangesTheArchiveOnlyForFilesThatDiffer) {
  const TRoundTripCase& c = GetParam();
  ASSERT_EQ(ExportAll().ExitCode, 0);
  c.Change(Folder());

  TRunResult run = ImportAll(c.Options);
  EXPECT_EQ(run.Out, c.Out);
  EXPECT_TRUE(run.Err.starts_with(c.Err)) << run.Err;
  EXPECT_EQ(run.ExitCode, c.Err.empty() ? 0 : 1);
  if (run.Out.starts_with("Imported 0")) ExpectFilesAsTheyWere();
}

// Cuts the file to its first `keep` bytes: the "data" chunk claims more.
void CutFile(const std::string& path, size_t keep) { WriteFile(path, Slice(ReadFile(path), 0, keep)); }

const TRoundTripCase RoundTripCases[] = {
    {"Untouched", {}, [](const std::string&) {}, "Imported 0, unchanged 2, skipped 0, failed 0\n", ""},
    // Already 16-bit mono at 22050 Hz: passed through, no dither added.
    {"UntouchedConverted", {"--convert"}, [](const std::string&) {},
     "Imported 0, unchanged 2, skipped 0, failed 0\n", ""},
    // Cut inside its samples, as by a copy still running: fails as import fails.
    {"CutFile", {}, [](const std::string& folder) { CutFile(folder + "/0000-alpha.wav", WaveHeaderSize + 60); },
     "Imported 0, unchanged 1, skipped 0, failed 1\n",
     "soundmul: 0000-alpha.wav: Importing error: Stream read error"},
    // The odd file's samples changed: imported anew, whole samples only.
    {"OddFileEdited", {},
     [](const std::string& folder) {
       Bytes file = ReadFile(folder + "/0001-odd.wav");
       file[WaveHeaderSize] ^= 1;
       WriteFile(folder + "/0001-odd.wav", file);
     },
     "ID 1: imported \"odd\", 40 sample bytes\nImported 1, unchanged 1, skipped 0, failed 0\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Folders, RoundTripTest, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Two slots with the same sound export as two files of the same bytes. The
// second, cut inside its samples, is read into the allocation the first one
// filled, so the bytes past its end are still the first file's: a
// comparison that ran past the end of the file would find its slot
// unchanged. It fails as import fails for a cut file.
TEST_F(ImportAllTest, AFileCutShortAfterOneOfTheSameSoundFails) {
  TFixtureArchive archive;
  archive.AddRecord(0, "bell", Pattern(100, 1));
  archive.AddRecord(1, "gong", Pattern(100, 1));
  WriteArchive(archive);
  ASSERT_EQ(ExportAll().ExitCode, 0);
  ASSERT_EQ(ReadFile(InFolder("0000-bell.wav")), ReadFile(InFolder("0001-gong.wav")));
  CutFile(InFolder("0001-gong.wav"), WaveHeaderSize + 60);

  TRunResult run = ImportAll();
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "Imported 0, unchanged 1, skipped 0, failed 1\n");
  EXPECT_EQ(run.Err, "soundmul: 0001-gong.wav: Importing error: Stream read error\n");
  ExpectFilesAsTheyWere();
}

// A folder of sound files in several forms beside files of another kind:
// without --convert only the .wav files are taken, and each other file is
// named as skipped with why; with it, every sound file is converted.
struct TFormsCase {
  const char* Label;
  std::vector<std::string> Options;
  std::string Out;
  std::string Err;  // "@" stands for the folder
};
void PrintTo(const TFormsCase& c, std::ostream* out) { *out << c.Label; }

class ImportAllFormsTest : public ImportAllTest, public ::testing::WithParamInterface<TFormsCase> {};

TEST_P(ImportAllFormsTest, TakesTheFilesOfTheFormsAskedForAndNamesTheOthers) {
  std::filesystem::create_directory(Folder());
  WriteToneFile(InFolder("0004-stereo.wav"), {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410, 1000});
  WriteToneFile(InFolder("0005-tone.FLAC"), {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000, 4800, 440});
  WriteToneFile(InFolder("0006-tone.ogg"), {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 3200, 3000});
  WriteToneFile(InFolder("0008-voice.opus"), {SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 4800, 440});
  WriteToneFile(InFolder("0009-bell.oga"), {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 4410, 880});
  WriteFile(InFolder("0010-cover.jpg"), {0xFF, 0xD8});
  WriteFile(InFolder("notes.txt"), {'n'});

  TRunResult run = ImportAll(GetParam().Options);
  EXPECT_EQ(run.Out, GetParam().Out);
  std::string err = GetParam().Err;
  if (const size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, Folder());
  EXPECT_EQ(run.Err, err);
}

const std::string NotNamedForConvert = "not named NNNN-NAME or NNNN with the extension of a sound file\n";

INSTANTIATE_TEST_SUITE_P(
    Options, ImportAllFormsTest,
    ::testing::Values(
        TFormsCase{"WaveOnly", {},
                   "Skipped \"0005-tone.FLAC\": not a .wav file; --convert imports it\n"
                   "Skipped \"0006-tone.ogg\": not a .wav file; --convert imports it\n"
                   "Skipped \"0008-voice.opus\": not a .wav file; --convert imports it\n"
                   "Skipped \"0009-bell.oga\": not a .wav file; --convert imports it\n"
                   "Skipped \"0010-cover.jpg\": not named NNNN-NAME.wav or NNNN.wav\n"
                   "Skipped \"notes.txt\": not named NNNN-NAME.wav or NNNN.wav\n"
                   "Imported 0, unchanged 0, skipped 6, failed 1\n",
                   "soundmul: 0004-stereo.wav: Cannot import file \"@/0004-stereo.wav\". It is WAV (Microsoft), "
                   "Signed 16 bit PCM, 2 channels at 44100 Hz, not 16-bit mono PCM WAVE at 22050 Hz: --convert "
                   "stores it\n"},
        TFormsCase{"Convert", {"--convert"},
                   "Skipped \"0010-cover.jpg\": " + NotNamedForConvert + "Skipped \"notes.txt\": " + NotNamedForConvert +
                       "ID 4: imported \"stereo\", 4410 sample bytes\n"
                       "ID 5: imported \"tone\", 4410 sample bytes\n"
                       "ID 6: imported \"tone\", 4410 sample bytes\n"
                       "ID 8: imported \"voice\", 4410 sample bytes\n"
                       "ID 9: imported \"bell\", 4410 sample bytes\n"
                       "Imported 5, unchanged 0, skipped 2, failed 0\n",
                   ""}),
    [](const auto& info) { return std::string(info.param.Label); });

// Files in other forms convert to the same records every time: run again on
// the unchanged folder, --convert finds every slot unchanged and writes
// nothing, not even the same bytes anew.
TEST_F(ImportAllTest, AConvertedFolderImportedAgainIsUnchanged) {
  std::filesystem::create_directory(Folder());
  WriteToneFile(InFolder("0004-stereo.wav"), {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000});
  WriteToneFile(InFolder("0005-tone.flac"), {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000, 48000, 440});
  WriteToneFile(InFolder("0006-tone.ogg"), {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 44100, 880});
  TRunResult first = ImportAll({"--convert"});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_EQ(SplitLines(first.Out).back(), "Imported 3, unchanged 0, skipped 0, failed 0");
  const Bytes index = ReadFile(IndexPath()), data = ReadFile(DataPath());
  const ino_t indexInode = InodeOf(IndexPath()), dataInode = InodeOf(DataPath());

  TRunResult again = ImportAll({"--convert"});
  EXPECT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_EQ(again.Out, "Imported 0, unchanged 3, skipped 0, failed 0\n");
  EXPECT_EQ(ReadFile(IndexPath()), index);
  EXPECT_EQ(ReadFile(DataPath()), data);
  EXPECT_EQ(InodeOf(IndexPath()), indexInode);
  EXPECT_EQ(InodeOf(DataPath()), dataInode);
}

TEST_F(ImportAllTest, DryRunSaysWhatItWouldImportAndWritesNothing) {
  ASSERT_EQ(ExportAll().ExitCode, 0);
  WriteFile(InFolder("0000-alpha.wav"), WaveFile(Pattern(10, 8)));
  WriteFile(InFolder("0002-new.wav"), WaveFile(Pattern(12, 9)));
  WriteFile(InFolder("5000.wav"), WaveFile(Pattern(12, 9)));

  TRunResult dry = ImportAll({"--dry-run"});
  ExpectFilesAsTheyWere();
  TRunResult real = ImportAll();
  EXPECT_EQ(dry.ExitCode, 1);
  EXPECT_EQ(dry.Out,
            "ID 0: would import \"alpha\", 10 sample bytes\nID 2: would import \"new\", 12 sample bytes\n"
            "Would import 2, unchanged 2, skipped 0, failed 1\n");
  EXPECT_EQ(real.Out,
            "ID 0: imported \"alpha\", 10 sample bytes\nID 2: imported \"new\", 12 sample bytes\n"
            "Imported 2, unchanged 2, skipped 0, failed 1\n");
  EXPECT_EQ(dry.Err, real.Err);
  EXPECT_NE(ReadFile(DataPath()), oldData_);
}

// The new data file is written whole and only the index, at the final
// commit, cannot be: nothing was saved, so nothing is reported imported, and
// the pair and the folder stay as they were. (A save cut earlier, while the
// data file is written, is a row of the robustness tests' table of cuts.)
TEST_F(ImportAllTest, AFailureAtTheFinalCommitReportsNothingAndChangesNothing) {
  std::filesystem::create_directory(Folder());
  WriteFile(InFolder("0000-alpha.wav"), WaveFile(Pattern(30, 3)));
  WriteFile(InFolder("0002-new.wav"), WaveFile(Pattern(20, 2)));
  auto folderFiles = [&] {
    std::map<std::string, Bytes> files;
    for (const auto& item : std::filesystem::directory_iterator(Folder())) {
      files[item.path().filename().string()] = ReadFile(item.path().string());
    }
    return files;
  };
  const auto folder = folderFiles();
  ASSERT_LT(oldData_.size() + 200, 40000u) << "the new data file must fit under the limit";

  TRunResult run = ImportAll({}, {.FileSizeLimit = 40000});  // under the index's 49152 bytes
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "") << "nothing is reported imported that was not saved";
  EXPECT_EQ(SplitLines(run.Err).size(), 1u) << run.Err;
  EXPECT_NE(run.Err.find("\"" + AbsolutePath(IndexPath()) + "\". " + std::strerror(EFBIG)), std::string::npos) << run.Err;
  ExpectFilesAsTheyWere();
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul", "sounds"}));
  EXPECT_EQ(folderFiles(), folder);
}

// export-all and import-all on a terminal: the bar runs to its end, and the
// one slot or file that fails is noted beside it.
struct TProgressCase {
  const char* Label;
  const char* Command;  // on the pair and the folder
  const char* Bar;
  const char* FailureNote;
};

void PrintTo(const TProgressCase& c, std::ostream* out) { *out << c.Label; }

class ProgressTest : public ImportAllTest, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(ProgressTest, DrawsItsBarOnATerminal) {
  TFixtureArchive archive;
  archive.AddRecord(0, "alpha", Pattern(100, 1));
  archive.AddRecord(1, "beta", Pattern(60, 2));
  archive.SetEntry(12, {static_cast<int32_t>(archive.Data.size()) - 10, 100, 0});  // cannot be exported
  WriteArchive(archive);
  ASSERT_EQ(ExportAll().ExitCode, 1);
  WriteFile(InFolder("0005-text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});  // cannot be imported

  TRunResult run =
      RunSoundmulProgram({GetParam().Command, IndexPath(), DataPath(), Folder()}, {.ErrorToTerminal = true});
  if (run.ExitCode == -1) GTEST_SKIP() << run.Err;  // a machine without pseudo-terminals
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find(GetParam().Bar), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("] 100%"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(GetParam().FailureNote), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgressTest,
    ::testing::Values(TProgressCase{"ExportAll", "export-all", "Exporting [", "ID 12: Stream read error"},
                      TProgressCase{"ImportAll", "import-all", "Importing [", "0005-text.wav: Cannot import file \""}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
