#pragma once
// Bringing any sound file that libsndfile reads (WAVE, FLAC, Ogg, ...) into
// the archive's one form: 16-bit mono PCM at 22050 Hz.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/ByteImage.h"
#include "wave/WaveImage.h"

// The extensions (lower case, without the dot) of the sound files that the
// conversion reads: libsndfile's forms under the names they go by.
// import-all --convert takes the files that end in them, and soundmul --help
// lists them for its completion.
inline constexpr std::string_view SoundFileExtensions[] = {
    "wav", "wave", "flac", "ogg", "oga", "opus", "mp3", "mp2", "aif", "aiff", "aifc", "au", "snd", "caf", "w64",
    "rf64", "voc", "iff", "svx", "8svx", "paf", "sd2", "sf", "ircam", "sph", "nist", "avr", "htk", "mat", "mpc",
    "pvf", "sds", "wve", "xi"};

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
// WAVE at 22050 Hz, under a plain or an extensible header, whose "data" chunk
// holds at least one sample and lies whole inside the file.
bool IsStoredForm(const TByteImage& file);

// Replaces the loaded file's bytes with their conversion as above; a file in
// the stored form is left as it is, bit for bit.
void ConvertLoadedFile(TByteImage& sound, const std::string& path);

// What the file is, as libsndfile reads it: its format, its samples' form,
// its channels and its rate ("FLAC (Free Lossless Audio Codec), Signed 24 bit
// PCM, 2 channels at 48000 Hz"). Empty when libsndfile cannot read it.
std::string DescribeSoundFile(const TByteImage& file);
