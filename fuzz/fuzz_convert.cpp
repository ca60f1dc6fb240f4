// The conversion of a drop and of soundmul --convert: the input is a sound
// file that libsndfile reads through its virtual I/O from memory, is mixed
// down, resampled and made 16-bit as it streams through. It is either refused
// with the converter's message or becomes a canonical WAVE image that the
// plain import accepts, the same bytes every time it is converted.
// A file judged already in the stored form (kept as it is, bit for bit) is
// one that the plain import accepts too, and a file that converts is one
// that libsndfile describes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "wave/Conversion.h"
#include "wave/ImportCheck.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The most sample bytes one input may make: 64 KiB, about 1.5 s of sound,
// is enough for every path of the conversion (the limit refused before and
// while decoding included) and keeps each input's work to about a
// millisecond; a file of a few hundred bytes may otherwise make megabytes.
constexpr int64_t FuzzLimit = int64_t{64} << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TByteImage file;
  FillImage(file, bytes, size);
  if (IsStoredForm(file)) {
    Check(CheckImportWave(file, TPcmHeaders::PlainOrExtensible).Result == TWaveCheckResult::wcAccepted);
  }
  const bool described = !DescribeSoundFile(file).empty();
  TByteImage wave;
  try {
    wave = ConvertSoundImage(file, "input", FuzzLimit);
  } catch (const EArchiveError& error) {
    Check(std::string(error.what()).starts_with("Cannot convert file \""));
    return 0;
  }
  Check(described);
  Check(wave.Size() > WaveHeaderSize && wave.Size() - WaveHeaderSize <= FuzzLimit);
  const TWaveCheck check = CheckImportWave(wave);
  Check(check.Result == TWaveCheckResult::wcAccepted && check.DataStart == WaveHeaderSize &&
        int64_t{check.DataSize} == wave.Size() - WaveHeaderSize);
  // Converted again, block by block: the same samples.
  int64_t at = WaveHeaderSize;
  const TSoundBytes input(file);
  TSoundConversion again(input, "input", FuzzLimit);
  again.Run([&](const uint8_t* samples, size_t n) {
    Check(at + int64_t(n) <= wave.Size() && std::memcmp(samples, wave.Bytes() + at, n) == 0);
    at += int64_t(n);
  });
  Check(at == wave.Size());
  return 0;
}
