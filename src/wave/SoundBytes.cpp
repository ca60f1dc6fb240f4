#include "wave/SoundBytes.h"

#include <algorithm>
#include <cstring>

#include "files/OpenFile.h"

int64_t TSoundBytes::Size() const { return file_ != nullptr ? file_->Size() : image_->Size(); }

size_t TSoundBytes::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (offset < 0 || offset >= Size() || n == 0) return 0;
  if (image_ != nullptr) {
    return static_cast<size_t>(image_->ReadAt(offset, buffer, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX))));
  }
  if (n >= WindowSize) return file_->ReadAt(offset, buffer, n);
  // The window serves a read that it holds whole, or to the end of the file.
  const int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowHeld_);
  if (offset < windowStart_ || offset >= windowEnd || (offset + static_cast<int64_t>(n) > windowEnd && windowEnd < Size())) {
    const auto capacity = static_cast<size_t>(std::min<int64_t>(Size(), WindowSize));
    if (!window_) window_ = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    windowHeld_ = 0;  // emptied first: a read that throws leaves no stale window
    windowHeld_ = file_->ReadAt(offset, window_.get(), capacity);
    windowStart_ = offset;
  }
  const size_t got = std::min(n, static_cast<size_t>(windowStart_ + static_cast<int64_t>(windowHeld_) - offset));
  std::memcpy(buffer, window_.get() + (offset - windowStart_), got);
  return got;
}
