#include "FixtureArchive.h"

int32_t TFixtureArchive::AddRecord(int id, const std::string& nameBytes, const Bytes& samples) {
  const auto offset = static_cast<int32_t>(Data.size());
  Data = Concat({Data, NameField(nameBytes), samples});
  SetEntry(id, {offset, static_cast<int32_t>(SoundNameSize + samples.size()), 0});
  return offset;
}

void TFixtureArchive::SetEntry(int id, TIndexEntry entry) {
  auto bytes = entry.ToBytes();
  std::copy(bytes.begin(), bytes.end(), Index.begin() + id * IndexEntrySize);
}

void TFixtureArchive::Write(const std::string& indexPath, const std::string& dataPath) const {
  WriteFile(indexPath, Index);
  WriteFile(dataPath, Data);
}

TIndexEntry EntryOf(const Bytes& index, int id) { return TIndexEntry::FromBytes(index.data() + id * IndexEntrySize); }

TFixtureArchive DamagedArchive() {
  TFixtureArchive archive;
  archive.Data = Pattern(200, 9);
  archive.SetEntry(0, {0, 60, 0});
  archive.SetEntry(1, {0, 60, 0});    // the same record as ID 0
  archive.SetEntry(2, {150, 51, 0});  // one byte past the end, and 11 sample bytes
  archive.SetEntry(3, {60, 30, 0});   // shorter than a name field
  archive.SetEntry(4, {90, 41, 0});   // one sample byte
  archive.SetEntry(5, {100, 40, 0});  // inside the record of ID 4
  archive.SetEntry(6, {10, 0, 0});    // empty: not looked at
  return archive;
}

Bytes WaveFile(const Bytes& samples, uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
  return RiffBuilder().Fmt(format, channels, rate, bits).Chunk("data", samples).Build();
}
