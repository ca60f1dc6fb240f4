#pragma once
// TByteImage: a growable, contiguous byte sequence with a signed 32-bit size
// and a free-standing position. Every file of the editor is held in one.
#include <cstdint>
#include <string>

#include "files/ArchiveError.h"

class TOpenFile;

enum class TSeekOrigin { FromStart, FromCurrent, FromEnd };

class TByteImage {
 public:
  static constexpr int32_t MaxSize = INT32_MAX;
  static constexpr int32_t CapacityStep = 8192;
  static constexpr int32_t CopyStep = 61440;

  TByteImage() = default;
  ~TByteImage();
  TByteImage(const TByteImage&) = delete;
  TByteImage& operator=(const TByteImage&) = delete;
  TByteImage(TByteImage&& other) noexcept;
  TByteImage& operator=(TByteImage&& other) noexcept;

  int32_t Size() const { return size_; }
  int32_t Position() const { return position_; }
  const uint8_t* Bytes() const { return bytes_; }
  uint8_t* Bytes() { return bytes_; }

  void Clear();
  int32_t Seek(int32_t offset, TSeekOrigin origin);

  // Copies up to n bytes from offset on; returns how many (none for an offset
  // outside the image). Never fails; buffer bytes past what was copied are
  // left as they were. Leaves Position alone, so readers sharing an image
  // never move each other's place.
  int32_t ReadAt(int64_t offset, void* buffer, int32_t n) const;

  // Writes n bytes at Position, growing the image; a start past the end
  // leaves a gap of zero bytes. Writes nothing at a negative Position.
  int32_t Write(const void* buffer, int32_t n);

  // Grows the image by n bytes at its end, left for the caller to fill, and
  // returns where they begin; Position moves to the new end. "Out of memory"
  // past MaxSize. For bytes read straight into the image, without a copy.
  uint8_t* Extend(int64_t n);

  // Copies count bytes from source's Position on to this image's Position, in
  // steps of at most CopyStep bytes. A count of 0 copies the whole source from
  // its first byte. Fails with "Stream read error" when the source runs short,
  // keeping the whole steps already written.
  int64_t CopyBytesFrom(TByteImage& source, uint64_t count);

  // Reads the whole file, under a shared lock that is not waited for; the
  // image is left empty on any failure.
  void LoadWholeFile(const std::string& path);
  // Reads the whole of a file that the caller has opened and locked. An
  // image that loads file after file keeps one allocation for all of them
  // once it is large enough.
  void LoadWholeFile(const TOpenFile& file);

  // Replaces the file with the image's bytes: a new file is written beside it,
  // flushed to disk unless told otherwise, and renamed over it, so a failure
  // leaves the old file as it was.
  void SaveWholeFile(const std::string& path, bool flushToDisk = true) const;

  // Cuts the image back to newSize bytes (no larger than Size); used to undo
  // an append that failed half way, and an edit. The bytes cut off stay in
  // the image's memory until it next grows.
  void Truncate(int32_t newSize);
  // Grows the image back to newSize bytes after Truncate, with the bytes it
  // cut off (an edit redone, without a copy of them). Fails when the image
  // has grown since the cut, or newSize is beyond what was cut.
  void Regrow(int32_t newSize);

 private:
  void Reserve(int64_t needed);

  uint8_t* bytes_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
  int64_t capacity_ = 0;
  // The end of the bytes past size_ that Truncate cut off and that nothing
  // has written over since; 0 when there are none.
  int32_t kept_ = 0;
};
