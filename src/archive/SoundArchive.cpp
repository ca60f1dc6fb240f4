#include "archive/SoundArchive.h"

#include <algorithm>

#include "archive/LittleEndian.h"

TIndexEntry TIndexEntry::FromBytes(const uint8_t* bytes) {
  return {le::ReadI32(bytes), le::ReadI32(bytes + 4), le::ReadI32(bytes + 8)};
}

std::array<uint8_t, IndexEntrySize> TIndexEntry::ToBytes() const {
  std::array<uint8_t, IndexEntrySize> bytes{};
  le::WriteI32(bytes.data(), Offset);
  le::WriteI32(bytes.data() + 4, Length);
  le::WriteI32(bytes.data() + 8, Extra);
  return bytes;
}

bool IsEmptyEntry(const TIndexEntry& entry) { return entry.Offset < 0 || entry.Length < 1; }

bool IsDeletedEntry(const TIndexEntry& entry) { return entry.Offset == -1 && entry.Length == -1; }

bool IsShortRecord(const TIndexEntry& entry) { return !IsEmptyEntry(entry) && entry.Length < SoundNameSize; }

bool IsRecordInside(const TIndexEntry& entry, int64_t dataSize) {
  return entry.Offset >= 0 && entry.Length >= 0 && int64_t{entry.Offset} + entry.Length <= dataSize;
}

namespace {

// Windows-1252 for 0x80 to 0x9F; the five unassigned bytes map to the C1
// control of the same value, and every other byte to the same code point.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte a character is stored as: the Windows-1252 byte of the 27
// characters that code page places above U+00FF, else the low byte of the
// UTF-16 unit (lossy for other characters, as names have always been
// stored). A character whose byte would be zero is stored as '?', since a
// zero byte ends the name.
uint8_t EncodeCp1252(char16_t c) {
  if (c > 0xFF) {
    for (int i = 0; i < 32; ++i) {
      if (Cp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
    }
  }
  const auto byte = static_cast<uint8_t>(c & 0xFF);
  return byte == 0 ? uint8_t{'?'} : byte;
}

}  // namespace

char16_t DecodeNameByte(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? Cp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

std::u16string DecodeSoundName(const TSoundNameField& field) {
  std::u16string text;
  for (uint8_t byte : field) {
    if (byte == 0) break;
    text += DecodeNameByte(byte);
  }
  return text;
}

TSoundNameField EncodeSoundName(const std::u16string& text) {
  TSoundNameField field{};
  size_t n = std::min<size_t>(text.size(), SoundNameSize);
  for (size_t i = 0; i < n; ++i) field[i] = EncodeCp1252(text[i]);
  return field;  // the bytes after the text, its terminator included, are zero
}

size_t FirstUnstorableCharacter(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0 || DecodeNameByte(EncodeCp1252(text[i])) != text[i]) return i;
  }
  return text.size();
}

std::u16string FormatSoundId(int id) {
  std::string hex;
  unsigned value = static_cast<unsigned>(id);
  do {
    hex.insert(hex.begin(), "0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value != 0);
  std::string caption = std::to_string(id) + " (0x" + hex + ")";
  return std::u16string(caption.begin(), caption.end());
}

TIndexEntry TSoundArchive::ReadEntry(int id) const {
  uint8_t bytes[IndexEntrySize] = {};
  IndexImage.ReadAt(int64_t{id} * IndexEntrySize, bytes, IndexEntrySize);
  return TIndexEntry::FromBytes(bytes);
}

void TSoundArchive::WriteEntry(int id, const TIndexEntry& entry) {
  auto bytes = entry.ToBytes();
  IndexImage.Seek(id * IndexEntrySize, TSeekOrigin::FromStart);
  IndexImage.Write(bytes.data(), IndexEntrySize);
}

size_t TSoundArchive::ReadData(int64_t offset, void* buffer, size_t n) const {
  return static_cast<size_t>(DataImage.ReadAt(offset, buffer, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX))));
}

TSoundNameField NameFieldOf(const uint8_t* record, size_t available) {
  TSoundNameField field{};
  std::copy_n(record, std::min(available, field.size()), field.begin());
  return field;
}

TSoundNameField TRecordSource::ReadSoundNameField(const TIndexEntry& entry) const {
  uint8_t bytes[SoundNameSize];
  return NameFieldOf(bytes, ReadData(entry.Offset, bytes, SoundNameSize));
}

std::u16string TRecordSource::SlotName(int id) const {
  TIndexEntry entry = ReadEntry(id);
  return IsEmptyEntry(entry) ? std::u16string(NoSoundName) : ReadSoundName(entry);
}
