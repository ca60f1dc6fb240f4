#pragma once
// The table of hostile archives and WAVE files that the core, the window and
// soundmul are all put through, and how each is laid out on disk.
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

// A path that names no regular file.
enum class THostileSpecial { None, IndexIsAFolder, DataIsAFolder, IndexIsAFifo, DataIsAFifo, WaveIsAFolder, WaveIsAFifo };

struct THostileArchive {
  const char* Name;
  Bytes Index;
  Bytes Data;
  THostileSpecial Special = THostileSpecial::None;
  // What the core makes of one slot: its name in the list, whether its wave
  // image builds, and the size of the re-indexed data file (-1: the
  // re-indexing fails with "Stream read error").
  int ProbeId = 0;
  std::u16string ProbeName = u"No sound";
  bool ProbeBuilds = false;
  int64_t ReindexedDataSize = 0;
  // The problems that soundmul verify counts; every index here is shorter
  // than 4096 entries, which is one of them.
  int VerifyProblems = 1;
};

inline void PrintTo(const THostileArchive& hostile, std::ostream* out) { *out << hostile.Name; }

// Two records: "first" at 0 (100 bytes) and "second" at 100 (140 bytes).
inline Bytes TwoRecords() {
  return Concat({NameField("first"), Pattern(60, 1), NameField("second"), Pattern(100, 2)});
}

inline Bytes Entries(const std::vector<TIndexEntry>& entries) {
  Bytes index;
  for (const TIndexEntry& entry : entries) {
    auto bytes = entry.ToBytes();
    index.insert(index.end(), bytes.begin(), bytes.end());
  }
  return index;
}

inline std::vector<THostileArchive> HostileArchives() {
  std::vector<TIndexEntry> shortLengths;
  for (int32_t length = 1; length < SoundNameSize; ++length) shortLengths.push_back({0, length, 0});
  const Bytes records = TwoRecords();
  const Bytes good = Entries({{0, 100, 0}, {100, 140, 0}});
  return {
      {"EmptyFiles", {}, {}},
      {"IndexOfOneByte", {0x05}, records},
      // Slot 1's missing bytes read as zero: (100, 140, 0), the second record.
      {"PartialLastEntry", Concat({Entries({{0, 100, 0}}), {100, 0, 0, 0, 140}}), records, THostileSpecial::None, 1,
       u"second", true, 240},
      {"NegativeOffset", Entries({{-100, 100, 0}}), records},
      {"NegativeLength", Entries({{0, -100, 0}}), records},
      {"LowestOffsetLengthForty", Entries({{INT32_MIN, 40, 0}}), records, THostileSpecial::None, 0, u"No sound", true, 0},
      {"HugeOffset", Entries({{INT32_MAX, 100, 0}}), records, THostileSpecial::None, 0, u"", false, -1, 2},
      {"HugeLength", Entries({{0, INT32_MAX, 0}}), records, THostileSpecial::None, 0, u"first", false, -1, 3},
      {"PastTheEnd", Entries({{0, 100, 0}, {100, 141, 0}}), records, THostileSpecial::None, 1, u"second", false, -1, 3},
      {"NameFieldAtTheEnd", Entries({{240, 40, 0}}), records, THostileSpecial::None, 0, u"", true, -1, 2},
      {"LengthsOneTo39", Entries(shortLengths), records, THostileSpecial::None, 38, u"first", false, 39 * 40 / 2, 78},
      // Slot 1 starts inside slot 0's record, among the zero bytes of its name field.
      {"SharedBytes", Entries({{0, 100, 0}, {20, 100, 0}}), records, THostileSpecial::None, 1, u"", true, 200, 2},
      {"IndexIsAFolder", good, records, THostileSpecial::IndexIsAFolder},
      {"DataIsAFolder", good, records, THostileSpecial::DataIsAFolder},
      {"IndexIsAFifo", good, records, THostileSpecial::IndexIsAFifo},
      {"DataIsAFifo", good, records, THostileSpecial::DataIsAFifo},
  };
}

struct THostilePair {
  std::string IndexPath, DataPath;
  THostileSpecial Special;
  // The path whose loading fails, for the rows of a path that is no file.
  const std::string& FailingPath() const {
    return Special == THostileSpecial::IndexIsAFolder || Special == THostileSpecial::IndexIsAFifo ? IndexPath
                                                                                                   : DataPath;
  }
};

// Writes a regular file, or makes a folder or a FIFO with no writer in its place.
inline void MakeHostilePath(const std::string& path, const Bytes& bytes, bool folder, bool fifo) {
  if (folder) {
    std::filesystem::create_directory(path);
  } else if (fifo) {
    ::mkfifo(path.c_str(), 0600);
  } else {
    WriteFile(path, bytes);
  }
}

inline THostilePair MakeHostilePair(const THostileArchive& hostile, const TempDir& dir) {
  THostilePair pair{dir / "soundidx.mul", dir / "sound.mul", hostile.Special};
  MakeHostilePath(pair.IndexPath, hostile.Index, hostile.Special == THostileSpecial::IndexIsAFolder,
                  hostile.Special == THostileSpecial::IndexIsAFifo);
  MakeHostilePath(pair.DataPath, hostile.Data, hostile.Special == THostileSpecial::DataIsAFolder,
                  hostile.Special == THostileSpecial::DataIsAFifo);
  return pair;
}

struct THostileWave {
  const char* Name;
  Bytes File;
  // "imported", a check's message, or the append's error.
  std::string Outcome;
  // Whether soundmul's import --convert, which decodes with the audio
  // library, brings it in; else it fails with one line.
  bool Converts = false;
  THostileSpecial Special = THostileSpecial::None;
};

inline void PrintTo(const THostileWave& hostile, std::ostream* out) { *out << hostile.Name; }

inline std::vector<THostileWave> HostileWaves() {
  const std::string wrongFile = "Wrong WAV file !!!";
  const Bytes good = RiffBuilder().Fmt().Chunk("data", Pattern(100, 3)).Build();
  RiffBuilder zeroChunks;
  zeroChunks.Fmt();
  for (int i = 0; i < 50000; ++i) zeroChunks.Chunk("junk", {});
  zeroChunks.Chunk("data", Pattern(10, 4));
  return {
      {"Good", good, "imported", true},
      {"EmptyFile", {}, wrongFile, false},
      {"ShortHeader", Slice(good, 0, 43), wrongFile, false},
      {"DataSizePastTheEnd", RiffBuilder().Fmt().Chunk("data", Pattern(10, 4), 1000).Build(), StreamReadErrorText, false},
      {"DataSizeHuge", RiffBuilder().Fmt().Chunk("data", Pattern(10, 4), UINT32_MAX).Build(), StreamReadErrorText, false},
      {"FmtSizePastTheEnd", RiffBuilder().Chunk("fmt ", RiffBuilder::FmtBody(1, 1, 22050, 16), 0xFFFFFF00).Build(),
       wrongFile, false},
      // In 32-bit arithmetic this size would bring the walk back to where it stood.
      {"ChunkSizeWrapsAround", RiffBuilder().Chunk("LIST", {}, 0xFFFFFFF8).Fmt().Chunk("data", Pattern(10, 4)).Build(),
       wrongFile, false},
      {"FiftyThousandEmptyChunks", zeroChunks.Build(), "imported", true},
      {"OddChunkWithPad", RiffBuilder().Fmt().Chunk("LIST", Pattern(3, 5)).Chunk("data", Pattern(10, 4)).Build(),
       "imported", true},
      {"NoDataChunk", RiffBuilder().Fmt().Build(), wrongFile, false},
      {"Stereo", RiffBuilder().Fmt(1, 2).Chunk("data", Pattern(8, 4)).Build(),
       "Wrong parameters !!! Sound must be PCM Mono, 22050 khz, 16bit", true},
      {"FloatSamples", RiffBuilder().Fmt(3, 1, 22050, 32).Chunk("data", Pattern(8, 4)).Build(),
       "Wrong file format !!! Must be PCM", true},
      {"WaveIsAFolder", {}, "", false, THostileSpecial::WaveIsAFolder},
      {"WaveIsAFifo", {}, "", false, THostileSpecial::WaveIsAFifo},
  };
}

inline std::string MakeHostileWave(const THostileWave& hostile, const TempDir& dir) {
  std::string path = dir / "hostile.wav";
  MakeHostilePath(path, hostile.File, hostile.Special == THostileSpecial::WaveIsAFolder,
                  hostile.Special == THostileSpecial::WaveIsAFifo);
  return path;
}

// The folder's regular files with their bytes, and its other names, to show
// that nothing was written, removed or left behind.
inline std::map<std::string, Bytes> SnapshotFiles(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = entry.path().filename().string();
    files[name] = entry.is_regular_file() ? ReadFile(entry.path().string()) : Bytes{};
  }
  return files;
}
