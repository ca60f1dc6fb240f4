#include "ArchiveIo.h"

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

void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave) {
  TImportResult result;
  try {
    result = ImportWave(archive, id, name, wave);
  } catch (const EArchiveError& error) {
    throw EArchiveError(std::string("Importing error: ") + error.what());
  }
  if (result.Check != TWaveCheckResult::wcAccepted) throw EArchiveError(WaveCheckMessage(result.Check));
}
