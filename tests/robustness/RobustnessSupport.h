#pragma once
// Shared by the robustness tests of the core, the window and soundmul: the
// archive the faults are injected into, a folder that cannot take new files,
// and a file-size limit on this process for a scope. Child processes are
// support/ChildProcess.h's.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

// The archive that the save faults are injected into: three sounds and
// 10000 bytes that no slot uses. Both forms of save write a data file larger
// than the index file, so a file-size limit can fall inside either.
inline constexpr size_t IndexFileSize = SoundSlotCount * IndexEntrySize;  // 49152
inline constexpr size_t PlainDataSize = 110000;
inline constexpr size_t ReindexedDataSize = 95000;  // the three records, without the gap

inline Bytes ThreeSoundsIndex() {
  return IndexBytes({{0, {0, 30000, 0}}, {5, {30000, 40000, 0}}, {9, {80000, 25000, 0}}});
}
inline Bytes ThreeSoundsData() { return Concat({NameField("first"), Pattern(PlainDataSize - SoundNameSize, 3)}); }

// Marks a folder or file immutable, so that nobody, root included, can add a
// file to the folder or replace the file, and clears the mark again. Not
// every file system or container allows the mark; Set then returns false.
class ImmutableMark {
 public:
  explicit ImmutableMark(std::string path) : path_(std::move(path)) {}
  ~ImmutableMark() {
    if (set_) Change(false);
  }
  ImmutableMark(const ImmutableMark&) = delete;
  ImmutableMark& operator=(const ImmutableMark&) = delete;
  bool Set() { return set_ = Change(true); }

 private:
  bool Change(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::string path_;
  bool set_ = false;
};

// Lowers this process's own file-size limit for a scope and raises it back.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    LimitFileSize(bytes);
  }
  ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
};
