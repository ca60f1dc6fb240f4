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

Bytes WaveFile(const Bytes& samples, uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
  return RiffBuilder().Fmt(format, channels, rate, bits).Chunk("data", samples).Build();
}
