#pragma once
// Small archives and WAVE files built byte by byte for the tests.
#include <cstdint>
#include <string>
#include <string_view>

#include "SoundmulRunner.h"
#include "archive/SoundArchive.h"

struct TFixtureArchive {
  TBytes Index;  // a full index, every slot the deleted marker to begin with
  TBytes Data;

  TFixtureArchive();
  // Appends a record (the name bytes, zero-padded to 40, then the samples)
  // and points the slot at it with Extra 0; returns the record's Offset.
  int32_t AddRecord(int id, std::string_view nameBytes, const TBytes& samples);
  void SetEntry(int id, TIndexEntry entry);
  void Write(const std::string& indexPath, const std::string& dataPath) const;
};

TIndexEntry EntryOf(const TBytes& index, int id);

// count bytes of a pattern with no zero byte, different for each seed.
TBytes SampleBytes(size_t count, uint8_t seed);

struct TWaveFormat {
  uint16_t FormatTag = 1;
  uint16_t Channels = 1;
  uint32_t SampleRate = 22050;
  uint16_t BitsPerSample = 16;
};

// A RIFF WAVE file: "fmt " chunk, then the extra chunks as given, then the
// "data" chunk, whose size field is dataSize when given.
TBytes WaveFileBytes(const TWaveFormat& format, const TBytes& samples, const TBytes& extraChunks = {},
                     int64_t dataSize = -1);
