/*
 * Supplies the import rule, turns away a sound file that was not accepted with an error saying
 * what it is, and words the line that reports an import.
 */
#include "ArchiveIo.h"

#include "Text.h"
#include "wave/Conversion.h"

TImportRule ImportRule(bool convert) { return {TPcmHeaders::PlainOrExtensible, convert}; }

void RefuseOtherForms(const TSoundImport& sound, const std::string& path) {
  // Anything but wcAccepted ends in the throw below, so a caller that gets control back holds an
  // accepted sound.
  if (sound.Check() == TWaveCheckResult::wcAccepted) return;
  // Why the file is not stored as it is: what it is, and what stores it.
  const std::string form = DescribeSoundFile(sound.Bytes());
  throw EArchiveError(CannotText(
      "import file", path,
      form.empty() ? "It is neither a 16-bit mono PCM WAVE file at 22050 Hz nor a sound file that --convert reads"
                   : "It is " + form + ", not 16-bit mono PCM WAVE at 22050 Hz: --convert stores it"));
}

std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes, bool dryRun) {
  return "ID " + std::to_string(id) + (dryRun ? ": would import \"" : ": imported \"") + PrintableName(name) + "\", " +
         std::to_string(sampleBytes) + " sample bytes";
}
