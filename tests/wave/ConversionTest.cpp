// The conversion of any sound file that libsndfile reads to the stored form,
// as a drop and soundmul --convert import it: what it makes of each form, the
// same samples every time, the stored form passed through bit for bit, and
// the files it refuses.
#include "wave/Conversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/SoundFiles.h"
#include "support/TestSupport.h"
#include "wave/WaveImport.h"

namespace {

constexpr TImportRule ConvertingRule{TPcmHeaders::PlainOrExtensible, true};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(archive_.IndexImage, IndexBytes({{3, {0, 60, 0}}}));
    Fill(archive_.DataImage, Pattern(60, 9));
  }
  // The file imported into slot 3 as a drop imports it: the record's samples.
  Bytes Imported(const std::string& path) {
    const TSoundImport sound(path, ConvertingRule);
    TArchiveAppender target(archive_);
    const TIndexEntry entry = sound.Into(target, 3, EncodeSoundName(u"x"));
    return Slice(BytesOf(archive_.DataImage), static_cast<size_t>(entry.Offset) + SoundNameSize,
                 static_cast<size_t>(entry.Length) - SoundNameSize);
  }
  TSoundArchive archive_;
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

  const Bytes samples = Imported(dir_ / c.FileName);
  ExpectConvertedTone(SamplesOf(samples.data(), samples.size()), c.Tone);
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
  WriteFile(dir_ / "stored.wav", GetParam());
  EXPECT_EQ(Imported(dir_ / "stored.wav"), Pattern(3000, 5));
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

// Some are refused before anything is decoded, others (a cut Ogg file) once
// samples have gone into the record, which is taken back.
class ConvertRefusedTest : public ConversionTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(ConvertRefusedTest, NamesTheFileAndWhyAndTheArchiveIsUnchanged) {
  const TRefusedCase& c = GetParam();
  const std::string path = dir_ / c.FileName;
  WriteFile(path, c.MakeFile(dir_));
  EXPECT_EQ(ErrorOf([&] { Imported(path); }), "Cannot convert file \"" + path + "\". " + c.Reason);
  EXPECT_EQ(BytesOf(archive_.IndexImage), IndexBytes({{3, {0, 60, 0}}}));
  EXPECT_EQ(BytesOf(archive_.DataImage), Pattern(60, 9));
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertRefusedTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// One file converts to the same samples every time (the dither starts from
// the same seed), so import-all's comparison finds a slot that holds them
// unchanged, and one that holds another file's conversion changed.
TEST_F(ConversionTest, AFileConvertsToTheSameSamplesEveryTime) {
  const TTone tone{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1000};
  WriteToneFile(dir_ / "take.wav", tone);
  WriteToneFile(dir_ / "other.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 1001});
  const Bytes first = Imported(dir_ / "take.wav");
  EXPECT_EQ(Imported(dir_ / "take.wav"), first);
  TByteImage file;
  file.LoadWholeFile(dir_ / "take.wav");
  EXPECT_EQ(Slice(BytesOf(ConvertSoundImage(file, "take.wav")), WaveHeaderSize, first.size()), first);

  const TIndexEntry entry = archive_.ReadEntry(3);
  EXPECT_TRUE(TSoundImport(dir_ / "take.wav", ConvertingRule).Matches(archive_, entry));
  EXPECT_FALSE(TSoundImport(dir_ / "other.wav", ConvertingRule).Matches(archive_, entry));
  // Nor does a record a sample shorter, or one that holds a sample more.
  EXPECT_FALSE(TSoundImport(file, "take.wav", ConvertingRule).Matches(archive_, {entry.Offset, entry.Length - 2, 0}));
  archive_.DataImage.Extend(2);
  EXPECT_FALSE(TSoundImport(file, "take.wav", ConvertingRule).Matches(archive_, {entry.Offset, entry.Length + 2, 0}));
}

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
