#pragma once
// What the fuzz targets and their seeds share. The archive target's input
// holds two files: a 4-byte little-endian length of the index file, the
// index bytes, then the data file's bytes. A length beyond the input takes
// whatever is there. The slot target's input is one index entry (12 bytes)
// followed by the data file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ByteImage.h"
#include "archive/LittleEndian.h"
#include "archive/SoundArchive.h"

struct TArchiveInput {
  const uint8_t* Index;
  size_t IndexSize;
  const uint8_t* Data;
  size_t DataSize;
};

inline TArchiveInput SplitArchiveInput(const uint8_t* bytes, size_t size) {
  if (size < 4) return {bytes, 0, bytes, 0};
  size_t rest = size - 4;
  size_t indexSize = std::min<size_t>(le::ReadU32(bytes), rest);
  return {bytes + 4, indexSize, bytes + 4 + indexSize, rest - indexSize};
}

inline std::vector<uint8_t> JoinArchiveInput(const TByteImage& index, const TByteImage& data) {
  std::vector<uint8_t> bytes(4);
  le::WriteU32(bytes.data(), static_cast<uint32_t>(index.Size()));
  bytes.insert(bytes.end(), index.Bytes(), index.Bytes() + index.Size());
  bytes.insert(bytes.end(), data.Bytes(), data.Bytes() + data.Size());
  return bytes;
}

// What the targets expect of an entry, worked out apart from the core's own
// rules: whether its record's bytes all lie inside the data, without
// overflow, and whether its wave image can be built (a record of exactly a
// name field needs no data; any longer one must lie inside).
inline bool RecordInside(const TIndexEntry& entry, int64_t dataSize) {
  return entry.Offset >= 0 && int64_t{entry.Offset} + entry.Length <= dataSize;
}
inline bool WaveImageExpected(const TIndexEntry& entry, int64_t dataSize) {
  return entry.Length == SoundNameSize || (entry.Length > SoundNameSize && RecordInside(entry, dataSize));
}

// Fills an image the way loading a file does: the bytes, position 0.
inline void FillImage(TByteImage& image, const uint8_t* bytes, size_t size) {
  image.Clear();
  if (size > 0) image.Write(bytes, static_cast<int32_t>(size));
  image.Seek(0, TSeekOrigin::FromStart);
}
