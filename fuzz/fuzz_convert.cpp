// soundmul --convert's decoding path: the input is a sound file that
// libsndfile reads through its virtual I/O from memory, is mixed down,
// resampled and made 16-bit. It is either refused with the converter's
// message or becomes a canonical WAVE image that the plain import accepts.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "wave/Conversion.h"
#include "wave/ImportCheck.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Small enough that a file claiming a long sound is refused quickly.
constexpr int64_t FuzzLimit = int64_t{8} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TByteImage file;
  FillImage(file, bytes, size);
  TByteImage wave;
  try {
    wave = ConvertSoundImage(file, "input", FuzzLimit);
  } catch (const EArchiveError& error) {
    Check(std::string(error.what()).starts_with("Cannot convert file \""));
    return 0;
  }
  Check(wave.Size() > WaveHeaderSize && wave.Size() - WaveHeaderSize <= FuzzLimit);
  const TWaveCheck check = CheckImportWave(wave);
  Check(check.Result == TWaveCheckResult::wcAccepted && check.DataStart == WaveHeaderSize &&
        int64_t{check.DataSize} == wave.Size() - WaveHeaderSize);
  return 0;
}
