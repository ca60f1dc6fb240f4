#pragma once
// Small archives built record by record for the tests.
#include <cstdint>
#include <string>

#include "SoundmulRunner.h"

struct TFixtureArchive {
  Bytes Index = IndexBytes({});  // a full index, every slot the deleted marker to begin with
  Bytes Data;

  // Appends a record (the name bytes, zero-padded to 40, then the samples)
  // and points the slot at it with Extra 0; returns the record's Offset.
  int32_t AddRecord(int id, const std::string& nameBytes, const Bytes& samples);
  void SetEntry(int id, TIndexEntry entry);
  void Write(const std::string& indexPath, const std::string& dataPath) const;
};

TIndexEntry EntryOf(const Bytes& index, int id);

// A WAVE file of the given format with the samples in its "data" chunk.
Bytes WaveFile(const Bytes& samples, uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 22050,
               uint16_t bits = 16);
