// The one import of a stored-form WAVE image into a slot: the samples and
// name stored, a refused header, and an append that fails, in memory and
// into a pair's streamed save.
#include "wave/WaveImport.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "wave/WaveImage.h"

namespace {

const Bytes Samples = Pattern(100, 5);

class WaveImportTest : public testing::Test {
 protected:
  void SetUp() override {
    Fill(archive.IndexImage, IndexBytes({{9, {0, 64, 0}}}));
    Fill(archive.DataImage, Pattern(64));
  }
  void ExpectArchiveUnchanged() const {
    EXPECT_EQ(BytesOf(archive.IndexImage), IndexBytes({{9, {0, 64, 0}}}));
    EXPECT_EQ(BytesOf(archive.DataImage), Pattern(64));
  }
  TSoundArchive archive;
  TempDir dir;
};

// A converter-written file read from disk (a LIST chunk before its samples)
// imports exactly its samples, and exports as the canonical file of them.
TEST_F(WaveImportTest, StoresExactlyTheSamplesUnderTheName) {
  const Bytes info = Concat({{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0}, Bytes(14, 'c')});
  WriteFile(dir / "door.wav", RiffBuilder().Fmt().Chunk("LIST", info).Chunk("data", Samples).Build());
  TByteImage wave;
  wave.LoadWholeFile(dir / "door.wav");

  const TImportResult imported = ImportWave(archive, 9, u"door.wav", wave, TPcmHeaders::PlainOnly);
  ASSERT_EQ(imported.Check, TWaveCheckResult::wcAccepted);
  EXPECT_EQ(DecodeSoundName(imported.Stored), u"door.wav");
  EXPECT_EQ(archive.ReadEntry(9), (TIndexEntry{64, 140, 0}));
  EXPECT_EQ(Slice(BytesOf(archive.DataImage), 104, 100), Samples);
  TByteImage exported;
  BuildWaveImage(archive, 9, exported);
  EXPECT_EQ(BytesOf(exported), WaveFile(Samples));
}

// The window's Import WAV refuses an extensible header of 16-bit mono PCM at
// 22050 Hz and changes nothing; soundmul and converted files store it.
TEST_F(WaveImportTest, AnExtensibleHeaderIsStoredOnlyWhereAskedFor) {
  TByteImage wave;
  Fill(wave, ExtensiblePcmWaveFile(Samples));
  EXPECT_EQ(ImportWave(archive, 9, u"x", wave, TPcmHeaders::PlainOnly).Check, TWaveCheckResult::wcWrongFormat);
  ExpectArchiveUnchanged();

  EXPECT_EQ(ImportWave(archive, 9, u"x", wave, TPcmHeaders::PlainOrExtensible).Check, TWaveCheckResult::wcAccepted);
  EXPECT_EQ(Slice(BytesOf(archive.DataImage), 104, 100), Samples);
}

// A "data" chunk that claims more than the file holds passes the check; the
// append fails with "Importing error" and leaves the archive as it was.
TEST_F(WaveImportTest, AnAppendThatFailsIsAnImportingErrorAndChangesNothing) {
  TByteImage wave;
  Fill(wave, RiffBuilder().Fmt().Chunk("data", Samples, 5000).Build());
  EXPECT_EQ(ErrorOf([&] { ImportWave(archive, 9, u"x", wave, TPcmHeaders::PlainOnly); }),
            "Importing error: Stream read error");
  ExpectArchiveUnchanged();
}

// The same append into a pair's streamed save (import-all).
TEST_F(WaveImportTest, AnAppendIntoAStreamedSaveThatFailsIsAnImportingError) {
  WriteFile(dir / "soundidx.mul", IndexBytes({{9, {0, 64, 0}}}));
  WriteFile(dir / "sound.mul", Pattern(64));
  const TArchivePair pair(dir / "soundidx.mul", dir / "sound.mul", TLockKind::Exclusive, {});
  TSoundArchive index;
  pair.LoadIndex(index.IndexImage);
  TAppendedSave appending(pair, index, false);
  TByteImage wave;
  Fill(wave, RiffBuilder().Fmt().Chunk("data", Samples, 5000).Build());
  const TWaveCheck accepted = CheckImportWave(wave);
  ASSERT_EQ(accepted.Result, TWaveCheckResult::wcAccepted);

  EXPECT_EQ(ErrorOf([&] { AppendImportedWave(appending, 4, EncodeSoundName(u"x"), wave, accepted); }),
            "Importing error: Stream read error");
  EXPECT_EQ(index.ReadEntry(4), DeletedEntry);
}

}  // namespace
