#pragma once
// The read faults that the core, soundmul and the window are all put
// through: every read of a file that a command makes (FileCalls.Pread, the
// core's one reading call) is faulted in turn, one run for each, in one of
// three ways:
//   Failed       the system fails it (EIO): the command ends with an error
//                that names the file ("Cannot read file "PATH". Input/output
//                error"), and nothing on disk changes; a save's own new files
//                are removed.
//   Short        half of what was asked comes back: the rest is read on.
//   Interrupted  a signal interrupts it (EINTR): it is made again.
// A short or interrupted read changes nothing: the command ends exactly as
// it does without the fault. The scene is small, so that every read of
// every command is faulted in a few seconds.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "files/FileCalls.h"
#include "files/NamesBeside.h"
#include "files/Paths.h"
#include "support/TestSupport.h"

enum class TReadFault { Failed, Short, Interrupted };
inline constexpr TReadFault ReadFaults[] = {TReadFault::Failed, TReadFault::Short, TReadFault::Interrupted};
inline const char* NameOf(TReadFault fault) {
  return fault == TReadFault::Failed ? "Failed" : fault == TReadFault::Short ? "Short" : "Interrupted";
}
inline void PrintTo(TReadFault fault, std::ostream* out) { *out << NameOf(fault); }

// The name of a gtest case of a command (with a Name) and a fault:
// "Load_Failed".
template <class TParamInfo>
std::string ReadFaultCaseName(const TParamInfo& info) {
  return std::string(std::get<0>(info.param).Name) + "_" + NameOf(std::get<1>(info.param));
}

// What the faulty read counts and does, for this process.
struct TReadFaultPlan {
  long FaultAt = -1;  // the read to fault, counted from 0; -1: none
  TReadFault Fault = TReadFault::Failed;
  long Reads = 0;           // the reads made so far
  std::string FaultedFile;  // the file of the read faulted, as the system names it
};
inline TReadFaultPlan ReadFaultPlan;

inline ssize_t FaultyPread(int fd, void* buffer, size_t n, off_t offset) {
  if (ReadFaultPlan.Reads++ != ReadFaultPlan.FaultAt) return SystemFileCalls.Pread(fd, buffer, n, offset);
  std::error_code error;
  ReadFaultPlan.FaultedFile = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
  switch (ReadFaultPlan.Fault) {
    case TReadFault::Failed:
      errno = EIO;
      return -1;
    case TReadFault::Interrupted:
      errno = EINTR;
      return -1;
    case TReadFault::Short:
      break;
  }
  return SystemFileCalls.Pread(fd, buffer, std::max<size_t>(n / 2, std::min<size_t>(n, 1)), offset);
}

// Faults read `at` (-1: none) while it lives, counting every read.
class TReadFaultInjection {
 public:
  TReadFaultInjection(long at, TReadFault fault) {
    ReadFaultPlan = {at, fault, 0, {}};
    FileCalls.Pread = FaultyPread;
  }
  ~TReadFaultInjection() { FileCalls.Pread = SystemFileCalls.Pread; }
  TReadFaultInjection(const TReadFaultInjection&) = delete;
  TReadFaultInjection& operator=(const TReadFaultInjection&) = delete;
};

// Whether the text holds the error of a failed read of the file, naming it,
// or, for a new file of a save that reads it back, the file it replaces, by
// which the user knows it.
inline bool NamesTheFailedRead(const std::string& text, const std::string& faultedFile) {
  auto holds = [&](const std::string& path) {
    return text.find("Cannot read file \"" + path + "\". " + std::strerror(EIO)) != std::string::npos;
  };
  const std::string name = FileNameOf(faultedFile);
  const size_t tag = name.find(".pelorvane-save-");
  const std::string target = tag == std::string::npos || tag < 2 ? "" : name.substr(1, tag - 1);
  return holds(faultedFile) ||
         (IsTemporaryName(name, target, TTemporaryKind::Save) && holds(FolderOf(faultedFile) + "/" + target));
}

// The names whose bytes differ between two snapshots (SnapshotTree), or
// that only one holds: what a test shows, rather than the bytes.
inline std::vector<std::string> ChangedNames(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    if (!after.contains(name) || after.at(name) != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) changed.push_back(name);
  }
  return changed;
}

// The folder the commands run in: a small pair of three sounds and a gap, a
// WAVE file in the stored form and one that --convert converts, a folder
// for import-all (one sound new, one the same as its slot's, which is read
// to tell), a folder for export-all, and a second pair to compare with.
class TReadFaultScene {
 public:
  TReadFaultScene() { Prepare(); }
  // Puts every file back as it was at the start.
  void Prepare() const {
    for (const auto& item : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove_all(item.path());
    const Bytes first = Pattern(1000, 1);
    WriteFile(dir_ / "soundidx.mul", IndexBytes({{0, {0, 1040, 0}}, {5, {1040, 840, 0}}, {9, {2400, 640, 0}}}));
    WriteFile(dir_ / "sound.mul", Concat({NameField("first"), first, NameField("second"), Pattern(800, 2),
                                          Pattern(520, 3), NameField("third"), Pattern(600, 4)}));
    WriteFile(dir_ / "in.wav", WaveFile(Pattern(700, 5)));
    WriteFile(dir_ / "in44k.wav", WaveFile(Pattern(4000, 6), 1, 2, 44100));
    std::filesystem::create_directory(dir_ / "sounds");
    WriteFile(dir_ / "sounds/0000-first.wav", WaveFile(first));
    WriteFile(dir_ / "sounds/0001-one.wav", WaveFile(Pattern(300, 7)));
    std::filesystem::create_directory(dir_ / "wav");
    WriteFile(dir_ / "other.idx", IndexBytes({{0, {0, 1040, 0}}}));
    WriteFile(dir_ / "other.mul", Concat({NameField("first"), first}));
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string Index() const { return dir_ / "soundidx.mul"; }
  std::string Data() const { return dir_ / "sound.mul"; }
  std::map<std::string, std::string> Snapshot() const { return SnapshotTree(dir_.Path()); }

 private:
  TempDir dir_;
};
