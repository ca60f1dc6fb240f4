/*
 * Times pieces of work, does plain file operations as baselines for them, runs other programs and
 * prints the results as rows of a table. TimePaired collects two lists of times in one run, Median
 * reduces each to one figure, and PrintRow sets the two beside each other. RunChild gives a
 * program's output, time and peak memory; ParseFigures then picks the named numbers out of that
 * output. Failed system calls mostly end in an exception with the text of errno, while a child's
 * failure is handed back in its ExitCode.
 */
#include "BenchTools.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

// Reads errno, so it has to be called straight after the failed call, before another one can
// change it.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteAll(int fd, const uint8_t* bytes, size_t n, const std::string& path) {
  while (n > 0) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. One call
    // offers at most 1 GiB, because Linux moves no more than just under 2 GiB at a time.
    ssize_t put = ::write(fd, bytes, std::min<size_t>(n, size_t{1} << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write " + path);
    bytes += put;
    n -= static_cast<size_t>(put);
  }
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t n, bool flush) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + path);
  WriteAll(fd, bytes, n, path);
  // fsync waits until the data has reached the disk; without it, a timing would mostly show the
  // copy into the page cache.
  if (flush && ::fsync(fd) != 0) Fail("fsync " + path);
  ::close(fd);
}

}  // namespace

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  // An even count takes the mean of the middle two: 1, 2, 3 and 4 ms give 2.5 ms.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

TPairedTimes TimePaired(int reps, const std::function<void()>& measure, const std::function<void()>& baseline) {
  // One run of each goes untimed, so that cold caches and first-time set-up stay out of the
  // figures. After that the two take turns, and a slow spell of the machine falls on both.
  measure();
  baseline();
  TPairedTimes times;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    measure();
    times.Measure.push_back(MillisecondsSince(start));
    start = Clock::now();
    baseline();
    times.Baseline.push_back(MillisecondsSince(start));
  }
  return times;
}

TPlainBytes ReadFilePlain(const std::string& path, bool hugePages) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  // A fresh, uninitialised buffer whose pages are first touched by read(), as a loader's are.
  TPlainBytes bytes{std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(st.st_size)]),
                    static_cast<size_t>(st.st_size)};
  uint8_t* out = bytes.Bytes.get();
  size_t left = bytes.Size;
  if (hugePages) {
    const uintptr_t huge = uintptr_t{2} << 20;
    // madvise needs a page-aligned start, so the range shrinks to the whole 2 MiB pages inside the
    // buffer. A 4 MiB buffer starting at 1 MiB ends at 5 MiB, and the part from 2 to 4 MiB is
    // advised. A buffer without a whole page is left alone.
    uintptr_t start = (reinterpret_cast<uintptr_t>(out) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(out) + left) & ~(huge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  while (left > 0) {
    ssize_t got = ::read(fd, out, std::min<size_t>(left, size_t{1} << 30));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("read " + path);
    out += got;
    left -= static_cast<size_t>(got);
  }
  ::close(fd);
  return bytes;
}

void WriteFileFlushed(const std::string& path, const uint8_t* bytes, size_t n) { WriteFile(path, bytes, n, true); }

void WriteFilePlain(const std::string& path, const uint8_t* bytes, size_t n) { WriteFile(path, bytes, n, false); }

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Fail("stat " + path);
  return st.st_size;
}

// Compares 1 MiB at a time. A file that cannot be opened counts as different; two empty files are
// equal.
bool FilesEqual(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
    // Both files gave nothing more at the same point, so they are equally long and no block
    // differed.
    if (fa.gcount() == 0) return true;
  }
}

TChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  int out[2];
  // O_CLOEXEC closes both pipe ends when the child starts its program; the copies dup2 makes for
  // stdout and stderr do not carry the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  TChildRun run;
  run.Started = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    for (const std::string& assignment : extraEnv) ::putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only if execv failed. The message goes into the pipe, and the parent sees it in
    // Output with exit code 127.
    std::perror(args[0]);
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  ssize_t got;
  // Reads to the end before waiting: a child that fills the pipe would otherwise block for good.
  // The end comes once every write end is closed, which is why the parent has closed its own.
  while ((got = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    run.Output.append(buffer, static_cast<size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Milliseconds = MillisecondsSince(run.Started);
  run.PeakBytes = int64_t{usage.ru_maxrss} * 1024;  // ru_maxrss is in KiB on Linux
  // A child ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The running program itself, even when a rebuild has replaced its file since.
std::string SelfPath() { return "/proc/self/exe"; }

std::map<std::string, std::vector<double>> ParseFigures(const std::string& output) {
  std::map<std::string, std::vector<double>> figures;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    char name[64];
    double value;
    char rest;
    // Two conversions mean a name, a number and nothing else. "drop 12.5" counts; "drop 12.5 ms"
    // converts rest as well, gives 3 and is passed over, like ordinary text.
    if (std::sscanf(line.c_str(), "%63s %lf %c", name, &value, &rest) == 2) figures[name].push_back(value);
  }
  return figures;
}

TTempFolder::TTempFolder(const std::string& parent) {
  std::string pattern = parent + "/pelorvane-bench-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  // With an error code remove_all does not throw for file system errors, which matters while an
  // exception is already on its way.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void PrintHeader() {
  std::printf("%-44s %12s %12s %8s  %-22s %s\n", "measure (median)", "value", "baseline", "ratio", "goal", "");
}

void PrintRow(const std::string& name, double measureMs, double baselineMs, const std::string& goal, bool met) {
  char value[32], base[32];
  std::snprintf(value, sizeof value, "%.2f ms", measureMs);
  std::snprintf(base, sizeof base, "%.2f ms", baselineMs);
  std::printf("%-44s %12s %12s %7.2fx  %-22s %s\n", name.c_str(), value, base,
              baselineMs > 0 ? measureMs / baselineMs : 0.0, goal.c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
}

std::string FormatMiB(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

void PrintMemoryRow(const std::string& name, int64_t peakBytes, int64_t referenceBytes, const std::string& goal,
                    bool met) {
  std::printf("%-44s %12s %12s %7.2fx  %-22s %s\n", name.c_str(), FormatMiB(peakBytes).c_str(),
              FormatMiB(referenceBytes).c_str(),
              referenceBytes > 0 ? static_cast<double>(peakBytes) / static_cast<double>(referenceBytes) : 0.0,
              goal.c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
}

void PrintNote(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace bench
