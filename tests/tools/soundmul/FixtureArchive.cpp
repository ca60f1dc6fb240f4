#include "FixtureArchive.h"

#include <algorithm>

#include "archive/LittleEndian.h"

TFixtureArchive::TFixtureArchive() {
  Index.reserve(SoundSlotCount * IndexEntrySize);
  for (int id = 0; id < SoundSlotCount; ++id) {
    auto bytes = DeletedEntry.ToBytes();
    Index.insert(Index.end(), bytes.begin(), bytes.end());
  }
}

int32_t TFixtureArchive::AddRecord(int id, std::string_view nameBytes, const TBytes& samples) {
  const auto offset = static_cast<int32_t>(Data.size());
  TBytes field(SoundNameSize, 0);
  std::copy_n(nameBytes.begin(), std::min<size_t>(nameBytes.size(), SoundNameSize), field.begin());
  Data.insert(Data.end(), field.begin(), field.end());
  Data.insert(Data.end(), samples.begin(), samples.end());
  SetEntry(id, {offset, static_cast<int32_t>(SoundNameSize + samples.size()), 0});
  return offset;
}

void TFixtureArchive::SetEntry(int id, TIndexEntry entry) {
  auto bytes = entry.ToBytes();
  std::copy(bytes.begin(), bytes.end(), Index.begin() + id * IndexEntrySize);
}

void TFixtureArchive::Write(const std::string& indexPath, const std::string& dataPath) const {
  WriteFileBytes(indexPath, Index);
  WriteFileBytes(dataPath, Data);
}

TIndexEntry EntryOf(const TBytes& index, int id) { return TIndexEntry::FromBytes(index.data() + id * IndexEntrySize); }

TBytes SampleBytes(size_t count, uint8_t seed) {
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 7 + seed * 31) % 255);
  return bytes;
}

namespace {

void AppendTag(TBytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

void AppendU32(TBytes& out, uint32_t value) {
  uint8_t bytes[4];
  le::WriteU32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void AppendU16(TBytes& out, uint16_t value) {
  uint8_t bytes[2];
  le::WriteU16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}

}  // namespace

TBytes WaveFileBytes(const TWaveFormat& format, const TBytes& samples, const TBytes& extraChunks, int64_t dataSize) {
  const uint16_t blockAlign = static_cast<uint16_t>(format.Channels * format.BitsPerSample / 8);
  TBytes out;
  AppendTag(out, "RIFF");
  AppendU32(out, static_cast<uint32_t>(4 + 24 + extraChunks.size() + 8 + samples.size()));
  AppendTag(out, "WAVE");
  AppendTag(out, "fmt ");
  AppendU32(out, 16);
  AppendU16(out, format.FormatTag);
  AppendU16(out, format.Channels);
  AppendU32(out, format.SampleRate);
  AppendU32(out, format.SampleRate * blockAlign);
  AppendU16(out, blockAlign);
  AppendU16(out, format.BitsPerSample);
  out.insert(out.end(), extraChunks.begin(), extraChunks.end());
  AppendTag(out, "data");
  AppendU32(out, static_cast<uint32_t>(dataSize < 0 ? static_cast<int64_t>(samples.size()) : dataSize));
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}
