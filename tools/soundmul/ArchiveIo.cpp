#include "ArchiveIo.h"

#include <filesystem>

#include "Text.h"
#include "wave/Conversion.h"
#include "wave/ImportCheck.h"
#include "wave/WaveImage.h"

void LoadImportFile(const std::string& path, bool convert, TByteImage& wave, const TArchivePair* own) {
  if (own == nullptr) {
    wave.LoadWholeFile(path);
  } else {
    // Told apart by the open file's identity, which costs no call of its own.
    TOpenFile file(path);
    if (!file.IsSameFile(own->IndexFile()) && !file.IsSameFile(own->DataFile())) file.Lock(TLockKind::Shared, {});
    wave.LoadWholeFile(file);
  }
  if (convert) ConvertLoadedFile(wave, path);
}

void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave) {
  TImportResult result;
  try {
    result = ImportWave(archive, id, name, wave);
  } catch (const EArchiveError& error) {
    throw ImportingError(error.what());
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
