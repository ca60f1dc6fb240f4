/*
 * Builds small RIFF files in memory and checks how CheckImportWave judges them: which result it
 * gives and, for an accepted file, the size and the start of its samples. One parameterized test
 * runs the whole table of cases, so a new case is a new row. Two plain tests follow: one feeds the
 * output of BuildWaveImage back into the check, the other pins the text shown for each result.
 */
#include "wave/ImportCheck.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "wave/WaveImage.h"

namespace {

using R = TWaveCheckResult;

// 100 bytes are 50 whole 16-bit samples, so an accepted file reports all of them.
const Bytes Samples = Pattern(100, 5);

// Takes its bytes by value, so the caller's file stays as it was. The index is not checked: it
// must lie inside the file, as 15, 28 and 32 do in the 144 bytes of Canonical().
Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes Canonical() { return RiffBuilder().Fmt().Chunk("data", Samples).Build(); }

// The rows fill these fields by position. The defaults let a rejected case stop after its result,
// so a new field belongs at the end, with a default.
struct CheckCase {
  const char* name;
  Bytes file;
  R result;
  uint32_t dataSize = 0;
  // Offset of the first sample byte from the start of the file, 44 behind a plain header.
  int32_t dataStart = 0;
  TPcmHeaders headers = TPcmHeaders::PlainOnly;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would dump the raw
// bytes of the case.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class CheckImportWaveTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckImportWaveTest, Result) {
  const CheckCase& c = GetParam();
  TByteImage wave;
  Fill(wave, c.file);
  TWaveCheck check = CheckImportWave(wave, c.headers);
  EXPECT_EQ(check.Result, c.result);
  // The size and start given in a rejected row are not compared.
  if (c.result == R::wcAccepted) {
    EXPECT_EQ(check.DataSize, c.dataSize);
    EXPECT_EQ(check.DataStart, c.dataStart);
  }
  // The check must leave the image as it found it, whatever the result.
  EXPECT_EQ(BytesOf(wave), c.file);
}

// The LIST body is 12 bytes of tags and size plus 14 of text, 26 in all. With its own 8-byte chunk
// header it moves the samples from 44 to 78.
Bytes ConverterStyle() {
  // As common converters write by default: a LIST/INFO chunk before "data".
  Bytes info = Concat({{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0}, Bytes(14, 'c')});
  return RiffBuilder().Fmt().Chunk("LIST", info).Chunk("data", Samples).Build();
}

// Each expected start is 44 plus what the file adds before its samples: a 3-byte "fact" chunk
// takes 8 + 3 + 1 pad byte, giving 56, and an 18-byte "fmt " body gives 46. The patched bytes are
// header fields: 32 is the block align, which may be wrong, 28 the low byte of the byte rate,
// which may not (0x45 makes it 44101), and 15 the space that ends "fmt ".
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckImportWaveTest,
    testing::Values(
        CheckCase{"Canonical", Canonical(), R::wcAccepted, 100, 44},
        CheckCase{"HeaderAlone", RiffBuilder().Fmt().Chunk("data", {}).Build(), R::wcAccepted, 0, 44},
        CheckCase{"ListBeforeData", ConverterStyle(), R::wcAccepted, 100, 44 + 8 + 26},
        CheckCase{"OddChunkIsPadded", RiffBuilder().Fmt().Chunk("fact", Bytes(3, 1)).Chunk("data", Samples).Build(),
                  R::wcAccepted, 100, 44 + 8 + 4},
        CheckCase{"JunkBeforeFmt", RiffBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt().Chunk("data", Samples).Build(),
                  R::wcAccepted, 100, 44 + 36},
        CheckCase{"LongerFmt", RiffBuilder().Chunk("fmt ", Concat({RiffBuilder::FmtBody(1, 1, 22050, 16), {0, 0}})).Chunk("data", Samples).Build(),
                  R::wcAccepted, 100, 46},
        CheckCase{"WrongBlockAlign", WithByte(Canonical(), 32, 7), R::wcAccepted, 100, 44},
        // Whole samples only: the odd last byte of the data is dropped.
        CheckCase{"OddData", RiffBuilder().Fmt().Chunk("data", Bytes(3, 9)).Build(), R::wcAccepted, 2, 44},
        CheckCase{"DataClaimsMoreThanTheFileHolds", RiffBuilder().Fmt().Chunk("data", Samples, 5000).Build(),
                  R::wcAccepted, 5000, 44},
        // An extensible header is no plain PCM header, even of 16-bit mono
        // samples at 22050 Hz; taken as PCM only where asked for.
        CheckCase{"ExtensiblePcm", ExtensiblePcmWaveFile(Samples), R::wcWrongFormat},
        CheckCase{"ExtensiblePcmTaken", ExtensiblePcmWaveFile(Samples), R::wcAccepted, 100, 68,
                  TPcmHeaders::PlainOrExtensible},
        CheckCase{"ExtensibleFloat",
                  RiffBuilder().Chunk("fmt ", RiffBuilder::ExtensibleFmtBody(1, RiffBuilder::FloatSubFormat)).Chunk("data", Samples).Build(),
                  R::wcWrongFormat, 0, 0, TPcmHeaders::PlainOrExtensible},
        CheckCase{"FloatStereo", RiffBuilder().Fmt(3, 2, 22050, 32).Chunk("data", Samples).Build(), R::wcWrongFormat},
        CheckCase{"Stereo", RiffBuilder().Fmt(1, 2).Chunk("data", Samples).Build(), R::wcWrongParameters},
        CheckCase{"EightBit", RiffBuilder().Fmt(1, 1, 22050, 8).Chunk("data", Samples).Build(), R::wcWrongParameters},
        CheckCase{"Rate44100", RiffBuilder().Fmt(1, 1, 44100).Chunk("data", Samples).Build(), R::wcWrongParameters},
        CheckCase{"Rate11025", RiffBuilder().Fmt(1, 1, 11025).Chunk("data", Samples).Build(), R::wcWrongParameters},
        CheckCase{"WrongByteRate", WithByte(Canonical(), 28, 0x45), R::wcWrongParameters},
        CheckCase{"Rifx", RiffBuilder("RIFX").Fmt().Chunk("data", Samples).Build(), R::wcWrongWaveFile},
        CheckCase{"LowerCaseTags", RiffBuilder("riff", "wave").Fmt().Chunk("data", Samples).Build(), R::wcWrongWaveFile},
        CheckCase{"FmtWithZeroByte", WithByte(Canonical(), 15, 0), R::wcWrongWaveFile},
        CheckCase{"NoDataChunk", RiffBuilder().Fmt().Chunk("LIST", Bytes(40, 0)).Build(), R::wcWrongWaveFile},
        CheckCase{"FmtTooShort", RiffBuilder().Chunk("fmt ", Bytes(14, 1)).Chunk("data", Samples).Build(), R::wcWrongWaveFile},
        CheckCase{"ShorterThanAHeader", Slice(Canonical(), 0, 43), R::wcWrongWaveFile},
        CheckCase{"Empty", Bytes{}, R::wcWrongWaveFile},
        // A chunk whose size points past the end ends the walk.
        CheckCase{"ChunkPastTheEnd", RiffBuilder().Chunk("LIST", Bytes(10, 0), 0xFFFFFFF0u).Fmt().Chunk("data", Samples).Build(),
                  R::wcWrongWaveFile}),
    [](const auto& info) { return std::string(info.param.name); });

// What the program exports it must also import. The 540-byte record holds 40 bytes of name, which
// leaves 500 bytes of samples.
TEST(CheckImportWave, AFileBuiltFromASlotIsAccepted) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{3, {10, 540, 0}}}));
  Fill(archive.DataImage, Pattern(600));
  TByteImage wave;
  BuildWaveImage(archive, 3, wave);
  TWaveCheck check = CheckImportWave(wave);
  EXPECT_EQ(check.Result, R::wcAccepted);
  EXPECT_EQ(check.DataSize, 500u);
}

// The texts are compared exactly, spaces and punctuation included; an accepted file has an empty
// message.
TEST(CheckImportWave, MessagesForEachRejection) {
  EXPECT_EQ(WaveCheckMessage(R::wcWrongWaveFile), "Wrong WAV file !!!");
  EXPECT_EQ(WaveCheckMessage(R::wcWrongFormat), "Wrong file format !!! Must be PCM");
  EXPECT_EQ(WaveCheckMessage(R::wcWrongParameters), "Wrong parameters !!! Sound must be PCM Mono, 22050 khz, 16bit");
  EXPECT_EQ(WaveCheckMessage(R::wcAccepted), "");
}

}  // namespace
