// import: the file's samples become a new record of the slot, by the
// editor's import check; --convert brings other formats to that form first.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "SoundmulTestSupport.h"
#include "support/SoundFiles.h"

namespace {

// A converter's output: a LIST chunk between "fmt " and "data".
Bytes ConverterWave(const Bytes& samples) {
  const char info[] = "INFOISFT\x0E\0\0\0Lavf59.27.100";  // and the terminating zero
  return RiffBuilder().Fmt().Chunk("LIST", Bytes(info, info + sizeof info)).Chunk("data", samples).Build();
}

class ImportTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TFixtureArchive archive;
    archive.AddRecord(0, "present", Pattern(100, 1));
    archive.Write(PathOf("soundidx.mul"), PathOf("sound.mul"));
    oldIndex_ = ReadFile(PathOf("soundidx.mul"));
    oldData_ = ReadFile(PathOf("sound.mul"));
  }
  TRunResult Import(const std::string& file, std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {"import", PathOf("soundidx.mul"), PathOf("sound.mul"), "4", file};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunSoundmulProgram(arguments);
  }
  // The new record of slot 4, after checking that nothing else changed.
  Bytes NewRecord() {
    Bytes index = ReadFile(PathOf("soundidx.mul"));
    Bytes data = ReadFile(PathOf("sound.mul"));
    TIndexEntry entry = EntryOf(index, 4);
    EXPECT_EQ(entry.Offset, static_cast<int32_t>(oldData_.size()));
    EXPECT_EQ(entry.Extra, 0);
    EXPECT_EQ(int64_t{entry.Offset} + entry.Length, static_cast<int64_t>(data.size()));
    std::copy_n(oldIndex_.begin() + 4 * IndexEntrySize, IndexEntrySize, index.begin() + 4 * IndexEntrySize);
    EXPECT_EQ(index, oldIndex_);
    EXPECT_TRUE(std::equal(oldData_.begin(), oldData_.end(), data.begin()));
    return Bytes(data.begin() + std::min(oldData_.size(), data.size()), data.end());
  }

  Bytes oldIndex_;
  Bytes oldData_;
};

TEST_F(ImportTest, TakesTheSamplesOfAConverterWrittenWave) {
  const Bytes samples = Pattern(200, 7);
  WriteFile(PathOf("take_01.wav"), ConverterWave(samples));

  TRunResult run = Import(PathOf("take_01.wav"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Bytes record = NewRecord();
  ASSERT_EQ(record.size(), 240u);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 12), std::string("take_01.wav\0", 12));
  EXPECT_EQ(Bytes(record.begin() + 40, record.end()), samples);
}

struct TNameCase {
  const char* Label;
  std::vector<std::string> Options;
  std::string NameField;  // the stored bytes, up to the zero padding
};

class ImportNameTest : public ImportTest, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(ImportNameTest, StoresTheGivenNameOrTheFileName) {
  WriteFile(PathOf("take_01.wav"), WaveFile(Pattern(10, 3)));
  TRunResult run = Import(PathOf("take_01.wav"), GetParam().Options);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Bytes record = NewRecord();
  Bytes expected(GetParam().NameField.begin(), GetParam().NameField.end());
  expected.resize(SoundNameSize, 0);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + SoundNameSize), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImportNameTest,
    ::testing::Values(TNameCase{"FileName", {}, "take_01.wav"},
                      TNameCase{"UpperHalfLetters", {"--name", "Gr\u00FC\u00DFe"}, "Gr\xFC\xDF" "e"},
                      // Raw Windows-1252 bytes, not UTF-8: each is stored as itself.
                      TNameCase{"Windows1252Bytes", {"--name", "\x93" "Caf\xE9\x94 \x96 5\x80"},
                                "\x93" "Caf\xE9\x94 \x96 5\x80"},
                      TNameCase{"OptionWithEquals", {"--name=door"}, "door"},
                      TNameCase{"LeadingDashes", {"--name", "--quiet"}, "--quiet"},
                      TNameCase{"Forty", {"--name", std::string(40, 'x')}, std::string(40, 'x')}),
    [](const auto& info) { return std::string(info.param.Label); });

// The conversion itself is the core's (tests/wave/ConversionTest.cpp): here,
// that the program takes a converted file in under its file's name.
TEST_F(ImportTest, ConvertStoresAConvertedFileUnderItsName) {
  const TTone tone{SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 24000, 440};
  WriteToneFile(PathOf("tone.flac"), tone);

  TRunResult run = Import(PathOf("tone.flac"), {"--convert"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes record = NewRecord();
  EXPECT_EQ(Bytes(record.begin(), record.begin() + SoundNameSize), NameField("tone.flac"));
  ExpectConvertedTone(SamplesOf(record.data() + SoundNameSize, record.size() - SoundNameSize), tone);
}

// A file converts to the same record every time: imported again, the slot
// holds the same samples, and diff against the archive of the first import
// finds nothing.
TEST_F(ImportTest, ConvertingAFileAgainStoresTheSameSamples) {
  WriteToneFile(PathOf("take.wav"), {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000});
  ASSERT_EQ(Import(PathOf("take.wav"), {"--convert"}).ExitCode, 0);
  const Bytes first = NewRecord();
  WriteFile(PathOf("first.idx"), ReadFile(PathOf("soundidx.mul")));
  WriteFile(PathOf("first.mul"), ReadFile(PathOf("sound.mul")));

  ASSERT_EQ(Import(PathOf("take.wav"), {"--convert"}).ExitCode, 0);
  const Bytes data = ReadFile(PathOf("sound.mul"));
  EXPECT_EQ(Bytes(data.end() - static_cast<long>(first.size()), data.end()), first);
  TRunResult diff =
      RunSoundmulProgram({"diff", PathOf("first.idx"), PathOf("first.mul"), PathOf("soundidx.mul"), PathOf("sound.mul")});
  EXPECT_EQ(diff.ExitCode, 0) << diff.Out << diff.Err;
  EXPECT_EQ(diff.Out, "Slots that differ: 0 (added 0, removed 0, deleted 0, renamed 0, sound 0, renamed+sound 0)\n");
}

// An extensible header over 16-bit mono PCM at 22050 Hz: soundmul stores its
// samples as they are (the window's Import WAV refuses the header).
TEST_F(ImportTest, AnExtensibleHeaderOfTheStoredFormIsStoredAsItIs) {
  const Bytes samples = Pattern(200, 7);
  WriteFile(PathOf("extensible.wav"), ExtensiblePcmWaveFile(samples));
  TRunResult run = Import(PathOf("extensible.wav"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(NewRecord(), Concat({NameField("extensible.wav"), samples}));
}

TEST_F(ImportTest, OddDataChunkStoresWholeSamplesOnly) {
  WriteFile(PathOf("odd.wav"), WaveFile(Bytes{1, 2, 3}));
  TRunResult run = Import(PathOf("odd.wav"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes record = NewRecord();
  EXPECT_EQ(Bytes(record.begin() + SoundNameSize, record.end()), (Bytes{1, 2}));
  TRunResult verify = RunSoundmulProgram({"verify", PathOf("soundidx.mul"), PathOf("sound.mul")});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Out;
}

// Files that --convert refuses: one line naming the file and why, exit 1,
// and the archive as it was.
struct TRefusedCase {
  const char* Label;
  const char* FileName;
  std::function<Bytes(const std::string& folder)> MakeFile;
  std::string Reason;  // what the message says after the file's name
};
void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Label; }

const TRefusedCase RefusedCases[] = {
    // A rate field that reads 1 Hz: once stored as 8 MB of samples.
    {"AbsurdRateAiff", "absurd-rate.aiff",
     [](const std::string&) { return ReadFile(FUZZ_CORPUS "/fuzz_convert/regression-absurd-rate.aiff"); },
     "Its sample rate of 1 Hz lies outside 1000 Hz to 1 MHz: it is no sound"},
    {"CutWave", "cut.wav",
     [](const std::string& folder) {
       return HalfToneFile(folder + "/whole.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000});
     },
     "The file is cut short or damaged"},
};

class ConvertRefusedTest : public ImportTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(ConvertRefusedTest, NamesTheFileAndChangesNothing) {
  const TRefusedCase& c = GetParam();
  const std::string file = PathOf(c.FileName);
  WriteFile(file, c.MakeFile(std::filesystem::path(file).parent_path()));
  TRunResult run = Import(file, {"--convert"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "soundmul: Cannot convert file \"" + file + "\". " + c.Reason + "\n");
  EXPECT_EQ(ReadFile(PathOf("soundidx.mul")), oldIndex_);
  EXPECT_EQ(ReadFile(PathOf("sound.mul")), oldData_);
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertRefusedTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
