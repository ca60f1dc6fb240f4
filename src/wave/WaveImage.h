#pragma once
// The WAVE image of a slot: the 44-byte canonical PCM header followed by the
// record's sample bytes, unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/SoundArchive.h"

inline constexpr int32_t WaveHeaderSize = 44;
inline constexpr uint32_t SoundSampleRate = 22050;
inline constexpr uint32_t SoundByteRate = 44100;

struct TWaveHeader {
  char RiffTag[4] = {'R', 'I', 'F', 'F'};
  uint32_t RiffSize = 36;
  char WaveTag[4] = {'W', 'A', 'V', 'E'};
  char FmtTag[4] = {'f', 'm', 't', ' '};
  uint32_t FmtSize = 16;
  uint16_t FormatTag = 1;
  uint16_t Channels = 1;
  uint32_t SampleRate = SoundSampleRate;
  uint32_t ByteRate = SoundByteRate;
  uint16_t BlockAlign = 2;
  uint16_t BitsPerSample = 16;
  char DataTag[4] = {'d', 'a', 't', 'a'};
  uint32_t DataSize = 0;

  // The header of a record of `length` bytes (name field included).
  static TWaveHeader ForRecordLength(int32_t length);
  // Decodes the first 44 bytes; bytes beyond `size` read as zero.
  static TWaveHeader FromBytes(const uint8_t* bytes, int32_t size);
  void ToBytes(uint8_t* bytes) const;
};

// Replaces WaveBuffer's content with the slot's wave image, the bytes the
// editor's Export WAV writes, and returns the entry it read; with `name`,
// also the record's name field, from the same one read of the record. Fails
// with "Stream read error" when the samples are not all inside the data.
TIndexEntry BuildWaveImage(const TRecordSource& archive, int id, TByteImage& waveBuffer,
                           TSoundNameField* name = nullptr);

// A canonical WAVE image of 16-bit mono samples at 22050 Hz, built from
// samples appended block by block.
class TWaveWriter {
 public:
  TWaveWriter();
  // "Out of memory" when the image would pass TByteImage::MaxSize.
  void Append(const int16_t* samples, size_t count);
  // The same for samples already as they are stored (16-bit little-endian).
  void AppendBytes(const uint8_t* bytes, size_t n);
  int64_t SampleBytes() const { return int64_t{image_.Size()} - WaveHeaderSize; }
  // The image with its header written, Position at its start.
  TByteImage Finish();

 private:
  TByteImage image_;
};

// Whether the wave image of an entry can be built from a data file of
// dataSize bytes: a record of exactly 40 bytes needs no samples; any other
// must be at least a name field long and lie whole inside the data. A
// record shorter than its name field has a data size that wrapped around.
bool CanBuildWaveImage(const TIndexEntry& entry, int64_t dataSize);

// The duration in seconds, to the millisecond, with trailing zeros dropped:
// "0", "0.011", "1.5". The separator is the caller's (the user's locale).
std::string WaveDurationText(const TWaveHeader& header, std::string_view decimalSeparator);
// The same with the separator of the C library's current locale.
std::string WaveDurationText(const TWaveHeader& header);
