#pragma once
// The steps that several commands share: reading a sound file to import, and
// taking a WAVE image into a slot by the one import rule.
#include <cstdint>
#include <string>

#include "archive/ArchivePair.h"
#include "archive/SoundArchive.h"
#include "wave/ImportCheck.h"

// The file an import takes, into wave (whose memory is reused when large
// enough): read whole as it is, or with convert brought to 16-bit mono PCM
// WAVE at 22050 Hz first (ConvertLoadedFile). A file that is one of the pair
// `own` that the caller has open and locked (a link to it, say) is read
// through that open file: opened anew, it would wait for the caller's own
// lock. Returns where its samples stand. A file in another form is refused
// before anything changes: "Cannot import file "PATH". It is FLAC (Free
// Lossless Audio Codec), ... at 48000 Hz, not 16-bit mono PCM WAVE at 22050
// Hz: --convert stores it".
TWaveCheck LoadImportFile(const std::string& path, bool convert, TByteImage& wave, const TArchivePair* own = nullptr);

// Imports the image by the one import (ImportWave, wave/WaveImport.h), which
// soundmul gives an extensible header of PCM as well as a plain one. Fails
// with "Importing error: ..." when the append fails; the archive is then
// unchanged.
void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave);

// The report of an import: "ID 4: imported "name", 200 sample bytes", or of
// a dry run's: "ID 4: would import ...".
std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes, bool dryRun = false);
std::string ImportedText(TSoundArchive& archive, int id);
