#include "wave/ImportCheck.h"

#include <algorithm>
#include <cstring>

#include "archive/LittleEndian.h"
#include "wave/WaveImage.h"

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;
constexpr int64_t FmtPcmSize = 16;
constexpr int64_t FmtExtensibleSize = 40;
// The sub-format GUID of extensible PCM, as it is stored.
constexpr uint8_t PcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool TagIs(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

bool IsPcm(const uint8_t* fmt, uint32_t fmtSize, TPcmHeaders headers) {
  uint16_t formatTag = le::ReadU16(fmt);
  if (formatTag == FormatPcm) return true;
  return headers == TPcmHeaders::PlainOrExtensible && formatTag == FormatExtensible && fmtSize >= FmtExtensibleSize &&
         std::memcmp(fmt + 24, PcmSubFormat, sizeof PcmSubFormat) == 0;
}

}  // namespace

TRiffChunk FindRiffChunk(const TSoundBytes& wave, const char* tag) {
  const int64_t size = wave.Size();
  uint8_t head[12];
  if (size < WaveHeaderSize || wave.ReadAt(0, head, sizeof head) != sizeof head || !TagIs(head, "RIFF") ||
      !TagIs(head + 8, "WAVE")) {
    return {};
  }
  // Each step moves forward by at least the 8-byte chunk header, so the walk
  // ends on any file; a chunk whose body runs past the end ends it too.
  for (int64_t pos = 12; pos + 8 <= size;) {
    uint8_t chunk[8];
    if (wave.ReadAt(pos, chunk, sizeof chunk) != sizeof chunk) return {};
    const uint32_t chunkSize = le::ReadU32(chunk + 4);
    if (TagIs(chunk, tag)) return {pos + 8, chunkSize};
    pos += 8 + int64_t{chunkSize} + (chunkSize & 1);
  }
  return {};
}

TWaveCheck CheckImportWave(const TSoundBytes& wave, TPcmHeaders headers) {
  TWaveCheck check;
  const TRiffChunk fmt = FindRiffChunk(wave, "fmt ");
  const TRiffChunk data = FindRiffChunk(wave, "data");  // a size past the end fails the import later
  if (fmt.Start < 0 || data.Start < 0 || fmt.Size < FmtPcmSize || fmt.Start + fmt.Size > wave.Size()) return check;

  uint8_t f[FmtExtensibleSize] = {};
  wave.ReadAt(fmt.Start, f, static_cast<size_t>(std::min<int64_t>(fmt.Size, FmtExtensibleSize)));
  if (!IsPcm(f, fmt.Size, headers)) {
    check.Result = TWaveCheckResult::wcWrongFormat;
    return check;
  }
  if (le::ReadU16(f + 2) != 1 || le::ReadU32(f + 4) != SoundSampleRate || le::ReadU32(f + 8) != SoundByteRate ||
      le::ReadU16(f + 14) != 16) {
    check.Result = TWaveCheckResult::wcWrongParameters;
    return check;
  }
  check.Result = TWaveCheckResult::wcAccepted;
  check.DataSize = data.Size & ~1u;  // whole samples only: an odd last byte is dropped
  check.DataStart = data.Start;
  return check;
}

std::string WaveCheckMessage(TWaveCheckResult result) {
  switch (result) {
    case TWaveCheckResult::wcAccepted: return {};
    case TWaveCheckResult::wcWrongWaveFile: return "Wrong WAV file !!!";
    case TWaveCheckResult::wcWrongFormat: return "Wrong file format !!! Must be PCM";
    case TWaveCheckResult::wcWrongParameters: return "Wrong parameters !!! Sound must be PCM Mono, 22050 khz, 16bit";
  }
  return {};
}
