#pragma once
// The steps that several commands share: loading the pair, reading only
// parts of it, and taking a WAVE image into a slot by the one import rule.
#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "archive/FileIo.h"
#include "archive/SoundArchive.h"

// Loads both files whole; fails with the loader's error.
void LoadArchive(TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath);

// Writes the edited pair back over the files it was loaded from (the first
// two arguments): both files are replaced or neither.
void SaveInPlace(TSoundArchive& archive, const TArguments& arguments);

// The pair opened for the commands that read only what they need: the index
// entries, and of the data file its size and the bytes asked for, read at
// their offsets. Both files stay open (and share-locked) while it lives, so
// everything read comes from the same two files.
class TArchiveReader {
 public:
  TArchiveReader(const std::string& indexPath, const std::string& dataPath);  // "Cannot open file ..."

  int64_t IndexSize() const { return indexFile_.Size(); }
  int64_t DataSize() const { return dataFile_.Size(); }
  int64_t EntryCount() const { return IndexSize() / IndexEntrySize; }

  // As TSoundArchive's: missing entries read as (0, 0, 0), and name bytes
  // beyond the end of the data as zero.
  TIndexEntry ReadEntry(int id) { return entries_.ReadEntry(id); }
  TSoundNameField ReadSoundNameField(const TIndexEntry& entry) const;
  std::u16string ReadSoundName(const TIndexEntry& entry) const { return DecodeSoundName(ReadSoundNameField(entry)); }
  std::u16string SlotName(int id);

  // Up to n bytes of the data file from offset on; fewer only at its end.
  size_t ReadData(void* buffer, size_t n, int64_t offset) const { return dataFile_.ReadAt(buffer, n, offset); }

  // Replaces the image's bytes with the slot's wave image, the same bytes as
  // the editor's Export WAV writes: "Stream read error" when its samples are
  // not all inside the data file.
  void ReadWaveImage(int id, std::vector<uint8_t>& image);

 private:
  TFileForLoading indexFile_;
  TFileForLoading dataFile_;
  TSoundArchive entries_;  // only the index image: the first 4096 entries
};

// A canonical WAVE image (44-byte header, then the samples) of 16-bit mono
// samples at 22050 Hz.
TByteImage MakeWaveImage(const std::vector<int16_t>& samples);

// The file an import takes: read whole as it is, or with convert brought to
// 16-bit mono PCM WAVE at 22050 Hz first (ConvertSoundFile).
TByteImage LoadImportFile(const std::string& path, bool convert);

// Checks the image as the editor's import does and appends it to the slot.
// Fails with the check's message, or with "Importing error: ..." when the
// append fails; the archive is then unchanged.
void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave);

// The report of an import: "ID 4: imported "name", 200 sample bytes".
std::string ImportedText(TSoundArchive& archive, int id);
