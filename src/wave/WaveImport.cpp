#include "wave/WaveImport.h"

namespace {

// Runs an append; its failure becomes "Importing error: REASON", but for a
// failed write of a new data file, which ends the whole edit.
template <typename TAppend>
auto Importing(TAppend append) {
  try {
    return append();
  } catch (const EDataFileWriteError&) {
    throw;
  } catch (const EArchiveError& error) {
    throw ImportingError(error.what());
  }
}

}  // namespace

TImportResult ImportWave(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave,
                         TPcmHeaders headers) {
  const TWaveCheck check = CheckImportWave(wave, headers);
  TImportResult result{check.Result};
  if (check.Result == TWaveCheckResult::wcAccepted) {
    result.Stored = Importing([&] { return archive.AppendSound(id, name, wave, check.DataSize, check.DataStart); });
  }
  return result;
}

void AppendImportedWave(TAppendedSave& save, int id, const TSoundNameField& name, const TByteImage& wave,
                        const TWaveCheck& accepted) {
  Importing([&] { save.Append(id, name, wave, accepted.DataSize, accepted.DataStart); });
}
