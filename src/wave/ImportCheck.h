#pragma once
// Whether a WAVE file can be imported: 16-bit mono PCM at 22050 Hz, and
// where its samples stand.
#include <cstdint>
#include <string>

#include "archive/SoundArchive.h"
#include "wave/SoundBytes.h"

enum class TWaveCheckResult { wcAccepted, wcWrongWaveFile, wcWrongFormat, wcWrongParameters };

struct TWaveCheck {
  TWaveCheckResult Result = TWaveCheckResult::wcWrongWaveFile;
  uint32_t DataSize = 0;    // bytes of the "data" chunk, as it claims, less an odd last byte
  int64_t DataStart = 0;    // where the "data" chunk's bytes begin
};

// A chunk of a RIFF WAVE image: where its body begins and the size it claims
// (which may run past the end of the image).
struct TRiffChunk {
  int64_t Start = -1;  // -1: no RIFF WAVE image, or no such chunk
  uint32_t Size = 0;
};

// The first chunk with the tag, walking the chunks from the start.
TRiffChunk FindRiffChunk(const TSoundBytes& wave, const char* tag);

// Which WAVE headers the check takes as PCM. The window's Import WAV takes
// the plain header (format code 1) alone: an extensible header is "Wrong
// file format", as that command has always answered it. soundmul and the
// conversion take an extensible header (0xFFFE) whose sub-format is PCM too:
// its samples are stored bit for bit all the same.
enum class TPcmHeaders { PlainOnly, PlainOrExtensible };

// Walks the RIFF chunks for "fmt " and "data" wherever they stand; checks the
// tags, then the format, then the parameters.
TWaveCheck CheckImportWave(const TSoundBytes& wave, TPcmHeaders headers = TPcmHeaders::PlainOnly);

// The log line for a rejected file; empty for wcAccepted.
std::string WaveCheckMessage(TWaveCheckResult result);
