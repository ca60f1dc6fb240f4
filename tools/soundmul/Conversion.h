#pragma once
// Bringing any sound file that libsndfile reads (WAVE, FLAC, Ogg, ...) into
// the archive's one form: 16-bit mono PCM at 22050 Hz.
#include <string>

#include "archive/ByteImage.h"

// Reads the file, mixes its channels down to one, resamples it to 22050 Hz
// (libsoxr, high quality) and converts it to 16 bits with triangular
// dither. Returns a canonical WAVE image; fails with a message naming the file.
TByteImage ConvertSoundFile(const std::string& path);
