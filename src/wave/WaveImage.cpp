/*
 * Turns archive records and loose sample blocks into complete WAVE images, and turns a header back
 * into a duration text. Both builders reserve the 44 header bytes first, put the samples behind
 * them and write the header last. They share one size rule, ForRecordLength, which counts a
 * 40-byte name field in the length it is given.
 */
#include "wave/WaveImage.h"

#include <clocale>
#include <cstring>

#include "archive/LittleEndian.h"

TWaveHeader TWaveHeader::ForRecordLength(int32_t length) {
  TWaveHeader header;
  // The RIFF size is 36 header bytes plus the samples, and the samples are length - 40, hence
  // length - 4: a record of 1040 bytes gives 1036 here and 1000 below. The arithmetic is unsigned,
  // so a length under 40 wraps instead of going negative.
  header.RiffSize = static_cast<uint32_t>(length) - 4u;
  header.DataSize = static_cast<uint32_t>(length) - static_cast<uint32_t>(SoundNameSize);
  return header;
}

TWaveHeader TWaveHeader::FromBytes(const uint8_t* bytes, int32_t size) {
  uint8_t b[WaveHeaderSize] = {};
  if (size > 0) std::memcpy(b, bytes, static_cast<size_t>(size < WaveHeaderSize ? size : WaveHeaderSize));
  TWaveHeader h;
  std::memcpy(h.RiffTag, b, 4);
  h.RiffSize = le::ReadU32(b + 4);
  std::memcpy(h.WaveTag, b + 8, 4);
  std::memcpy(h.FmtTag, b + 12, 4);
  h.FmtSize = le::ReadU32(b + 16);
  h.FormatTag = le::ReadU16(b + 20);
  h.Channels = le::ReadU16(b + 22);
  h.SampleRate = le::ReadU32(b + 24);
  h.ByteRate = le::ReadU32(b + 28);
  h.BlockAlign = le::ReadU16(b + 32);
  h.BitsPerSample = le::ReadU16(b + 34);
  std::memcpy(h.DataTag, b + 36, 4);
  h.DataSize = le::ReadU32(b + 40);
  return h;
}

void TWaveHeader::ToBytes(uint8_t* b) const {
  std::memcpy(b, RiffTag, 4);
  le::WriteU32(b + 4, RiffSize);
  std::memcpy(b + 8, WaveTag, 4);
  std::memcpy(b + 12, FmtTag, 4);
  le::WriteU32(b + 16, FmtSize);
  le::WriteU16(b + 20, FormatTag);
  le::WriteU16(b + 22, Channels);
  le::WriteU32(b + 24, SampleRate);
  le::WriteU32(b + 28, ByteRate);
  le::WriteU16(b + 32, BlockAlign);
  le::WriteU16(b + 34, BitsPerSample);
  std::memcpy(b + 36, DataTag, 4);
  le::WriteU32(b + 40, DataSize);
}

bool CanBuildWaveImage(const TIndexEntry& entry, int64_t dataSize) {
  // The 40-byte case comes first and skips the bounds test, so such an entry passes wherever its
  // offset points.
  return entry.Length == SoundNameSize || (entry.Length > SoundNameSize && IsRecordInside(entry, dataSize));
}

TIndexEntry BuildWaveImage(const TRecordSource& archive, int id, TByteImage& waveBuffer, TSoundNameField* name) {
  // Cleared before the entry is read, so a failure leaves no earlier sound in the buffer.
  waveBuffer.Clear();
  const TIndexEntry entry = archive.ReadEntry(id);
  const TWaveHeader header = TWaveHeader::ForRecordLength(entry.Length);
  // Checked before anything is read: a record that runs past the data would
  // otherwise move every byte it could first, which on a damaged entry of a
  // large archive is a huge useless copy.
  if (!CanBuildWaveImage(entry, archive.DataSize())) throw EArchiveError(StreamReadErrorText);
  uint8_t* bytes = waveBuffer.Extend(WaveHeaderSize + int64_t{header.DataSize});
  if (header.DataSize == 0) {
    if (name != nullptr) *name = archive.ReadSoundNameField(entry);
  } else {
    // The whole record (name, then samples) is read at once so that its
    // samples land right after the 44-byte header: the name takes the
    // header's last 40 bytes until the header is written over it.
    uint8_t* record = bytes + (WaveHeaderSize - SoundNameSize);
    const auto length = static_cast<size_t>(entry.Length);
    if (archive.ReadData(entry.Offset, record, length) != length) {
      waveBuffer.Clear();
      throw EArchiveError(StreamReadErrorText);  // the file shrank while it was read
    }
    // The name must be taken out before ToBytes below, which overwrites these 40 bytes.
    if (name != nullptr) *name = NameFieldOf(record, SoundNameSize);
  }
  header.ToBytes(bytes);
  return entry;
}

TWaveWriter::TWaveWriter() { image_.Extend(WaveHeaderSize); }

void TWaveWriter::Append(const int16_t* samples, size_t count) {
  uint8_t* bytes = image_.Extend(2 * static_cast<int64_t>(count));
  for (size_t i = 0; i < count; ++i) le::WriteU16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
}

void TWaveWriter::AppendBytes(const uint8_t* bytes, size_t n) {
  if (n > 0) std::memcpy(image_.Extend(static_cast<int64_t>(n)), bytes, n);
}

TByteImage TWaveWriter::Finish() {
  // The writer holds no name field, so its 40 bytes are added to get the record length that
  // ForRecordLength expects.
  TWaveHeader::ForRecordLength(static_cast<int32_t>(SampleBytes() + SoundNameSize)).ToBytes(image_.Bytes());
  image_.Seek(0, TSeekOrigin::FromStart);
  // The image is moved out, so this comes once, after the last append.
  return std::move(image_);
}

std::string WaveDurationText(const TWaveHeader& header, std::string_view decimalSeparator) {
  if (header.ByteRate == 0) return "0";
  // Widened to 64 bits before multiplying; the division drops any part of a millisecond. 66150
  // bytes at 44100 a second give 1500 ms, so "1.5".
  uint64_t ms = uint64_t{header.DataSize} * 1000u / header.ByteRate;
  std::string text = std::to_string(ms / 1000);
  if (uint64_t fraction = ms % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 11 ms becomes "1011", then "011". A fraction of 500
    // becomes "500", then "5".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += decimalSeparator;
    text += digits;
  }
  return text;
}

std::string WaveDurationText(const TWaveHeader& header) {
  const char* point = std::localeconv()->decimal_point;
  return WaveDurationText(header, point != nullptr && *point != '\0' ? point : ".");
}
