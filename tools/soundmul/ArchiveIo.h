#pragma once
// The steps that several commands share: loading the pair, and taking a
// WAVE image into a slot by the one import rule.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveLock.h"
#include "archive/SoundArchive.h"

// Loads both files whole under shared locks on the pair, which it lets go
// of before it returns; fails with the loader's error.
void LoadArchive(TSoundArchive& archive, const std::string& indexPath, const std::string& dataPath,
                 const TLockWait& wait = LockWait());
// Loads both files of a pair that the caller has locked.
void LoadArchive(TSoundArchive& archive, TLockedPair& files);

// A canonical WAVE image (44-byte header, then the samples) of 16-bit mono
// samples at 22050 Hz.
TByteImage MakeWaveImage(const std::vector<int16_t>& samples);

// Imports the image by the editor's import rule (ImportWave). Fails with the
// check's message, or with "Importing error: ..." when the append fails; the
// archive is then unchanged.
void ImportWaveImage(TSoundArchive& archive, int id, const std::u16string& name, TByteImage& wave);
