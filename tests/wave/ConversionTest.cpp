// The conversion of any sound file that libsndfile reads to the stored form:
// what it makes of each form, the stored form passed through bit for bit,
// and the files it refuses.
#include "wave/Conversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/SoundFiles.h"
#include "support/TestSupport.h"
#include "wave/WaveImport.h"

namespace {

class ConversionTest : public ::testing::Test {
 protected:
  // The file as the programs read it, converted (or passed through) in place.
  TByteImage Converted(const std::string& path) {
    TByteImage sound;
    sound.LoadWholeFile(path);
    ConvertLoadedFile(sound, path);
    return sound;
  }
  TempDir dir_;
};

struct TToneCase {
  const char* Label;
  const char* FileName;
  TTone Tone;
};
void PrintTo(const TToneCase& c, std::ostream* out) { *out << c.Label; }

class ConvertToneTest : public ConversionTest, public ::testing::WithParamInterface<TToneCase> {};

TEST_P(ConvertToneTest, MakesACanonicalMono22050HzWaveWithTheToneKept) {
  const TToneCase& c = GetParam();
  WriteToneFile(dir_ / c.FileName, c.Tone);

  const TByteImage wave = Converted(dir_ / c.FileName);
  const TWaveCheck check = CheckImportWave(wave);
  ASSERT_EQ(check.Result, TWaveCheckResult::wcAccepted);
  ASSERT_EQ(check.DataStart, WaveHeaderSize);
  ASSERT_EQ(int64_t{check.DataSize}, wave.Size() - WaveHeaderSize);
  ExpectConvertedTone(SamplesOf(wave.Bytes() + WaveHeaderSize, check.DataSize), c.Tone);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConvertToneTest,
    ::testing::Values(
        TToneCase{"Stereo44100", "stereo.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000}},
        TToneCase{"EightBit11025", "eight.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 11025, 11025, 500}},
        TToneCase{"TwentyFourBit48000", "deep.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 24000, 2000}},
        TToneCase{"Float22050", "float.wav", {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 11025, 700}},
        TToneCase{"FlacStereo48000", "tone.flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 24000, 440}},
        TToneCase{"OggMono32000", "tone.ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 16000, 3000}},
        // The lowest rate a sound may have.
        TToneCase{"LowestRate1000", "low.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, 4000, 100}},
        // Channels of opposite sign cancel out when mixed down.
        TToneCase{"OppositeChannels", "opposite.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 22050, 1000, -1}}),
    [](const auto& info) { return std::string(info.param.Label); });

// A file already 16-bit mono PCM at 22050 Hz, under a plain header with
// another chunk before its samples or under an extensible header, is stored
// bit for bit: no resampling, no dither.
class StoredFormTest : public ConversionTest, public ::testing::WithParamInterface<Bytes> {};

TEST_P(StoredFormTest, IsStoredBitForBit) {
  const Bytes samples = Pattern(3000, 5);
  const Bytes file = GetParam();
  WriteFile(dir_ / "stored.wav", file);
  TByteImage sound = Converted(dir_ / "stored.wav");
  EXPECT_EQ(BytesOf(sound), file);

  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({}));
  const TImportResult imported = ImportWave(archive, 5, u"stored.wav", sound, TPcmHeaders::PlainOrExtensible);
  ASSERT_EQ(imported.Check, TWaveCheckResult::wcAccepted);
  EXPECT_EQ(BytesOf(archive.DataImage), Concat({NameField("stored.wav"), samples}));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, StoredFormTest,
    ::testing::Values(RiffBuilder().Fmt().Chunk("LIST", Pattern(26, 1)).Chunk("data", Pattern(3000, 5)).Build(),
                      ExtensiblePcmWaveFile(Pattern(3000, 5))));

// Files that the conversion refuses, each with a message that names the file
// and why; an import of the file leaves the archive as it was.
struct TRefusedCase {
  const char* Label;
  const char* FileName;
  std::function<Bytes(const TempDir& dir)> MakeFile;
  std::string Reason;  // what the message says after the file's name
};
void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Label; }

const std::string CutShort = "The file is cut short or damaged";

const TRefusedCase RefusedCases[] = {
    // A rate field that reads 1 Hz: 179 frames would have become 8 MB of samples.
    {"AbsurdRateAiff", "absurd-rate.aiff",
     [](const TempDir&) { return ReadFile(FUZZ_CORPUS "/fuzz_convert/regression-absurd-rate.aiff"); },
     "Its sample rate of 1 Hz lies outside 1000 Hz to 1 MHz: it is no sound"},
    {"RateBelow1000", "slow.wav", [](const TempDir&) { return WaveFile(Pattern(400, 1), 1, 1, 999); },
     "Its sample rate of 999 Hz lies outside 1000 Hz to 1 MHz: it is no sound"},
    {"RateAboveOneMegahertz", "fast.wav", [](const TempDir&) { return WaveFile(Pattern(400, 1), 1, 1, 1000001); },
     "Its sample rate of 1000001 Hz lies outside 1000 Hz to 1 MHz: it is no sound"},
    {"CutWave", "cut.wav",
     [](const TempDir& dir) { return HalfToneFile(dir / "whole.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000}); },
     CutShort},
    {"CutOgg", "cut.ogg",
     [](const TempDir& dir) { return HalfToneFile(dir / "whole.ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 160000, 3000}); },
     CutShort},
    {"NoFrames", "empty.wav", [](const TempDir&) { return WaveFile(Bytes{}); }, "The file holds no sound"},
    // One frame at 48 kHz makes no sample at 22050 Hz: once stored as an empty sound.
    {"ShorterThanOneSample", "one-sample.wav",
     [](const TempDir&) { return ReadFile(FUZZ_CORPUS "/fuzz_convert/regression-one-sample-at-48-khz"); },
     "The file holds no sound: it is shorter than one sample at 22050 Hz"},
};

class ConvertRefusedTest : public ConversionTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(ConvertRefusedTest, NamesTheFileAndWhyAndTheArchiveIsUnchanged) {
  const TRefusedCase& c = GetParam();
  const std::string path = dir_ / c.FileName;
  WriteFile(path, c.MakeFile(dir_));
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{3, {0, 60, 0}}}));
  Fill(archive.DataImage, Pattern(60, 9));

  const std::string error = ErrorOf([&] {
    TByteImage sound = Converted(path);
    ImportWave(archive, 3, u"x", sound, TPcmHeaders::PlainOrExtensible);
  });
  EXPECT_EQ(error, "Cannot convert file \"" + path + "\". " + c.Reason);
  EXPECT_EQ(BytesOf(archive.IndexImage), IndexBytes({{3, {0, 60, 0}}}));
  EXPECT_EQ(BytesOf(archive.DataImage), Pattern(60, 9));
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertRefusedTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// A sound longer than the limit is refused from its length alone, before
// anything is decoded: the message names the whole output's size.
TEST_F(ConversionTest, ASoundPastTheLimitIsRefusedBeforeItIsDecoded) {
  TByteImage file;
  Fill(file, WaveFile(Pattern(4000, 1), 1, 1, 1000));  // 2 s at 1000 Hz: 44100 samples at 22050 Hz
  EXPECT_EQ(ErrorOf([&] { ConvertSoundImage(file, "long.wav", 88199); }),
            "Cannot convert file \"" + AbsolutePath("long.wav") +
                "\". At 22050 Hz the sound would take 88200 bytes, more than the limit of 88199 bytes");
  EXPECT_EQ(ConvertSoundImage(file, "long.wav", 88200).Size(), WaveHeaderSize + 88200);
}

}  // namespace
