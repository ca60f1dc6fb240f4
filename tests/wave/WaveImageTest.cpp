/*
 * Checks how a sound record becomes a WAV image and how the length of a sound is written as text.
 * BuildWaveImage looks up a slot's entry in the index image, swaps the record's 40-byte name field
 * for a 44-byte header and copies the samples behind it. The header is tested both by its fields
 * and byte by byte. WaveDurationText needs only a header, so its tests set the sizes directly.
 */
#include "wave/WaveImage.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// A built image is 4 bytes longer than its record, since 44 bytes of header replace 40 of name:
// 540 gives 544.
struct BuildCase {
  const char* name;
  TIndexEntry entry;
  bool builds;
  int32_t imageSize;  // when it builds
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }


class BuildWaveImageTest : public testing::TestWithParam<BuildCase> {};

// Slot 12 takes the case's entry in a data image of 800 bytes.
TEST_P(BuildWaveImageTest, HeaderThenTheRecordsSamples) {
  const BuildCase& c = GetParam();
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{12, c.entry}}));
  Fill(archive.DataImage, Pattern(800));
  TByteImage wave;
  Fill(wave, Pattern(5000));  // a longer image built before
  if (!c.builds) {
    EXPECT_EQ(ErrorOf([&] { BuildWaveImage(archive, 12, wave); }), "Stream read error");
    return;
  }
  // The call also returns the index entry it built from, third field included.
  EXPECT_EQ(BuildWaveImage(archive, 12, wave), c.entry);
  // Fails if a tail of the 5000 older bytes is left. It has to stop the test here, because the
  // slice below relies on this size.
  ASSERT_EQ(wave.Size(), c.imageSize);
  TWaveHeader header = TWaveHeader::FromBytes(wave.Bytes(), wave.Size());
  // The RIFF size leaves out the first 8 bytes of the file: a record of 540 makes 544 bytes, so
  // 536.
  EXPECT_EQ(header.RiffSize, static_cast<uint32_t>(c.entry.Length - 4));
  EXPECT_EQ(header.DataSize, static_cast<uint32_t>(c.entry.Length - 40));
  Bytes samples = Slice(BytesOf(wave), 44, static_cast<size_t>(c.imageSize - 44));
  // In the data image the samples start 40 bytes into the record. For the entry at offset -1 the
  // unsigned sum wraps to 39, and the slice is empty.
  EXPECT_EQ(samples, Slice(Pattern(800), static_cast<size_t>(c.entry.Offset) + 40, samples.size()));
}

// The end of the record is the limit: 260 + 540 = 800 just fits, 261 + 540 does not. A length
// below 40 fails, while exactly 40 builds a bare header, even at offset -1, as there are no
// samples to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildWaveImageTest,
    testing::Values(BuildCase{"Record540At100", {100, 540, 3}, true, 544},
                    BuildCase{"NameAlone", {700, 40, 0}, true, 44},
                    BuildCase{"NameAloneAtNegativeOffset", {-1, 40, 0}, true, 44},
                    BuildCase{"OneSampleByte", {5, 41, 0}, true, 45},
                    BuildCase{"EndsExactlyAtTheEnd", {260, 540, 0}, true, 544},
                    BuildCase{"OneBytePastTheEnd", {261, 540, 0}, false, 0},
                    BuildCase{"ShorterThanAName", {0, 39, 0}, false, 0},
                    BuildCase{"Deleted", {-1, -1, -1}, false, 0},
                    BuildCase{"NegativeOffset", {-1, 100, 0}, false, 0},
                    BuildCase{"EmptyLengthZero", {0, 0, 0}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The canonical header of 500 sample bytes, written out byte by byte: the
// one place where the tests pin it.
const Bytes CanonicalHeaderOf500 = {'R', 'I', 'F', 'F', 0x18, 0x02, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0,
                                    2, 0, 16, 0, 'd', 'a', 't', 'a', 0xF4, 0x01, 0, 0};

// 500 sample bytes are 0x01F4 and the RIFF size 536 is 0x0218, both stored low byte first.
TEST(BuildWaveImage, CanonicalHeaderBytes) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{0, {0, 540, 0}}}));
  Fill(archive.DataImage, Pattern(540));
  TByteImage wave;
  BuildWaveImage(archive, 0, wave);
  EXPECT_EQ(Slice(BytesOf(wave), 0, 44), CanonicalHeaderOf500);
}

// The tests' own RiffBuilder writes the same header, so other tests build
// the waves they expect with it.
TEST(RiffBuilder, WritesTheCanonicalHeader) {
  RiffBuilder builder;
  const Bytes built = builder.Fmt().Chunk("data", Pattern(500)).Build();
  EXPECT_EQ(Slice(built, 0, 44), CanonicalHeaderOf500);
  EXPECT_EQ(built.size(), 544u);
}

TEST(BuildWaveImage, TheNameFieldAndExtraHaveNoEffect) {
  TSoundArchive a, b;
  Fill(a.IndexImage, IndexBytes({{0, {0, 100, 0}}}));
  Fill(b.IndexImage, IndexBytes({{0, {0, 100, -9}}}));
  Bytes data = Pattern(100);
  Fill(a.DataImage, data);
  // Only the name field changes; the 60 sample bytes after it stay equal in both archives.
  std::fill(data.begin(), data.begin() + 40, 'z');
  Fill(b.DataImage, data);
  TByteImage waveA, waveB;
  BuildWaveImage(a, 0, waveA);
  BuildWaveImage(b, 0, waveB);
  EXPECT_EQ(BytesOf(waveA), BytesOf(waveB));
}

// Milliseconds are cut off, not rounded: at 44100 bytes a second 44 bytes last 0.998 ms and give
// "0", 45 give "0.001". The largest size would end in .549 if rounded, and multiplying it by 1000
// needs more than 32 bits.
TEST(WaveDurationText, WholeSecondsAndTheMillisecondsWithoutTrailingZeros) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "0"},       {44, "0"},     {45, "0.001"}, {500, "0.011"},
                                                    {2205, "0.05"}, {44100, "1"},  {22050, "0.5"}, {66150, "1.5"},
                                                    {4294967295u, "97391.548"}};
  for (auto [dataSize, text] : cases) {
    TWaveHeader header;
    header.DataSize = dataSize;
    EXPECT_EQ(WaveDurationText(header, "."), text) << dataSize;
  }
}

TEST(WaveDurationText, UsesTheSeparatorItIsGivenAndTheHeadersByteRate) {
  TWaveHeader header;
  header.DataSize = 66150;
  EXPECT_EQ(WaveDurationText(header, ","), "1,5");
  // Twice the byte rate halves the time of the same 66150 bytes, from 1.5 s to 0.75 s.
  header.ByteRate = 88200;
  EXPECT_EQ(WaveDurationText(header, ","), "0,75");
}

}  // namespace
