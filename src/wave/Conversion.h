#pragma once
// Bringing any sound file that libsndfile reads (WAVE, FLAC, Ogg, ...) into
// the archive's one form, 16-bit mono PCM at 22050 Hz, block by block as it
// is read: the memory it takes does not grow with the file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ByteImage.h"
#include "wave/SoundBytes.h"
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

// The sample bytes of a conversion (16-bit little-endian), a block at a time.
using TSampleSink = std::function<void(const uint8_t* bytes, size_t n)>;

class TSoundReader;

// A sound file opened for conversion and checked before anything is decoded.
//
// The samples are decoded, their channels mixed down to one, resampled to
// 22050 Hz (libsoxr, high quality, in floating point) and made 16-bit with
// triangular (TPDF) dither of one step each way, clipped at full scale. The
// dither comes from a small generator that starts from the same seed for
// every conversion, so one file always converts to the same samples, in the
// window and in soundmul alike (on one machine: libsoxr picks its code for
// the processor): importing an unchanged file again stores the same record.
class TSoundConversion {
 public:
  // Fails, with a message naming the file ("Cannot convert file ..."), when
  // libsndfile cannot read it, when it holds no sound, when its sample rate
  // lies outside 1000 Hz to 1 MHz, when its output would pass `limit` sample
  // bytes (worked out from its length), and when a WAVE's "data" chunk runs
  // past its end.
  TSoundConversion(const TSoundBytes& file, const std::string& path, int64_t limit = ConvertedSampleBytesLimit);
  // The file's bytes are read until the conversion ends: not from a
  // temporary (an image passed as it is).
  TSoundConversion(TSoundBytes&& file, const std::string& path, int64_t limit = ConvertedSampleBytesLimit) = delete;
  ~TSoundConversion();
  TSoundConversion(const TSoundConversion&) = delete;
  TSoundConversion& operator=(const TSoundConversion&) = delete;

  // The sample bytes it makes, when the file's length is known before it is
  // decoded (an Ogg file whose last page is missing has none); else -1.
  int64_t SampleBytes() const;

  // Converts the file, once, giving its sample bytes to the sink as they are
  // made, and reporting as TImportProgress says (the bytes done are how far
  // the decoder has read). Fails as above when the file turns out cut short
  // or damaged, holds no sound (not one sample at 22050 Hz), or its output
  // passes the limit while it is decoded; with EImportStopped when stopped.
  void Run(const TSampleSink& sink, const TImportProgress& progress = {});

 private:
  const TSoundBytes& file_;
  std::string path_;
  int64_t limit_;
  std::unique_ptr<TSoundReader> sound_;
};

// The conversion of the file as a canonical WAVE image (header and samples).
TByteImage ConvertSoundImage(const TSoundBytes& file, const std::string& path,
                             int64_t limit = ConvertedSampleBytesLimit);

// Whether the file is already what the conversion makes: a 16-bit mono PCM
// WAVE at 22050 Hz, under a plain or an extensible header, whose "data" chunk
// holds at least one sample and lies whole inside the file. An import passes
// it through bit for bit: resampling and dither would move its samples for
// nothing.
bool IsStoredForm(const TSoundBytes& file);

// What the file is, as libsndfile reads it: its format, its samples' form,
// its channels and its rate ("FLAC (Free Lossless Audio Codec), Signed 24 bit
// PCM, 2 channels at 48000 Hz"). Empty when libsndfile cannot read it.
std::string DescribeSoundFile(const TSoundBytes& file);
