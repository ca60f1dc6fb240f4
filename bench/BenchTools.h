#pragma once
// Small tools of the benchmark: timing, medians, files written and read the
// plain way (the baselines), child processes with their peak memory, and a
// temporary folder that is removed when the run ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start);
double Median(std::vector<double> values);

// Runs measure and baseline alternately, reps times each, after one warm-up
// round of both, and returns the two lists of milliseconds.
struct TPairedTimes {
  std::vector<double> Measure;
  std::vector<double> Baseline;
};
TPairedTimes TimePaired(int reps, const std::function<void()>& measure, const std::function<void()>& baseline);

// The baselines: a file read whole with one open, fstat and read into a fresh
// buffer (with hugePages, a buffer advised to take 2 MiB pages, the fastest
// way this machine fills new memory); bytes written with write() to a file
// created or truncated, then fsync and close.
struct TPlainBytes {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Size = 0;
};
TPlainBytes ReadFilePlain(const std::string& path, bool hugePages = false);
void WriteFileFlushed(const std::string& path, const uint8_t* bytes, size_t n);
void WriteFilePlain(const std::string& path, const uint8_t* bytes, size_t n);

int64_t FileSize(const std::string& path);
bool FilesEqual(const std::string& a, const std::string& b);

// A child process run to its end: its wall time, its own peak resident
// memory (wait4's ru_maxrss) and what it printed on stdout and stderr.
struct TChildRun {
  double Milliseconds = 0;
  int64_t PeakBytes = 0;
  int ExitCode = -1;
  std::string Output;
  Clock::time_point Started;
};
TChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// The path of this program, for re-running it as a child.
std::string SelfPath();

// The "name value" lines of a child's output, gathered by name; other lines
// (warnings of the libraries it uses) are passed over.
std::map<std::string, std::vector<double>> ParseFigures(const std::string& output);

// A folder under parent, removed with everything in it on destruction.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& parent);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The report: one line per measure with its median, the baseline's median,
// the ratio and the goal.
void PrintHeader();
void PrintRow(const std::string& name, double measureMs, double baselineMs, const std::string& goal,
              bool met);
void PrintMemoryRow(const std::string& name, int64_t peakBytes, int64_t referenceBytes, const std::string& goal,
                    bool met);
void PrintNote(const std::string& text);
std::string FormatMiB(int64_t bytes);

}  // namespace bench
