#pragma once
// The one import of a WAVE image in the stored form into a slot: the check,
// the append of its samples, and "Importing error" when the append fails.
// The window's Import WAV, soundmul's import, import-all and demo, and any
// file converted first (wave/Conversion.h) are imported through here.
#include <string>

#include "archive/ArchivePair.h"
#include "archive/SoundArchive.h"
#include "wave/ImportCheck.h"

struct TImportResult {
  TWaveCheckResult Check = TWaveCheckResult::wcWrongWaveFile;
  TSoundNameField Stored{};  // the name field stored, when accepted
};

// Checks the image (CheckImportWave with `headers`) and, when it is accepted,
// appends its samples (whole samples only) to the slot under the name.
// Returns the check's result and, when accepted, the name field stored; a
// refused image changes nothing. An append that fails throws "Importing
// error: REASON" and leaves the archive unchanged.
TImportResult ImportWave(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave,
                         TPcmHeaders headers);

// The append alone, into a pair's streamed save (import-all), of an image
// whose check `accepted` the caller has made: "Importing error: REASON", with
// nothing appended, when its samples run past its end or the data file
// would pass its limit; EDataFileWriteError as it is.
void AppendImportedWave(TAppendedSave& save, int id, const TSoundNameField& name, const TByteImage& wave,
                        const TWaveCheck& accepted);
