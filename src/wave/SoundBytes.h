#pragma once
// The bytes of a sound file that is being imported, read at offsets, and how
// an import reports how far into them it has come.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "archive/ByteImage.h"

class TOpenFile;

// A sound file's bytes: from the file open on disk, read a window at a time
// so that a decoder's many small reads take few system calls, or from an
// image in memory (a sound the program made, or a test's).
class TSoundBytes {
 public:
  explicit TSoundBytes(const TOpenFile& file) : file_(&file) {}
  TSoundBytes(const TByteImage& image) : image_(&image) {}  // NOLINT: an image is a file's bytes
  TSoundBytes(const TSoundBytes&) = delete;
  TSoundBytes& operator=(const TSoundBytes&) = delete;

  int64_t Size() const;
  // Up to n bytes from offset on; fewer only at the end, none for an offset
  // outside. "Stream read error" when a read of the file fails.
  size_t ReadAt(int64_t offset, void* buffer, size_t n) const;
  // The bytes a window holds, and a good size for reads that go straight to
  // the file.
  static constexpr size_t WindowSize = size_t{1} << 20;

 private:
  const TOpenFile* file_ = nullptr;
  const TByteImage* image_ = nullptr;
  mutable std::unique_ptr<uint8_t[]> window_;  // WindowSize bytes, or the whole file when it is smaller
  mutable int64_t windowStart_ = 0;
  mutable size_t windowHeld_ = 0;
};

// How far an import has come: bytes of its file read (done), of its size
// (total). Called after every block it reads or converts, which is at most
// a MiB of the file and a few milliseconds of work, and once more at the end
// with done == total; so the caller throttles what it draws. Returning false
// stops the import: it takes back what it appended and throws EImportStopped.
using TImportProgress = std::function<bool(int64_t done, int64_t total)>;

// An import stopped from its progress report: no failure, and nothing changed.
class EImportStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "The import was stopped"; }
};
