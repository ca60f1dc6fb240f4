#pragma once
// The steps that several commands share: the rule by which soundmul takes
// sound files, the refusal of a file in another form, and the report of an
// import.
#include <cstdint>
#include <string>

#include "archive/SoundArchive.h"
#include "wave/WaveImport.h"

// soundmul stores as they are the files whose header is PCM of either kind
// (plain or extensible), and with --convert converts every other file.
TImportRule ImportRule(bool convert);

// Refuses a file that the rule does not take, before anything changes:
// "Cannot import file "PATH". It is FLAC (Free Lossless Audio Codec), ... at
// 48000 Hz, not 16-bit mono PCM WAVE at 22050 Hz: --convert stores it".
void RefuseOtherForms(const TSoundImport& sound, const std::string& path);

// The report of an import: "ID 4: imported "name", 200 sample bytes", or of
// a dry run's: "ID 4: would import ...".
std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes, bool dryRun = false);
