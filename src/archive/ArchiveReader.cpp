/*
 * Copies the index entries into memory once, at opening, while record data is read from the open
 * file at each request.
 */
#include "archive/ArchiveReader.h"

#include <algorithm>

namespace {

// Offsets are signed, so a negative one yields 0 bytes and never reaches the file.
size_t ReadFileAt(const TFileForLoading& file, int64_t offset, void* buffer, size_t n) {
  return offset < 0 ? 0 : file.ReadAt(offset, buffer, n);
}

}  // namespace

TArchiveReader::TArchiveReader(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait)
    : files_(indexPath, dataPath, TLockKind::Shared, wait) {
  // Entries past the 4096th are never read, however long the index file is.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(IndexSize(), SoundSlotCount * IndexEntrySize)));
  // Fewer bytes than the size promised fail the opening, so no entry comes from a partial read.
  if (files_.Index().ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) throw EArchiveError(StreamReadErrorText);
  entries_.IndexImage.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

size_t TArchiveReader::ReadData(int64_t offset, void* buffer, size_t n) const {
  return ReadFileAt(files_.Data(), offset, buffer, n);
}

size_t TDataFileRecords::ReadData(int64_t offset, void* buffer, size_t n) const {
  return ReadFileAt(data_, offset, buffer, n);
}
