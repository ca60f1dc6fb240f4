#include "wave/Conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "archive/LittleEndian.h"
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

// libsndfile reads the file through these calls, from the file open on
// disk or from an image: the file is opened like every other file of the
// editor, so a FIFO, a folder or a locked file is refused the same way
// instead of blocking the decoder. The reads take bytes at the decoder's own
// position. A read that fails cannot throw through libsndfile, which is C:
// it reads as the end of the file, and the failure is thrown once libsndfile
// has returned.
struct TFileReader {
  const TSoundBytes& Bytes;
  int64_t Position = 0;
  std::exception_ptr Failure;
};

sf_count_t ReaderLength(void* reader) { return static_cast<TFileReader*>(reader)->Bytes.Size(); }

sf_count_t ReaderSeek(sf_count_t offset, int whence, void* data) {
  auto* reader = static_cast<TFileReader*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->Position : reader->Bytes.Size();
  if (offset < -base || offset > INT64_MAX / 2 - base) return -1;
  reader->Position = base + offset;
  return reader->Position;
}

sf_count_t ReaderRead(void* buffer, sf_count_t count, void* data) {
  auto* reader = static_cast<TFileReader*>(data);
  if (reader->Failure || count <= 0) return 0;
  try {
    const size_t got = reader->Bytes.ReadAt(reader->Position, buffer, static_cast<size_t>(count));
    reader->Position += static_cast<int64_t>(got);
    return static_cast<sf_count_t>(got);
  } catch (...) {
    reader->Failure = std::current_exception();
    return 0;
  }
}

sf_count_t ReaderWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t ReaderTell(void* reader) { return static_cast<TFileReader*>(reader)->Position; }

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

// Triangular (TPDF) dither of one step each way, the difference of two
// uniform numbers from a xorshift generator. Every conversion starts it from
// the same seed, so a file always gives the same samples.
class TDither {
 public:
  int16_t Quantize(float sample) {
    const double level = double{sample} * 32768.0 + (Uniform() - Uniform());
    if (std::isnan(level)) return 0;  // a damaged float file
    return static_cast<int16_t>(std::clamp(std::floor(level + 0.5), -32768.0, 32767.0));
  }

 private:
  double Uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ * (1.0 / 4294967296.0);
  }
  uint32_t state_ = 0x2545F491u;
};

// Resamples to 22050 Hz as the mono samples stream through, and makes them
// 16-bit with dither; the sample bytes go to the sink, refused as soon as
// they would pass the limit.
class TResampler {
 public:
  TResampler(const std::string& path, int rate, int64_t limit, const TSampleSink& sink)
      : path_(path), limit_(limit), sink_(sink) {
    const soxr_io_spec_t io = audio_.soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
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
      Put(made);
      if (in != nullptr) {
        in += used;
        count -= used;
      }
    } while ((in != nullptr && count > 0) || made == block_.size());
  }
  int64_t SampleBytes() const { return sampleBytes_; }

 private:
  void Put(size_t count) {
    if (count == 0) return;
    const int64_t sampleBytes = sampleBytes_ + 2 * static_cast<int64_t>(count);
    if (sampleBytes > limit_) ThrowTooLong(path_, sampleBytes, limit_);
    for (size_t i = 0; i < count; ++i) {
      le::WriteU16(&bytes_[2 * i], static_cast<uint16_t>(dither_.Quantize(block_[i])));
    }
    sink_(bytes_.data(), 2 * count);
    sampleBytes_ = sampleBytes;
  }

  const TAudioLibraries& audio_ = AudioLibraries();
  std::string path_;
  int64_t limit_;
  const TSampleSink& sink_;
  soxr_t soxr_ = nullptr;
  TDither dither_;
  int64_t sampleBytes_ = 0;
  std::vector<float> block_ = std::vector<float>(16384);
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(2 * 16384);
};

}  // namespace

// The file as libsndfile opens it; Get() is null when libsndfile cannot
// read it (sf_strerror(nullptr) says why).
class TSoundReader {
 public:
  explicit TSoundReader(const TSoundBytes& file) : reader_{file, 0, {}} { ThrowReadFailure(); }
  SNDFILE* Get() const { return sound_.get(); }
  const SF_INFO& Info() const { return info_; }
  // How far into the file the decoder has read.
  int64_t Position() const { return reader_.Position; }
  // A read of the file that failed while libsndfile was reading.
  void ThrowReadFailure() const {
    if (reader_.Failure) std::rethrow_exception(reader_.Failure);
  }

 private:
  const TAudioLibraries& audio_ = AudioLibraries();
  TFileReader reader_;
  SF_VIRTUAL_IO io_{ReaderLength, ReaderSeek, ReaderRead, ReaderWrite, ReaderTell};
  SF_INFO info_{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> sound_{audio_.sf_open_virtual(&io_, SFM_READ, &info_, &reader_),
                                                     audio_.sf_close};
};

TSoundConversion::TSoundConversion(const TSoundBytes& file, const std::string& path, int64_t limit)
    : file_(file), path_(path), limit_(limit), sound_(std::make_unique<TSoundReader>(file)) {
  if (sound_->Get() == nullptr) ThrowCannotConvert(path, AudioLibraries().sf_strerror(nullptr));
  const SF_INFO& info = sound_->Info();
  if (info.channels < 1 || info.frames <= 0) ThrowCannotConvert(path, "The file holds no sound");
  if (info.samplerate < LowestRate || info.samplerate > HighestRate) {
    ThrowCannotConvert(path, "Its sample rate of " + std::to_string(info.samplerate) +
                                 " Hz lies outside 1000 Hz to 1 MHz: it is no sound");
  }
  // The length is known before anything is decoded or allocated, unless the
  // decoder cannot tell it (an Ogg file whose last page is missing, say); the
  // limit is then watched while decoding.
  if (const int64_t sampleBytes = SampleBytes(); sampleBytes > limit) ThrowTooLong(path, sampleBytes, limit);
  // The decoder takes a WAVE's data chunk as long as the file lets it be;
  // one that runs past the end is a cut file, as the plain import says too.
  if (const TRiffChunk data = FindRiffChunk(file, "data"); data.Start >= 0 && data.Start + data.Size > file.Size()) {
    ThrowCutShort(path);
  }
}

TSoundConversion::~TSoundConversion() = default;

int64_t TSoundConversion::SampleBytes() const {
  const SF_INFO& info = sound_->Info();
  return info.frames == SF_COUNT_MAX ? -1 : 2 * OutputSamples(info.frames, info.samplerate);
}

void TSoundConversion::Run(const TSampleSink& sink, const TImportProgress& progress) {
  const TAudioLibraries& audio = AudioLibraries();
  const SF_INFO& info = sound_->Info();
  TResampler resampler(path_, info.samplerate, limit_, sink);
  // Decoded block by block, each frame the mean of its channels.
  const auto channels = static_cast<size_t>(info.channels);
  std::vector<float> block(static_cast<size_t>(BlockFrames) * channels), mono(static_cast<size_t>(BlockFrames));
  const int64_t total = file_.Size();
  int64_t done = 0;
  auto report = [&](int64_t at) {
    done = std::max(done, std::min(at, total));
    if (progress && !progress(done, total)) throw EImportStopped();
  };
  sf_count_t decoded = 0;
  for (sf_count_t frames; (frames = audio.sf_readf_float(sound_->Get(), block.data(), BlockFrames)) > 0;) {
    sound_->ThrowReadFailure();
    decoded += frames;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f) * channels + c];
      mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
    }
    resampler.Feed(mono.data(), static_cast<size_t>(frames));
    report(sound_->Position());
  }
  sound_->ThrowReadFailure();
  if (audio.sf_error(sound_->Get()) != SF_ERR_NO_ERROR) ThrowCannotConvert(path_, audio.sf_strerror(sound_->Get()));
  if (decoded == 0 || (info.frames != SF_COUNT_MAX && decoded < info.frames)) ThrowCutShort(path_);
  resampler.Feed(nullptr, 0);
  // A few frames at a high rate can be shorter than one sample at 22050 Hz:
  // they would be stored as a sound with no samples.
  if (resampler.SampleBytes() == 0) {
    ThrowCannotConvert(path_, "The file holds no sound: it is shorter than one sample at 22050 Hz");
  }
  report(total);
}

TByteImage ConvertSoundImage(const TSoundBytes& file, const std::string& path, int64_t limit) {
  TSoundConversion conversion(file, path, limit);
  TWaveWriter wave;
  conversion.Run([&](const uint8_t* bytes, size_t n) { wave.AppendBytes(bytes, n); });
  return wave.Finish();
}

bool IsStoredForm(const TSoundBytes& file) {
  const TWaveCheck check = CheckImportWave(file, TPcmHeaders::PlainOrExtensible);
  return check.Result == TWaveCheckResult::wcAccepted && check.DataSize > 0 &&
         check.DataStart + FindRiffChunk(file, "data").Size <= file.Size();
}

std::string DescribeSoundFile(const TSoundBytes& file) {
  try {
    AudioLibraries();
  } catch (const EArchiveError&) {
    return {};  // the audio libraries cannot be loaded
  }
  const TSoundReader sound(file);
  if (sound.Get() == nullptr) return {};
  const SF_INFO& info = sound.Info();
  return FormatName(info.format & SF_FORMAT_TYPEMASK) + ", " + FormatName(info.format & SF_FORMAT_SUBMASK) + ", " +
         std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") + " at " +
         std::to_string(info.samplerate) + " Hz";
}
