#pragma once
// The archive pair the tests build record by record, the sample archive that
// the window tests load, and an archive written into a folder of its own.
// Plain C++, for the core's, soundmul's and the window's tests alike.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

inline TIndexEntry EntryOf(const Bytes& index, int id) {
  return TIndexEntry::FromBytes(index.data() + static_cast<size_t>(id) * IndexEntrySize);
}

// An archive pair's bytes: a full index, every slot the deleted marker to
// begin with, and the records of the data file.
struct TFixtureArchive {
  Bytes Index = IndexBytes({});
  Bytes Data;

  // Appends a record (the name bytes, zero-padded to 40, then the samples)
  // and points the slot at it with Extra 0; returns the record's Offset.
  int32_t AddRecord(int id, const std::string& nameBytes, const Bytes& samples) {
    const auto offset = static_cast<int32_t>(Data.size());
    Data = Concat({Data, NameField(nameBytes), samples});
    SetEntry(id, {offset, static_cast<int32_t>(SoundNameSize + samples.size()), 0});
    return offset;
  }
  void SetEntry(int id, TIndexEntry entry) {
    const auto bytes = entry.ToBytes();
    std::copy(bytes.begin(), bytes.end(), Index.begin() + id * IndexEntrySize);
  }
  void Write(const std::string& indexPath, const std::string& dataPath) const {
    WriteFile(indexPath, Index);
    WriteFile(dataPath, Data);
  }

  // The WAVE file an export of the slot writes: the canonical 44-byte header
  // and the record's samples, for a slot with an even number of sample bytes
  // (WaveFile pads an odd number with a byte).
  Bytes WaveOf(int id) const {
    const TIndexEntry entry = EntryOf(Index, id);
    return WaveFile(Slice(Data, static_cast<size_t>(entry.Offset) + SoundNameSize,
                          static_cast<size_t>(entry.Length - SoundNameSize)));
  }
};

// The sample archive's named slots, each with its name.
inline const std::vector<std::pair<int, std::string>> SampleArchiveNames = {
    {1, "bird_song"}, {10, "Door/Creak"}, {12, "Sound of rain"}, {30, "bird_song"}, {40, "broken"}};

// Named slots: 1 "bird_song" (500 sample bytes), 10 "Door/Creak" (44100),
// 12 "Sound of rain" (22050), 30 sharing slot 1's record, 40 "broken" (its
// record runs past the end of the data file). Slot 21 is (-1, 0, 0), slot 22
// is (0, 0, 0); every other slot is deleted. Each slot's samples are
// Pattern(size, id).
inline TFixtureArchive SampleArchive() {
  TFixtureArchive archive;
  archive.AddRecord(1, "bird_song", Pattern(500, 1));
  archive.AddRecord(10, "Door/Creak", Pattern(44100, 10));
  archive.AddRecord(12, "Sound of rain", Pattern(22050, 12));
  archive.SetEntry(30, EntryOf(archive.Index, 1));
  archive.SetEntry(21, {-1, 0, 0});
  archive.SetEntry(22, {0, 0, 0});
  const int32_t broken = archive.AddRecord(40, "broken", Pattern(10, 40));
  archive.SetEntry(40, {broken, 1000, 0});
  return archive;
}

// A fixture archive written as "soundidx.mul" and "sound.mul" into a
// temporary folder of its own, which goes when it goes.
struct TArchiveOnDisk : TFixtureArchive {
  TempDir Dir;
  std::string IndexPath = Dir / "soundidx.mul";
  std::string DataPath = Dir / "sound.mul";

  explicit TArchiveOnDisk(TFixtureArchive archive = SampleArchive()) : TFixtureArchive(std::move(archive)) {
    Write(IndexPath, DataPath);
  }
};
