#include "Conversion.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ArchiveIo.h"
#include "archive/FileIo.h"
#include "wave/WaveImage.h"

namespace {

[[noreturn]] void ThrowCannotConvert(const std::string& path, const std::string& reason) {
  throw EArchiveError("Cannot convert file \"" + AbsolutePath(path) + "\". " + reason);
}

struct TMonoSound {
  std::vector<float> Samples;
  int SampleRate = 0;
};

// libsndfile reads the file from memory: the file is loaded like every other
// file of the editor, so a FIFO, a folder or a locked file is refused the
// same way instead of blocking the decoder.
sf_count_t ImageLength(void* image) { return static_cast<TByteImage*>(image)->Size(); }

sf_count_t ImageSeek(sf_count_t offset, int whence, void* image) {
  auto* bytes = static_cast<TByteImage*>(image);
  TSeekOrigin origin = whence == SEEK_SET   ? TSeekOrigin::FromStart
                       : whence == SEEK_CUR ? TSeekOrigin::FromCurrent
                                            : TSeekOrigin::FromEnd;
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  return bytes->Seek(static_cast<int32_t>(offset), origin);
}

sf_count_t ImageRead(void* buffer, sf_count_t count, void* image) {
  if (count > INT32_MAX) count = INT32_MAX;
  return static_cast<TByteImage*>(image)->Read(buffer, static_cast<int32_t>(count));
}

sf_count_t ImageWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ImageTell(void* image) { return static_cast<TByteImage*>(image)->Position(); }

// The file's frames, each the mean of its channels.
TMonoSound ReadMono(const std::string& path) {
  TByteImage image;
  image.LoadWholeFile(path);
  SF_VIRTUAL_IO io{ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open_virtual(&io, SFM_READ, &info, &image), sf_close);
  if (!file) ThrowCannotConvert(path, sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1) ThrowCannotConvert(path, "The file holds no sound");

  TMonoSound mono{{}, info.samplerate};
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<float> block(4096 * channels);
  for (;;) {
    sf_count_t frames = sf_readf_float(file.get(), block.data(), 4096);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f) * channels + c];
      mono.Samples.push_back(sum / static_cast<float>(channels));
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) ThrowCannotConvert(path, sf_strerror(file.get()));
  return mono;
}

// Resampled to 22050 Hz and made 16-bit; libsoxr adds TPDF dither when its
// output is 16-bit integers, and clips what lies beyond full scale.
std::vector<int16_t> ToSoundRate(const std::string& path, const TMonoSound& mono) {
  const double ratio = double{SoundSampleRate} / mono.SampleRate;
  const size_t expected = static_cast<size_t>(std::llround(static_cast<double>(mono.Samples.size()) * ratio));
  std::vector<int16_t> out(expected + 16);
  size_t produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = soxr_oneshot(mono.SampleRate, SoundSampleRate, 1, mono.Samples.data(), mono.Samples.size(),
                                    nullptr, out.data(), out.size(), &produced, &io, &quality, nullptr);
  if (error != nullptr) ThrowCannotConvert(path, error);
  out.resize(produced);
  return out;
}

}  // namespace

TByteImage ConvertSoundFile(const std::string& path) { return MakeWaveImage(ToSoundRate(path, ReadMono(path))); }
