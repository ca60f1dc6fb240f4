#pragma once
// The steps that several commands share: loading the pair, reading only
// parts of it, and taking a WAVE image into a slot by the one import rule.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveLock.h"
#include "archive/SoundArchive.h"

// Loads both files whole under shared locks on the pair, which it lets go
// of before it returns; fails with the loader's error.
void LoadArchive(TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                 const TLockWait& wait = LockWait());
// Loads both files of a pair that the caller has locked.
void LoadArchive(TSoundArchive& archive, TLockedPair& files);

// The name field at the entry's Offset in the open data file; bytes beyond
// its end read as zero, as TSoundArchive's do.
TSoundNameField ReadSoundNameField(const TFileForLoading& data, const TIndexEntry& entry);

// The pair opened for the commands that read only what they need: the index
// entries, and of the data file its size and the bytes asked for, read at
// their offsets. Both files stay open and share-locked as one pair
// (TLockedPair) while it lives, so everything read comes from the same pair.
class TArchiveReader {
 public:
  // "Cannot open file ..."
  TArchiveReader(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait = LockWait());

  // Whether opening the pair completed a save that a dead process committed.
  bool CompletedInterruptedSave() const { return files_.CompletedInterruptedSave(); }
  int64_t IndexSize() const { return files_.Index().Size(); }
  int64_t DataSize() const { return files_.Data().Size(); }
  int64_t EntryCount() const { return IndexSize() / IndexEntrySize; }

  // As TSoundArchive's: missing entries read as (0, 0, 0), and name bytes
  // beyond the end of the data as zero.
  TIndexEntry ReadEntry(int id) { return entries_.ReadEntry(id); }
  TSoundNameField ReadSoundNameField(const TIndexEntry& entry) const;
  std::u16string ReadSoundName(const TIndexEntry& entry) const { return DecodeSoundName(ReadSoundNameField(entry)); }
  std::u16string SlotName(int id);

  // Up to n bytes of the data file from offset on; fewer only at its end.
  size_t ReadData(void* buffer, size_t n, int64_t offset) const { return files_.Data().ReadAt(offset, buffer, n); }

  // Replaces the image's bytes with the slot's wave image, the same bytes as
  // the editor's Export WAV writes, and returns the slot's name field, both
  // from one read of the record: "Stream read error" when its samples are
  // not all inside the data file.
  TSoundNameField ReadWaveImage(int id, std::vector<uint8_t>& image);

 private:
  TLockedPair files_;
  TSoundArchive entries_;  // only the index image: the first 4096 entries
};

// A canonical WAVE image (44-byte header, then the samples) of 16-bit mono
// samples at 22050 Hz.
TByteImage MakeWaveImage(const std::vector<int16_t>& samples);

// The file an import takes, into wave (whose memory is reused when large
// enough): read whole as it is, or with convert brought to 16-bit mono PCM
// WAVE at 22050 Hz first (ConvertSoundFile).
void LoadImportFile(const std::string& path, bool convert, TByteImage& wave);

// Imports the image by the editor's import rule (ImportWave). Fails with the
// check's message, or with "Importing error: ..." when the append fails; the
// archive is then unchanged.
void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave);

// The report of an import: "ID 4: imported "name", 200 sample bytes".
std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes);
std::string ImportedText(TSoundArchive& archive, int id);
