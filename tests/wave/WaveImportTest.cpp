// The one import of a sound file into a slot: the samples and name stored, a
// refused header, an import that fails; and, for a file of several blocks
// passed through or converted, its progress and a stop, in memory and into a
// pair's streamed save.
#include "wave/WaveImport.h"

#include <gtest/gtest.h>

#include <functional>

#include "archive/ArchivePair.h"
#include "support/SoundFiles.h"
#include "support/TestSupport.h"
#include "wave/Conversion.h"
#include "wave/WaveImage.h"

namespace {

const Bytes SampleBytes = Pattern(100, 5);
constexpr TImportRule PlainOnly{TPcmHeaders::PlainOnly, false};
constexpr TImportRule Converting{TPcmHeaders::PlainOrExtensible, true};

// The archive on disk, opened for records appended to a new data file as
// soundmul imports.
struct TAppendingPair {
  explicit TAppendingPair(const TempDir& dir) : Pair(dir / "soundidx.mul", dir / "sound.mul", TLockKind::Exclusive, {}) {
    Pair.LoadIndex(Index.IndexImage);
  }
  TArchivePair Pair;
  TSoundArchive Index;
  TAppendedSave Save{Pair, Index, false};
};

class WaveImportTest : public testing::Test {
 protected:
  void SetUp() override {
    Fill(archive.IndexImage, IndexBytes({{9, {0, 64, 0}}}));
    Fill(archive.DataImage, Pattern(64));
    WriteFile(dir / "soundidx.mul", BytesOf(archive.IndexImage));
    WriteFile(dir / "sound.mul", BytesOf(archive.DataImage));
  }
  void ExpectArchiveUnchanged() const {
    EXPECT_EQ(BytesOf(archive.IndexImage), IndexBytes({{9, {0, 64, 0}}}));
    EXPECT_EQ(BytesOf(archive.DataImage), Pattern(64));
  }
  // The file imported into slot 9 of the archive in memory, under the name "x".
  TIndexEntry Import(const TSoundImport& sound, const TImportProgress& progress = {}) {
    TArchiveAppender target(archive);
    return sound.Into(target, 9, EncodeSoundName(u"x"), progress);
  }
  TSoundArchive archive;
  TempDir dir;
};

// A converter-written file read from disk (a LIST chunk before its samples)
// imports exactly its samples, and exports as the canonical file of them.
TEST_F(WaveImportTest, StoresExactlyTheSamplesUnderTheName) {
  const Bytes info = Concat({{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0}, Bytes(14, 'c')});
  WriteFile(dir / "door.wav", RiffBuilder().Fmt().Chunk("LIST", info).Chunk("data", SampleBytes).Build());

  const TSoundImport sound(dir / "door.wav", PlainOnly);
  ASSERT_EQ(sound.Check(), TWaveCheckResult::wcAccepted);
  TArchiveAppender target(archive);
  EXPECT_EQ(sound.Into(target, 9, EncodeSoundName(u"door.wav")), (TIndexEntry{64, 140, 0}));
  EXPECT_EQ(archive.ReadEntry(9), (TIndexEntry{64, 140, 0}));
  EXPECT_EQ(archive.SlotName(9), u"door.wav");
  EXPECT_EQ(Slice(BytesOf(archive.DataImage), 104, 100), SampleBytes);
  TByteImage exported;
  BuildWaveImage(archive, 9, exported);
  EXPECT_EQ(BytesOf(exported), WaveFile(SampleBytes));
}

// The window's Import WAV refuses an extensible header of 16-bit mono PCM at
// 22050 Hz; soundmul and a drop store it.
TEST_F(WaveImportTest, AnExtensibleHeaderIsStoredOnlyWhereAskedFor) {
  TByteImage wave;
  Fill(wave, ExtensiblePcmWaveFile(SampleBytes));
  EXPECT_EQ(TSoundImport(wave, "x", PlainOnly).Check(), TWaveCheckResult::wcWrongFormat);
  const TSoundImport sound(wave, "x", {TPcmHeaders::PlainOrExtensible, false});
  ASSERT_EQ(sound.Check(), TWaveCheckResult::wcAccepted);
  Import(sound);
  EXPECT_EQ(Slice(BytesOf(archive.DataImage), 104, 100), SampleBytes);
}

// A "data" chunk that claims more than the file holds passes the check; the
// import fails with "Importing error" and appends nothing, in memory and into
// a pair's streamed save.
TEST_F(WaveImportTest, AChunkPastTheEndIsAnImportingErrorAndChangesNothing) {
  TByteImage wave;
  Fill(wave, RiffBuilder().Fmt().Chunk("data", SampleBytes, 5000).Build());
  const TSoundImport sound(wave, "x", PlainOnly);
  ASSERT_EQ(sound.Check(), TWaveCheckResult::wcAccepted);
  EXPECT_EQ(ErrorOf([&] { Import(sound); }), "Importing error: Stream read error");
  ExpectArchiveUnchanged();

  TAppendingPair appending(dir);
  EXPECT_EQ(ErrorOf([&] { sound.Into(appending.Save, 4, EncodeSoundName(u"x")); }),
            "Importing error: Stream read error");
  EXPECT_EQ(appending.Index.ReadEntry(4), DeletedEntry);
}

// Files of a few MiB, which an import reads in several blocks: one in the
// stored form, passed through, and one converted.
struct TLongFileCase {
  const char* Label;
  std::function<void(const std::string& path)> Write;
};
void PrintTo(const TLongFileCase& c, std::ostream* out) { *out << c.Label; }

const Bytes LongSamples = Pattern(3 << 20, 7);
const TLongFileCase LongFiles[] = {
    {"StoredForm", [](const std::string& path) { WriteFile(path, WaveFile(LongSamples)); }},
    // 18 s of stereo at 44.1 kHz: 3.2 MB.
    {"Converted",
     [](const std::string& path) { WriteToneFile(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 800000, 440}); }},
};

class LongImportTest : public WaveImportTest, public testing::WithParamInterface<TLongFileCase> {
 protected:
  void SetUp() override {
    WaveImportTest::SetUp();
    GetParam().Write(Path());
  }
  std::string Path() const { return dir / "long.wav"; }
};

// The progress moves by at most a MiB of the file at a time (and the header
// before the first), never back, and ends at the file's size; the record is
// the file's samples, passed through or converted.
TEST_P(LongImportTest, ReportsItsProgressSteadilyToTheEnd) {
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(Path()));
  std::vector<int64_t> done;
  const TSoundImport sound(Path(), Converting);
  const TIndexEntry entry = Import(sound, [&](int64_t at, int64_t total) {
    EXPECT_EQ(total, size);
    done.push_back(at);
    return true;
  });
  ASSERT_GE(done.size(), 4u);
  int64_t last = 0;
  for (int64_t at : done) {
    EXPECT_GE(at, last);
    EXPECT_LE(at - last, (int64_t{1} << 20) + 4096);
    last = at;
  }
  EXPECT_EQ(last, size);
  const Bytes record = Slice(BytesOf(archive.DataImage), static_cast<size_t>(entry.Offset) + SoundNameSize,
                             static_cast<size_t>(entry.Length) - SoundNameSize);
  if (std::string(GetParam().Label) == "StoredForm") {
    EXPECT_EQ(record, LongSamples);
  } else {
    TByteImage file;
    file.LoadWholeFile(Path());
    EXPECT_EQ(record, Slice(BytesOf(ConvertSoundImage(file, Path())), WaveHeaderSize, record.size()));
  }
}

// Stopped from its progress, the import throws EImportStopped, which is no
// failure, and takes back what it appended: the archive in memory is byte
// for byte as before; a pair's streamed save keeps the records ended before
// it and commits nothing of it.
TEST_P(LongImportTest, AStopLeavesTheArchiveAsItWas) {
  const TSoundImport sound(Path(), Converting);
  int reports = 0;
  const TImportProgress stopAtTheSecond = [&](int64_t, int64_t) { return ++reports < 2; };
  EXPECT_THROW(Import(sound, stopAtTheSecond), EImportStopped);
  ExpectArchiveUnchanged();

  {
    TAppendingPair appending(dir);
    TByteImage small;
    Fill(small, WaveFile(SampleBytes));
    TSoundImport(small, "small.wav", PlainOnly).Into(appending.Save, 3, EncodeSoundName(u"small"));
    reports = 0;
    EXPECT_THROW(sound.Into(appending.Save, 4, EncodeSoundName(u"long"), stopAtTheSecond), EImportStopped);
    appending.Save.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Concat({Pattern(64), NameField("small"), SampleBytes}));
  EXPECT_EQ(ReadFile(dir / "soundidx.mul"), IndexBytes({{9, {0, 64, 0}}, {3, {64, 140, 0}}}));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"long.wav", "sound.mul", "soundidx.mul"}));
}

INSTANTIATE_TEST_SUITE_P(Files, LongImportTest, testing::ValuesIn(LongFiles),
                         [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
