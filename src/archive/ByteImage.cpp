#include "archive/ByteImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/FileCalls.h"
#include "files/OpenFile.h"
#include "files/ReplacingFile.h"

namespace {

[[noreturn]] void ThrowOutOfMemory() { throw EArchiveError(OutOfMemoryText); }

int64_t RoundUpToStep(int64_t n) {
  return (n + TByteImage::CapacityStep - 1) / TByteImage::CapacityStep * TByteImage::CapacityStep;
}

// Asks for huge pages for a large image. A freshly allocated image is filled
// page by page (a file read into it, a wave image copied into it); with 2 MiB
// pages the kernel takes one fault where it took 512, which makes loading a
// large archive several times faster. The advice covers every page the
// image's bytes touch, which for a large allocation is its whole mapping: a
// mapping split by advice on part of it could no longer be grown in place by
// realloc, which would then copy it. Only advice: the bytes, sizes and errors
// are the same where the kernel does not follow it.
void AdviseHugePages(uint8_t* bytes, int64_t capacity) {
#ifdef MADV_HUGEPAGE
  constexpr int64_t HugePage = int64_t{2} << 20;
  constexpr uintptr_t Page = 4096;
  if (capacity < 2 * HugePage) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(bytes) & ~(Page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(capacity) + Page - 1) & ~(Page - 1);
  FileCalls.Madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)capacity;
#endif
}

}  // namespace

TByteImage::~TByteImage() { std::free(bytes_); }

TByteImage::TByteImage(TByteImage&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      kept_(std::exchange(other.kept_, 0)) {}

TByteImage& TByteImage::operator=(TByteImage&& other) noexcept {
  if (this != &other) {
    std::free(bytes_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    position_ = std::exchange(other.position_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    kept_ = std::exchange(other.kept_, 0);
  }
  return *this;
}

void TByteImage::Clear() {
  std::free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
  position_ = 0;
  capacity_ = 0;
  kept_ = 0;
}

// Grows the capacity to hold `needed` bytes, in whole multiples of the
// capacity step, and by at least half again so a run of appends stays linear.
// Every call that may write past the end comes here first, so the bytes that
// Truncate kept are given up.
void TByteImage::Reserve(int64_t needed) {
  kept_ = 0;
  if (needed <= capacity_) return;
  if (needed > MaxSize) ThrowOutOfMemory();
  int64_t wanted = std::max(needed, capacity_ + capacity_ / 2);
  int64_t capacity = std::min<int64_t>(RoundUpToStep(wanted), RoundUpToStep(MaxSize));
  void* grown = std::realloc(bytes_, static_cast<size_t>(capacity));
  if (grown == nullptr) ThrowOutOfMemory();
  bytes_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  AdviseHugePages(bytes_, capacity_);
}

int32_t TByteImage::Seek(int32_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::FromStart ? 0
                 : origin == TSeekOrigin::FromCurrent ? position_
                                                      : size_;
  // Positions are signed 32-bit values and wrap like them.
  position_ = static_cast<int32_t>(static_cast<uint32_t>(base + offset));
  return position_;
}

int32_t TByteImage::ReadAt(int64_t offset, void* buffer, int32_t n) const {
  if (offset < 0 || n < 0 || offset >= size_) return 0;
  int32_t k = static_cast<int32_t>(std::min<int64_t>(n, int64_t{size_} - offset));
  if (k > 0) std::memcpy(buffer, bytes_ + offset, static_cast<size_t>(k));
  return k;
}

int32_t TByteImage::Write(const void* buffer, int32_t n) {
  if (position_ < 0 || n <= 0) return 0;
  int64_t end = int64_t{position_} + n;
  if (end > size_) {
    Reserve(end);
    if (position_ > size_) std::memset(bytes_ + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = static_cast<int32_t>(end);
  }
  std::memcpy(bytes_ + position_, buffer, static_cast<size_t>(n));
  position_ = static_cast<int32_t>(end);
  return n;
}

uint8_t* TByteImage::Extend(int64_t n) {
  const int64_t end = int64_t{size_} + n;
  if (n < 0 || end > MaxSize) ThrowOutOfMemory();
  Reserve(end);
  uint8_t* start = bytes_ + size_;
  size_ = static_cast<int32_t>(end);
  position_ = size_;
  return start;
}

int64_t TByteImage::CopyBytesFrom(TByteImage& source, uint64_t count) {
  if (count == 0) {
    source.position_ = 0;
    count = static_cast<uint64_t>(source.size_);
  }
  const uint64_t requested = count;
  const uint64_t chunk = std::min<uint64_t>(count, CopyStep);
  // What the source can still supply decides how many whole steps succeed;
  // the copy itself is one block, the same bytes the steps would move.
  uint64_t available = 0;
  if (source.position_ >= 0 && source.position_ < source.size_) {
    available = static_cast<uint64_t>(source.size_ - source.position_);
  }
  uint64_t deliverable = count <= available ? count : available / chunk * chunk;
  if (deliverable > 0) {
    if (position_ >= 0) {
      int64_t end = int64_t{position_} + static_cast<int64_t>(std::min<uint64_t>(deliverable, MaxSize));
      if (deliverable > static_cast<uint64_t>(MaxSize) || end > MaxSize) ThrowOutOfMemory();
      Reserve(end);
      if (position_ > size_) std::memset(bytes_ + size_, 0, static_cast<size_t>(position_ - size_));
      std::memcpy(bytes_ + position_, source.bytes_ + source.position_, static_cast<size_t>(deliverable));
      size_ = std::max<int32_t>(size_, static_cast<int32_t>(end));
      position_ = static_cast<int32_t>(end);
    }
    source.position_ += static_cast<int32_t>(deliverable);
  }
  if (deliverable < count) {
    // The failing step still takes whatever bytes the source had left.
    if (available > deliverable) source.position_ = source.size_;
    throw EArchiveError(StreamReadErrorText);
  }
  return static_cast<int64_t>(requested);
}

void TByteImage::LoadWholeFile(const std::string& path) {
  try {
    TOpenFile file(path);
    file.Lock(TLockKind::Shared, {});  // a file that another program is writing is refused, not waited for
    LoadWholeFile(file);
  } catch (...) {
    Clear();
    throw;
  }
}

void TByteImage::LoadWholeFile(const TOpenFile& file) {
  if (file.Size() > MaxSize) {
    Clear();
    throw EArchiveError(CannotText("load file", file.Path(),
                                   "It is larger than " + std::to_string(MaxSize) +
                                       " bytes, the largest file this editor can hold"));
  }
  int32_t size = static_cast<int32_t>(file.Size());
  // An allocation large enough is kept, so one image that loads file after
  // file takes no new memory (and no page faults) for each; a smaller one is
  // let go of first rather than grown, which would copy its old bytes.
  if (size > capacity_) Clear();
  size_ = 0;
  position_ = 0;
  try {
    Reserve(size);
    if (file.ReadAt(0, bytes_, static_cast<size_t>(size)) != static_cast<size_t>(size)) {
      throw EArchiveError(StreamReadErrorText);  // the file shrank while it was read
    }
  } catch (...) {
    Clear();
    throw;
  }
  size_ = size;
}

void TByteImage::SaveWholeFile(const std::string& path, bool flushToDisk) const {
  TReplacingFile file(path, flushToDisk);
  file.Write(bytes_, static_cast<size_t>(size_));
  file.Commit();
}

void TByteImage::Truncate(int32_t newSize) {
  if (newSize < 0 || newSize >= size_) return;
  kept_ = std::max(kept_, size_);
  size_ = newSize;
}

void TByteImage::Regrow(int32_t newSize) {
  if (newSize == size_) return;
  if (newSize < size_ || newSize > kept_) {
    throw EArchiveError("The bytes to bring back were written over (" + std::to_string(newSize) + " of " +
                        std::to_string(kept_) + " kept)");
  }
  size_ = newSize;
}
