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

// Slots 0 to 5 with every damage that verify reports, each slot's own and
// records that share bytes, and 10 bytes of the data that no entry uses.
TFixtureArchive DamagedArchive();

// A test with an archive pair in its temporary folder; WriteArchive keeps the
// bytes written, so a test can tell that a failed command left them alone.
class TArchivePairTest : public TempDirTest {
 protected:
  std::string Index() const { return PathOf("soundidx.mul"); }
  std::string Data() const { return PathOf("sound.mul"); }
  void WriteArchive(const TFixtureArchive& archive) {
    archive.Write(Index(), Data());
    oldIndex_ = ReadFile(Index());
    oldData_ = ReadFile(Data());
  }
  void ExpectFilesAsTheyWere() const {
    EXPECT_EQ(ReadFile(Index()), oldIndex_);
    EXPECT_EQ(ReadFile(Data()), oldData_);
  }

  Bytes oldIndex_;
  Bytes oldData_;
};

// A WAVE file of the given format with the samples in its "data" chunk.
Bytes WaveFile(const Bytes& samples, uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 22050,
               uint16_t bits = 16);
