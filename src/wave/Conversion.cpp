#include "wave/Conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "wave/AudioLibraries.h"
#include "wave/ImportCheck.h"
#include "wave/WaveImage.h"

namespace {

// No sound has a rate outside these: a header that claims one is damaged
// (a rate field that reads 1 Hz would make a few bytes into minutes of
// samples).
constexpr int LowestRate = 1000;
constexpr int HighestRate = 1000000;
constexpr sf_count_t BlockFrames = 4096;

[[noreturn]] void ThrowCannotConvert(const std::string& path, const std::string& reason) {
  throw EArchiveError(CannotText("convert file", path, reason));
}

[[noreturn]] void ThrowTooLong(const std::string& path, int64_t sampleBytes, int64_t limit) {
  ThrowCannotConvert(path, "At 22050 Hz the sound would take " + std::to_string(sampleBytes) +
                               " bytes, more than the limit of " + std::to_string(limit) + " bytes" +
                               (limit == ConvertedSampleBytesLimit ? " (2 GiB)" : ""));
}

[[noreturn]] void ThrowCutShort(const std::string& path) {
  ThrowCannotConvert(path, "The file is cut short or damaged");
}

// libsndfile reads the file from memory through these calls: the file is
// loaded like every other file of the editor, so a FIFO, a folder or a locked
// file is refused the same way instead of blocking the decoder. The reads
// take bytes at the decoder's own position; the image is never changed.
struct TImageReader {
  const TByteImage& Image;
  int64_t Position = 0;
};

sf_count_t ReaderLength(void* reader) { return static_cast<TImageReader*>(reader)->Image.Size(); }

sf_count_t ReaderSeek(sf_count_t offset, int whence, void* data) {
  auto* reader = static_cast<TImageReader*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->Position : reader->Image.Size();
  if (offset < -base || offset > INT32_MAX - base) return -1;
  reader->Position = base + offset;
  return reader->Position;
}

sf_count_t ReaderRead(void* buffer, sf_count_t count, void* data) {
  auto* reader = static_cast<TImageReader*>(data);
  const int32_t got = reader->Image.ReadAt(reader->Position, buffer, static_cast<int32_t>(std::min<sf_count_t>(count, INT32_MAX)));
  reader->Position += got;
  return got;
}

sf_count_t ReaderWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ReaderTell(void* reader) { return static_cast<TImageReader*>(reader)->Position; }

// The file as libsndfile opens it from its image; Get() is null when
// libsndfile cannot read it (sf_strerror(nullptr) says why).
class TSoundReader {
 public:
  explicit TSoundReader(const TByteImage& file) : reader_{file} {}
  SNDFILE* Get() const { return sound_.get(); }
  const SF_INFO& Info() const { return info_; }

 private:
  const TAudioLibraries& audio_ = AudioLibraries();
  TImageReader reader_;
  SF_VIRTUAL_IO io_{ReaderLength, ReaderSeek, ReaderRead, ReaderWrite, ReaderTell};
  SF_INFO info_{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound_{audio_.sf_open_virtual(&io_, SFM_READ, &info_, &reader_),
                                                     audio_.sf_close};
};

// libsndfile's name of a major format or a subtype: "FLAC (Free Lossless
// Audio Codec)", "Signed 24 bit PCM".
std::string FormatName(int format) {
  SF_FORMAT_INFO about{format, nullptr, nullptr};
  if (AudioLibraries().sf_command(nullptr, SFC_GET_FORMAT_INFO, &about, sizeof about) != 0 || about.name == nullptr) {
    return "an unknown form";
  }
  return about.name;
}

// The samples at 22050 Hz that `frames` frames at `rate` Hz become, rounded
// up, in 64 bits without overflow (frames below 2^63, rate at least 1000 Hz).
int64_t OutputSamples(int64_t frames, int rate) {
  const int64_t whole = frames / rate, rest = frames % rate;
  if (whole > INT64_MAX / 2 / SoundSampleRate) return INT64_MAX / 2;
  return whole * SoundSampleRate + (rest * SoundSampleRate + rate - 1) / rate;
}

// The canonical WAVE image being built, refused as soon as its samples
// would pass the limit.
class TLimitedWaveWriter {
 public:
  TLimitedWaveWriter(const std::string& path, int64_t limit) : path_(path), limit_(limit) {}
  void Append(const int16_t* samples, size_t count) {
    const int64_t sampleBytes = wave_.SampleBytes() + 2 * static_cast<int64_t>(count);
    if (sampleBytes > limit_) ThrowTooLong(path_, sampleBytes, limit_);
    wave_.Append(samples, count);
  }
  int64_t SampleBytes() const { return wave_.SampleBytes(); }
  TByteImage Finish() { return wave_.Finish(); }

 private:
  std::string path_;
  int64_t limit_;
  TWaveWriter wave_;
};

// Resamples to 22050 Hz and makes the samples 16-bit as they stream through;
// libsoxr adds TPDF dither when its output is 16-bit integers, and clips what
// lies beyond full scale.
class TResampler {
 public:
  TResampler(const std::string& path, int rate, TLimitedWaveWriter& out) : path_(path), out_(out) {
    const soxr_io_spec_t io = audio_.soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = audio_.soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = audio_.soxr_create(rate, SoundSampleRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) ThrowCannotConvert(path_, error);
  }
  ~TResampler() { audio_.soxr_delete(soxr_); }
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  // Takes the mono samples; with none (nullptr), the end of the input.
  void Feed(const float* in, size_t count) {
    size_t used = 0, made = 0;
    do {
      soxr_error_t error = audio_.soxr_process(soxr_, in, count, &used, block_.data(), block_.size(), &made);
      if (error != nullptr) ThrowCannotConvert(path_, error);
      out_.Append(block_.data(), made);
      if (in != nullptr) {
        in += used;
        count -= used;
      }
    } while ((in != nullptr && count > 0) || made == block_.size());
  }

 private:
  const TAudioLibraries& audio_ = AudioLibraries();
  std::string path_;
  TLimitedWaveWriter& out_;
  soxr_t soxr_ = nullptr;
  std::vector<int16_t> block_ = std::vector<int16_t>(16384);
};

}  // namespace

TByteImage ConvertSoundImage(const TByteImage& file, const std::string& path, int64_t limit) {
  const TAudioLibraries& audio = AudioLibraries();
  const TSoundReader sound(file);
  if (sound.Get() == nullptr) ThrowCannotConvert(path, audio.sf_strerror(nullptr));
  const SF_INFO& info = sound.Info();
  if (info.channels < 1 || info.frames <= 0) ThrowCannotConvert(path, "The file holds no sound");
  if (info.samplerate < LowestRate || info.samplerate > HighestRate) {
    ThrowCannotConvert(path, "Its sample rate of " + std::to_string(info.samplerate) +
                                 " Hz lies outside 1000 Hz to 1 MHz: it is no sound");
  }
  // The length is known before anything is decoded or allocated, unless the
  // decoder cannot tell it (an Ogg file whose last page is missing, say); the
  // limit is then watched while decoding.
  const bool lengthKnown = info.frames != SF_COUNT_MAX;
  if (const int64_t sampleBytes = 2 * OutputSamples(info.frames, info.samplerate); lengthKnown && sampleBytes > limit) {
    ThrowTooLong(path, sampleBytes, limit);
  }
  // The decoder takes a WAVE's data chunk as long as the file lets it be;
  // one that runs past the end is a cut file, as the plain import says too.
  if (const TRiffChunk data = FindRiffChunk(file, "data"); data.Start >= 0 && data.Start + data.Size > file.Size()) {
    ThrowCutShort(path);
  }

  // Decoded block by block, each frame the mean of its channels.
  TLimitedWaveWriter wave(path, limit);
  TResampler resampler(path, info.samplerate, wave);
  const auto channels = static_cast<size_t>(info.channels);
  std::vector<float> block(static_cast<size_t>(BlockFrames) * channels), mono(static_cast<size_t>(BlockFrames));
  sf_count_t decoded = 0;
  for (sf_count_t frames; (frames = audio.sf_readf_float(sound.Get(), block.data(), BlockFrames)) > 0;) {
    decoded += frames;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f) * channels + c];
      mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
    }
    resampler.Feed(mono.data(), static_cast<size_t>(frames));
  }
  if (audio.sf_error(sound.Get()) != SF_ERR_NO_ERROR) ThrowCannotConvert(path, audio.sf_strerror(sound.Get()));
  if (decoded == 0 || (lengthKnown && decoded < info.frames)) ThrowCutShort(path);
  resampler.Feed(nullptr, 0);
  // A few frames at a high rate can be shorter than one sample at 22050 Hz:
  // they would be stored as a sound with no samples.
  if (wave.SampleBytes() == 0) {
    ThrowCannotConvert(path, "The file holds no sound: it is shorter than one sample at 22050 Hz");
  }
  return wave.Finish();
}

bool IsStoredForm(const TByteImage& file) {
  const TWaveCheck check = CheckImportWave(file, TPcmHeaders::PlainOrExtensible);
  return check.Result == TWaveCheckResult::wcAccepted && check.DataSize > 0 &&
         int64_t{check.DataStart} + FindRiffChunk(file, "data").Size <= file.Size();
}

void ConvertLoadedFile(TByteImage& sound, const std::string& path) {
  // Resampling and dither would move the samples of a file already in the
  // stored form for nothing: it passes through bit for bit.
  if (!IsStoredForm(sound)) sound = ConvertSoundImage(sound, path);
}

std::string DescribeSoundFile(const TByteImage& file) {
  try {
    const TSoundReader sound(file);
    if (sound.Get() == nullptr) return {};
    const SF_INFO& info = sound.Info();
    return FormatName(info.format & SF_FORMAT_TYPEMASK) + ", " + FormatName(info.format & SF_FORMAT_SUBMASK) + ", " +
           std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") + " at " +
           std::to_string(info.samplerate) + " Hz";
  } catch (const EArchiveError&) {
    return {};  // the audio libraries cannot be loaded
  }
}
