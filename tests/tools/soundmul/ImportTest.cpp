// import: the file's samples become a new record of the slot, by the
// editor's import check; --convert brings other formats to that form first.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

#include "SoundmulTestSupport.h"
#include "archive/LittleEndian.h"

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
                      TNameCase{"OptionWithEquals", {"--name=door"}, "door"},
                      TNameCase{"LeadingDashes", {"--name", "--quiet"}, "--quiet"},
                      TNameCase{"Forty", {"--name", std::string(40, 'x')}, std::string(40, 'x')}),
    [](const auto& info) { return std::string(info.param.Label); });

// A sound file written with libsndfile: a sine on the first channel, and on
// a second channel the same sine times RightSign.
struct TConvertCase {
  const char* Label;
  const char* FileName;
  int Format;
  int Channels;
  int SampleRate;
  int Frames;
  double Frequency;
  double RightSign;
};

constexpr double ToneLevel = 0.5;

void WriteSoundFile(const std::string& path, const TConvertCase& c) {
  SF_INFO info{};
  info.samplerate = c.SampleRate;
  info.channels = c.Channels;
  info.format = c.Format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames;
  for (int i = 0; i < c.Frames; ++i) {
    float value = static_cast<float>(ToneLevel * std::sin(2 * std::numbers::pi * c.Frequency * i / c.SampleRate));
    frames.push_back(value);
    if (c.Channels == 2) frames.push_back(static_cast<float>(c.RightSign) * value);
  }
  EXPECT_EQ(sf_writef_float(file, frames.data(), c.Frames), c.Frames);
  sf_close(file);
}

std::vector<int> Samples(const Bytes& record) {
  std::vector<int> samples;
  for (size_t i = SoundNameSize; i + 1 < record.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(le::ReadU16(record.data() + i)));
  }
  return samples;
}

// Upward zero crossings per second in the middle of the sound.
double MeasuredFrequency(const std::vector<int>& samples) {
  const size_t from = samples.size() / 10;
  const size_t to = samples.size() - from;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
  return crossings * 22050.0 / static_cast<double>(to - from);
}

double Rms(const std::vector<int>& samples) {
  double sum = 0;
  for (int s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

class ConvertTest : public ImportTest, public ::testing::WithParamInterface<TConvertCase> {};

TEST_P(ConvertTest, StoresMono22050HzWithTheToneKept) {
  const TConvertCase& c = GetParam();
  WriteSoundFile(PathOf(c.FileName), c);

  TRunResult run = Import(PathOf(c.FileName), {"--convert"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Bytes record = NewRecord();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data())), c.FileName);
  const std::vector<int> samples = Samples(record);
  // One channel at 22050 Hz: as many samples as the file's duration asks for.
  EXPECT_EQ(static_cast<int64_t>(samples.size()), std::llround(c.Frames * 22050.0 / c.SampleRate));
  EXPECT_EQ(record.size() % 2, 0u);

  if (c.RightSign < 0) {
    // Opposite channels cancel out when mixed: only the dither is left.
    EXPECT_LT(Rms(samples), 2.0);
  } else {
    EXPECT_NEAR(MeasuredFrequency(samples), c.Frequency, c.Frequency * 0.01);
    EXPECT_NEAR(Rms(samples), ToneLevel * 32767 / std::sqrt(2.0), 0.02 * ToneLevel * 32767);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertTest,
    ::testing::Values(
        TConvertCase{"WaveStereo44100", "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000, 1},
        TConvertCase{"FlacStereo48000", "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 24000, 440, 1},
        TConvertCase{"OggMono32000", "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 16000, 3000, 1},
        TConvertCase{"WaveMono22050", "same.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 11025, 700, 1},
        TConvertCase{"OppositeChannels", "opposite.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 22050, 1000, -1}),
    [](const auto& info) { return std::string(info.param.Label); });

// A file already 16-bit mono at 22050 Hz is stored bit for bit: no dither.
TEST_F(ImportTest, ConvertPassesTheStoredFormThrough) {
  const Bytes samples = Pattern(3000, 5);
  WriteFile(PathOf("stored.wav"), ConverterWave(samples));
  TRunResult run = Import(PathOf("stored.wav"), {"--convert"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(NewRecord(), Concat({NameField("stored.wav"), samples}));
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

// Files that --convert refuses, leaving the archive as it was.
struct TRefusedCase {
  const char* Label;
  const char* FileName;
  std::function<Bytes(const std::string& folder)> MakeFile;
  std::string Reason;  // what the message says after the file's name
};
void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Label; }

// A sound file written with libsndfile, then cut to half its bytes.
Bytes HalfOf(const std::string& path, const TConvertCase& c) {
  WriteSoundFile(path, c);
  Bytes bytes = ReadFile(path);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

const std::string CutShort = "The file is cut short or damaged";

const TRefusedCase RefusedCases[] = {
    // 200,000 samples at 1 Hz would become 4.41 billion at 22050 Hz.
    {"OneHertz", "slow.wav", [](const std::string&) { return WaveFile(Pattern(400000, 1), 1, 1, 1); },
     "At 22050 Hz the sound would take 8820000000 bytes, more than the limit of 2147483602 bytes (2 GiB)"},
    {"RateAboveOneMegahertz", "fast.wav", [](const std::string&) { return WaveFile(Pattern(400, 1), 1, 1, 2000000); },
     "Its sample rate of 2000000 Hz lies outside 1 Hz to 1 MHz"},
    {"CutWave", "cut.wav",
     [](const std::string& folder) {
       return HalfOf(folder + "/whole.wav", {"", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000, 1});
     },
     CutShort},
    {"CutOgg", "cut.ogg",
     [](const std::string& folder) {
       return HalfOf(folder + "/whole.ogg", {"", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 160000, 3000, 1});
     },
     CutShort},
    {"NoFrames", "empty.wav", [](const std::string&) { return WaveFile(Bytes{}); }, "The file holds no sound"},
};

class ConvertRefusedTest : public ImportTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(ConvertRefusedTest, NamesTheFileAndChangesNothing) {
  const TRefusedCase& c = GetParam();
  const std::string file = PathOf(c.FileName);
  WriteFile(file, c.MakeFile(std::filesystem::path(file).parent_path()));
  TRunResult run = Import(file, {"--convert"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Cannot convert file \"" + file + "\". " + c.Reason), std::string::npos) << run.Err;
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  // Refused before the samples are decoded: nothing near the would-be
  // output (8.8 GB for the 1 Hz file) was ever held.
  EXPECT_LT(run.PeakMemoryKiB, 256 * 1024);
  EXPECT_EQ(ReadFile(PathOf("soundidx.mul")), oldIndex_);
  EXPECT_EQ(ReadFile(PathOf("sound.mul")), oldData_);
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertRefusedTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
