#pragma once
// A 64-bit checksum of bytes (FNV-1a): enough to tell a name from another,
// or a file's bytes from those of the file it replaced; not against forgery.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint64_t ChecksumStart = 14695981039346656037ull;

inline uint64_t Checksum(const void* bytes, size_t n, uint64_t sum = ChecksumStart) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) sum = (sum ^ in[i]) * 1099511628211ull;
  return sum;
}

inline uint64_t Checksum(std::string_view bytes) { return Checksum(bytes.data(), bytes.size()); }
