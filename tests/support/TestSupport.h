#pragma once
// Small fixtures for the core's tests: byte vectors, temporary folders,
// archives built entry by entry and RIFF files built chunk by chunk; and the
// child processes of ChildProcess.h.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/ByteImage.h"
#include "archive/LittleEndian.h"
#include "archive/SoundArchive.h"
#include "support/ChildProcess.h"

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const TByteImage& image) {
  return Bytes(image.Bytes(), image.Bytes() + image.Size());
}

inline void Fill(TByteImage& image, const Bytes& bytes) {
  image.Clear();
  if (!bytes.empty()) image.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  image.Seek(0, TSeekOrigin::FromStart);
}

// Bytes 0, 1, 2, ... wrapping at 251, so that a shifted copy never matches.
inline Bytes Pattern(size_t n, uint8_t seed = 0) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i + seed) % 251);
  return bytes;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An index image of `count` entries, every one the deleted marker unless set.
inline Bytes IndexBytes(const std::vector<std::pair<int, TIndexEntry>>& entries, int count = SoundSlotCount) {
  Bytes index(static_cast<size_t>(count) * IndexEntrySize, 0xFF);
  for (const auto& [id, entry] : entries) {
    auto bytes = entry.ToBytes();
    std::copy(bytes.begin(), bytes.end(), index.begin() + id * IndexEntrySize);
  }
  return index;
}

inline Bytes NameField(const std::string& name) {
  Bytes field(SoundNameSize, 0);
  std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), SoundNameSize)), field.begin());
  return field;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorvane-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;  // one owner removes the folder
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A RIFF WAVE file put together chunk by chunk; odd chunks get their pad byte.
class RiffBuilder {
 public:
  explicit RiffBuilder(const char* riffTag = "RIFF", const char* waveTag = "WAVE") {
    Tag(riffTag);
    U32(0);
    Tag(waveTag);
  }
  RiffBuilder& Chunk(const char* tag, const Bytes& body, uint32_t claimedSize) {
    Tag(tag);
    U32(claimedSize);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) bytes_.push_back(0);
    return *this;
  }
  RiffBuilder& Chunk(const char* tag, const Bytes& body) {
    return Chunk(tag, body, static_cast<uint32_t>(body.size()));
  }
  // A "fmt " chunk of plain PCM.
  RiffBuilder& Fmt(uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16) {
    return Chunk("fmt ", FmtBody(format, channels, rate, bits));
  }
  static Bytes FmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes body(16);
    uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    le::WriteU16(&body[0], format);
    le::WriteU16(&body[2], channels);
    le::WriteU32(&body[4], rate);
    le::WriteU32(&body[8], rate * blockAlign);
    le::WriteU16(&body[12], blockAlign);
    le::WriteU16(&body[14], bits);
    return body;
  }
  // The body of an extensible "fmt " chunk (format code 0xFFFE) of 16-bit
  // samples at 22050 Hz, whose sub-format GUID says what the samples are.
  static Bytes ExtensibleFmtBody(uint16_t channels, const Bytes& subFormat) {
    Bytes extension(24, 0);
    le::WriteU16(&extension[0], 22);  // size of the extension
    le::WriteU16(&extension[2], 16);  // valid bits
    le::WriteU32(&extension[4], 4);   // channel mask
    std::copy(subFormat.begin(), subFormat.end(), extension.begin() + 8);
    return Concat({FmtBody(0xFFFE, channels, 22050, 16), extension});
  }
  static inline const Bytes PcmSubFormat = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  static inline const Bytes FloatSubFormat = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  Bytes Build() const {
    Bytes out = bytes_;
    le::WriteU32(&out[4], static_cast<uint32_t>(out.size() - 8));
    return out;
  }

 private:
  void Tag(const char* tag) { bytes_.insert(bytes_.end(), tag, tag + 4); }
  void U32(uint32_t v) {
    uint8_t b[4];
    le::WriteU32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  Bytes bytes_;
};

// A WAVE file of the given format with the samples in its "data" chunk.
inline Bytes WaveFile(const Bytes& samples, uint16_t format = 1, uint16_t channels = 1, uint32_t rate = 22050,
                      uint16_t bits = 16) {
  return RiffBuilder().Fmt(format, channels, rate, bits).Chunk("data", samples).Build();
}

// A WAVE file of 16-bit mono PCM at 22050 Hz under an extensible header.
inline Bytes ExtensiblePcmWaveFile(const Bytes& samples) {
  return RiffBuilder()
      .Chunk("fmt ", RiffBuilder::ExtensibleFmtBody(1, RiffBuilder::PcmSubFormat))
      .Chunk("data", samples)
      .Build();
}

// Every name under the folder, by its path from there, with its bytes (a
// link with its target, a folder as "(folder)"), so that a change anywhere
// shows.
inline std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(item.path(), root).string();
    if (item.is_symlink()) {
      names[name] = "-> " + std::filesystem::read_symlink(item.path()).string();
    } else if (item.is_regular_file()) {
      const Bytes bytes = ReadFile(item.path());
      names[name] = std::string(bytes.begin(), bytes.end());
    } else {
      names[name] = "(folder)";
    }
  }
  return names;
}

// The message of the EArchiveError that `work` throws, or "(no error)".
template <class F>
std::string ErrorOf(F&& work) {
  try {
    work();
  } catch (const EArchiveError& e) {
    return e.what();
  }
  return "(no error)";
}
