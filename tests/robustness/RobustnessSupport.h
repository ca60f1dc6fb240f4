#pragma once
// Shared by the robustness tests of the core, the window and soundmul: a
// folder that cannot take new files, and running a step in a child process
// whose file-size limit cuts its writes, with the report the step gives.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// Sets the file-size limit of this process, with SIGXFSZ ignored so that a
// write beyond it fails with EFBIG instead of killing the process. Both carry
// over into programs started with exec.
inline void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

struct TChildOutcome {
  int ExitCode = -1;    // -1 when the child did not exit by itself
  std::string Output;   // what the child wrote to the pipe it was given
};

// Runs `step` in a child process under a file-size limit. The step writes its
// report to the descriptor it is given and returns the child's exit code.
inline TChildOutcome RunLimited(rlim_t fileSizeLimit, const std::function<int(int)>& step) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    LimitFileSize(fileSizeLimit);
    int code = step(pipeFds[1]);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  TChildOutcome outcome;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.Output.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.ExitCode = WEXITSTATUS(status);
  return outcome;
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Runs a program under a file-size limit with its standard output and error
// going to the report. A program that runs a minute is stopped by SIGALRM,
// so a hang shows as a child that did not exit by itself.
inline TChildOutcome RunProgramLimited(rlim_t fileSizeLimit, std::vector<std::string> words) {
  return RunLimited(fileSizeLimit, [&](int report) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::dup2(report, STDOUT_FILENO);
    ::dup2(report, STDERR_FILENO);
    ::alarm(60);
    ::execv(argv[0], argv.data());
    return 127;
  });
}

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
