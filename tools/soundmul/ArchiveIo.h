#pragma once
// The steps that several commands share: loading the pair and taking a
// WAVE image into a slot by the one import rule.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveLock.h"
#include "archive/ArchiveReader.h"
#include "archive/SoundArchive.h"

// Loads both files whole under shared locks on the pair, which it lets go
// of before it returns; fails with the loader's error.
void LoadArchive(TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                 const TLockWait& wait = LockWait());
// Loads both files of a pair that the caller has locked.
void LoadArchive(TSoundArchive& archive, TLockedPair& files);


// The file an import takes, into wave (whose memory is reused when large
// enough): read whole as it is, or with convert brought to 16-bit mono PCM
// WAVE at 22050 Hz first (ConvertLoadedFile). A file that is one of the pair
// `own` that the caller has locked (a link to it, say) is read through that
// open file: opened anew, it would wait for the caller's own lock.
void LoadImportFile(const std::string& path, bool convert, TByteImage& wave, const TLockedPair* own = nullptr);

// Imports the image by the editor's import rule (ImportWave). Fails with the
// check's message, or with "Importing error: ..." when the append fails; the
// archive is then unchanged.
void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave);

// The report of an import: "ID 4: imported "name", 200 sample bytes".
std::string ImportedText(int id, const std::u16string& name, int64_t sampleBytes);
std::string ImportedText(TSoundArchive& archive, int id);
