#pragma once
// Bringing any sound file that libsndfile reads (WAVE, FLAC, Ogg, ...) into
// the archive's one form: 16-bit mono PCM at 22050 Hz.
#include <cstdint>
#include <string>

#include "archive/ByteImage.h"
#include "wave/WaveImage.h"

// The most sample bytes one converted sound may hold: its WAVE image, header
// and samples, must fit a byte image (2 GiB).
inline constexpr int64_t ConvertedSampleBytesLimit = (int64_t{TByteImage::MaxSize} - WaveHeaderSize) & ~int64_t{1};

// Decodes the file's bytes, mixes its channels down to one, resamples it to
// 22050 Hz (libsoxr, high quality) and converts it to 16 bits with
// triangular dither, block by block. Returns a canonical WAVE image. Fails,
// with a message naming the file, when the output would pass `limit` sample
// bytes (worked out from the file's length before anything is decoded, and
// watched while decoding), when the sample rate lies outside 1000 Hz to
// 1 MHz, and when the file is cut short, damaged or holds no sound.
TByteImage ConvertSoundImage(const TByteImage& file, const std::string& path,
                             int64_t limit = ConvertedSampleBytesLimit);

// Whether the file is already what the conversion makes: a 16-bit mono PCM
// WAVE at 22050 Hz whose "data" chunk holds at least one sample and lies
// whole inside the file.
bool IsStoredForm(const TByteImage& file);

// Replaces the loaded file's bytes with their conversion as above; a file in
// the stored form is left as it is, bit for bit.
void ConvertLoadedFile(TByteImage& sound, const std::string& path);
