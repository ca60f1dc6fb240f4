#include "ArchiveIo.h"

#include <algorithm>

#include "Conversion.h"
#include "Text.h"
#include "archive/ArchiveSave.h"
#include "archive/LittleEndian.h"
#include "wave/ImportCheck.h"
#include "wave/WaveImage.h"

void LoadArchive(TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                 const TLockWait& wait) {
  TLockedPair files(indexPath, dataPath, TLockKind::Shared, wait);
  LoadArchive(archive, files);
}

void LoadArchive(TSoundArchive& archive, TLockedPair& files) {
  archive.IndexImage.LoadWholeFile(files.Index());
  archive.DataImage.LoadWholeFile(files.Data());
}

TArchiveReader::TArchiveReader(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait)
    : files_(indexPath, dataPath, TLockKind::Shared, wait) {
  // Entries past the 4096th are never read, however long the index file is.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(IndexSize(), SoundSlotCount * IndexEntrySize)));
  if (files_.Index().ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) throw EArchiveError(StreamReadErrorText);
  entries_.IndexImage.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TSoundNameField ReadSoundNameField(const TFileForLoading& data, const TIndexEntry& entry) {
  TSoundNameField field{};
  if (entry.Offset >= 0) data.ReadAt(entry.Offset, field.data(), field.size());
  return field;
}

TSoundNameField TArchiveReader::ReadSoundNameField(const TIndexEntry& entry) const {
  return ::ReadSoundNameField(files_.Data(), entry);
}

std::u16string TArchiveReader::SlotName(int id) {
  TIndexEntry entry = ReadEntry(id);
  return IsEmptyEntry(entry) ? std::u16string(NoSoundName) : ReadSoundName(entry);
}

TSoundNameField TArchiveReader::ReadWaveImage(int id, std::vector<uint8_t>& image) {
  const TIndexEntry entry = ReadEntry(id);
  const TWaveHeader header = TWaveHeader::ForRecordLength(entry.Length);
  if (!CanBuildWaveImage(entry, DataSize())) throw EArchiveError(StreamReadErrorText);
  image.resize(WaveHeaderSize);
  if (header.DataSize == 0) {
    header.ToBytes(image.data());
    return ReadSoundNameField(entry);
  }
  // The whole record (name, then samples) is read so that its samples land
  // right after the 44-byte header: the name takes the header's last 40
  // bytes until the header is written over it.
  constexpr size_t RecordStart = WaveHeaderSize - SoundNameSize;
  image.resize(RecordStart + size_t{header.DataSize} + SoundNameSize);
  if (ReadData(image.data() + RecordStart, static_cast<size_t>(entry.Length), entry.Offset) !=
      static_cast<size_t>(entry.Length)) {
    throw EArchiveError(StreamReadErrorText);  // the file shrank while it was read
  }
  TSoundNameField name;
  std::copy_n(image.data() + RecordStart, SoundNameSize, name.begin());
  header.ToBytes(image.data());
  return name;
}

TByteImage MakeWaveImage(const std::vector<int16_t>& samples) {
  const uint64_t dataSize = uint64_t{samples.size()} * 2;
  if (dataSize + WaveHeaderSize > static_cast<uint64_t>(TByteImage::MaxSize)) {
    throw EArchiveError("The sound is too long for the archive");
  }
  std::vector<uint8_t> bytes(WaveHeaderSize + dataSize);
  TWaveHeader::ForRecordLength(static_cast<int32_t>(dataSize + SoundNameSize)).ToBytes(bytes.data());
  for (size_t i = 0; i < samples.size(); ++i) {
    le::WriteU16(bytes.data() + WaveHeaderSize + 2 * i, static_cast<uint16_t>(samples[i]));
  }
  TByteImage image;
  image.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  return image;
}

void LoadImportFile(const std::string& path, bool convert, TByteImage& wave, const TLockedPair* own) {
  if (own != nullptr && AreSameFile(path, own->Index().Path())) {
    wave.LoadWholeFile(own->Index());
  } else if (own != nullptr && AreSameFile(path, own->Data().Path())) {
    wave.LoadWholeFile(own->Data());
  } else {
    wave.LoadWholeFile(path);
  }
  if (convert) ConvertLoadedFile(wave, path);
}

void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave) {
  TImportResult result;
  try {
    result = ImportWave(archive, id, name, wave);
  } catch (const EArchiveError& error) {
    throw EArchiveError(std::string("Importing error: ") + error.what());
  }
  if (result.Check != TWaveCheckResult::wcAccepted) throw EArchiveError(WaveCheckMessage(result.Check));
}

std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes) {
  return "ID " + std::to_string(id) + ": imported \"" + PrintableName(name) + "\", " + std::to_string(sampleBytes) +
         " sample bytes";
}

std::string ImportedText(TSoundArchive& archive, int id) {
  return ImportedText(id, archive.SlotName(id), archive.ReadEntry(id).Length - SoundNameSize);
}
