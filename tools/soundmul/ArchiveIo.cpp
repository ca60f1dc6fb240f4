#include "ArchiveIo.h"

#include <filesystem>

#include "Text.h"
#include "wave/Conversion.h"
#include "wave/WaveImport.h"
#include "wave/WaveImage.h"

namespace {

// soundmul stores as they are the files whose header is PCM of either kind.
constexpr TPcmHeaders StoredHeaders = TPcmHeaders::PlainOrExtensible;

// Why a file is not stored as it is: what it is, and what stores it.
std::string OtherFormRefusal(const TByteImage& wave) {
  const std::string form = DescribeSoundFile(wave);
  if (form.empty()) return "It is neither a 16-bit mono PCM WAVE file at 22050 Hz nor a sound file that --convert reads";
  return "It is " + form + ", not 16-bit mono PCM WAVE at 22050 Hz: --convert stores it";
}

}  // namespace

TWaveCheck LoadImportFile(const std::string& path, bool convert, TByteImage& wave, const TArchivePair* own) {
  if (own == nullptr) {
    wave.LoadWholeFile(path);
  } else {
    // Told apart by the open file's identity, which costs no call of its own.
    TOpenFile file(path);
    if (!file.IsSameFile(own->IndexFile()) && !file.IsSameFile(own->DataFile())) file.Lock(TLockKind::Shared, {});
    wave.LoadWholeFile(file);
  }
  if (convert) ConvertLoadedFile(wave, path);
  const TWaveCheck check = CheckImportWave(wave, StoredHeaders);
  if (check.Result != TWaveCheckResult::wcAccepted) {
    throw EArchiveError(CannotText("import file", path, OtherFormRefusal(wave)));
  }
  return check;
}

void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave) {
  const TImportResult result = ImportWave(archive, id, name, wave, StoredHeaders);
  if (result.Check != TWaveCheckResult::wcAccepted) throw EArchiveError(WaveCheckMessage(result.Check));
}

std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes, bool dryRun) {
  return "ID " + std::to_string(id) + (dryRun ? ": would import \"" : ": imported \"") + PrintableName(name) + "\", " +
         std::to_string(sampleBytes) + " sample bytes";
}

std::string ImportedText(TSoundArchive& archive, int id) {
  return ImportedText(id, archive.SlotName(id), archive.ReadEntry(id).Length - SoundNameSize);
}
