// The crash test: each writing command runs in a child process that is
// stopped at one of the calls of the system-call table (FileCalls) that
// change the file system, and afterwards the pair, opened as any of our
// programs opens it, must be byte for byte the old pair or the new one.
//   Kill:      the child is killed before and after every such call.
//   PowerCut:  after every such call, the machine loses what was not flushed: file
//              bytes not covered by an fsync, and folder changes not followed
//              by a flush of their folder, in any order that keeps the changes
//              to one name in order. Every such outcome is checked.
// After each cut the next edit of the pair (or the command again, where the
// pair does not exist) must leave nothing beside the files it writes.
//
// Map of this file:
//   the cut points        CuttingCalls: the table's changing calls, each cut
//                         before and after; QuickCalls for the checking side
//   the power-cut model   TName, NamesUnder, the journal of folder changes
//                         and the outcomes a power cut may keep
//   the commands          WindowSave, the small pair, Scenarios: one row per
//                         writing command of soundmul and of the window
//   running and checking  CrashTest (Kill and PowerCut over every scenario)
//   the limits            FileSizeLimitTest: saves cut short by a file-size
//                         limit; SoundmulFileSizeLimit; SoundmulRecovery
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "RobustnessSupport.h"
#include "Soundmul.h"
#include "archive/ArchivePair.h"
#include "files/FileCalls.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// ---- the child's journal ------------------------------------------------------

enum class TEvent : uint8_t { Create, Rename, Exchange, Unlink, Mkdir, FlushFolder, FlushAll, Durable, End };

struct TJournalEntry {
  TEvent Kind;
  uint64_t Inode = 0;
  std::string A, B;
  Bytes Content;
};

struct TChild {
  long Point = 0;     // cut points passed: before call k is 2k, after it 2k+1
  long CutAt = -1;    // the point at which the child dies; -1: never
  int Journal = -1;   // where the events go, or -1
  std::string Root;   // the scenario's folder
} Child;

void Put(const void* bytes, size_t n) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    ssize_t done = ::write(Child.Journal, in, n);
    if (done <= 0) _exit(99);
    in += done;
    n -= static_cast<size_t>(done);
  }
}

void PutText(const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  Put(&size, sizeof size);
  Put(text.data(), text.size());
}

void Send(TEvent kind, const std::string& a = {}, const std::string& b = {}, uint64_t inode = 0,
          const Bytes& content = {}) {
  if (Child.Journal < 0) return;
  Put(&kind, sizeof kind);
  Put(&inode, sizeof inode);
  PutText(a);
  PutText(b);
  PutText(std::string(content.begin(), content.end()));
}

std::vector<TJournalEntry> ReadJournal(const std::string& all) {
  std::vector<TJournalEntry> entries;
  size_t at = 0;
  auto take = [&](void* out, size_t size) {
    if (at + size > all.size()) return false;
    std::memcpy(out, all.data() + at, size);
    at += size;
    return true;
  };
  auto takeText = [&](std::string& text) {
    uint32_t size = 0;
    if (!take(&size, sizeof size) || at + size > all.size()) return false;
    text = all.substr(at, size);
    at += size;
    return true;
  };
  for (;;) {
    TJournalEntry entry;
    std::string content;
    if (!take(&entry.Kind, sizeof entry.Kind) || !take(&entry.Inode, sizeof entry.Inode) || !takeText(entry.A) ||
        !takeText(entry.B) || !takeText(content)) {
      break;
    }
    entry.Content.assign(content.begin(), content.end());
    entries.push_back(std::move(entry));
  }
  return entries;
}

void Pass() {
  if (Child.Point++ == Child.CutAt) ::raise(SIGKILL);
}

uint64_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Bytes ContentOf(int fd) {
  return ReadFile("/proc/self/fd/" + std::to_string(fd));
}

// Every regular file under the root, as a flush of the whole file system
// makes it durable.
void SendAllDurable() {
  for (const auto& item : fs::recursive_directory_iterator(Child.Root)) {
    if (item.is_regular_file() && !item.is_symlink()) {
      Send(TEvent::Durable, {}, {}, InodeOf(item.path()), ReadFile(item.path()));
    }
  }
}

// The calls that change the file system: each one a cut point before and
// after; the folder changes and flushes go to the journal. Flushes do no
// real work: the model decides what a power cut keeps, and the test runs
// faster without waiting for the disk. The calls that only read or look
// stay the system's: a cut there is the cut after the change before it.
TFileCalls CuttingCalls() {
  TFileCalls calls = SystemFileCalls;
  calls.Open = [](const char* path, int flags, mode_t mode) {
    Pass();
    const bool existed = InodeOf(path) != 0;
    int fd = ::open(path, flags, mode);
    if (fd >= 0 && !existed && (flags & O_CREAT)) Send(TEvent::Create, AbsolutePath(path), {}, InodeOf(path));
    Pass();
    return fd;
  };
  calls.Write = [](int fd, const void* bytes, size_t n) {
    Pass();
    ssize_t done = ::write(fd, bytes, n);
    Pass();
    return done;
  };
  calls.Writev = [](int fd, const iovec* pieces, int count) {
    Pass();
    ssize_t done = ::writev(fd, pieces, count);
    Pass();
    return done;
  };
  calls.CopyFileRange = [](int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags) {
    Pass();
    ssize_t done = ::copy_file_range(in, inOffset, out, outOffset, n, flags);
    Pass();
    return done;
  };
  calls.Fsync = [](int fd) {
    Pass();
    struct stat st {};
    ::fstat(fd, &st);
    if (S_ISDIR(st.st_mode)) {
      char path[4096];
      ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
      Send(TEvent::FlushFolder, std::string(path, static_cast<size_t>(std::max<ssize_t>(n, 0))));
    } else {
      Send(TEvent::Durable, {}, {}, st.st_ino, ContentOf(fd));
    }
    Pass();
    return 0;
  };
  calls.Syncfs = [](int) {
    Pass();
    SendAllDurable();
    Send(TEvent::FlushAll);
    Pass();
    return 0;
  };
  calls.Rename = [](const char* from, const char* to) {
    Pass();
    int result = ::rename(from, to);
    if (result == 0) Send(TEvent::Rename, AbsolutePath(from), AbsolutePath(to));
    Pass();
    return result;
  };
  calls.Exchange = [](const char* first, const char* second) {
    Pass();
    int result = SystemFileCalls.Exchange(first, second);
    if (result == 0) Send(TEvent::Exchange, AbsolutePath(first), AbsolutePath(second));
    Pass();
    return result;
  };
  calls.Unlink = [](const char* path) {
    Pass();
    int result = ::unlink(path);
    if (result == 0) Send(TEvent::Unlink, AbsolutePath(path));
    Pass();
    return result;
  };
  calls.Mkdir = [](const char* path, mode_t mode) {
    Pass();
    int result = ::mkdir(path, mode);
    if (result == 0) Send(TEvent::Mkdir, AbsolutePath(path), {}, InodeOf(path));
    Pass();
    return result;
  };
  calls.Fchmod = [](int fd, mode_t mode) {
    Pass();
    int result = ::fchmod(fd, mode);
    Pass();
    return result;
  };
  calls.Fchown = [](int fd, uid_t owner, gid_t group) {
    Pass();
    int result = ::fchown(fd, owner, group);
    Pass();
    return result;
  };
  calls.Flock = [](int fd, int operation) {
    Pass();
    int result = ::flock(fd, operation);
    Pass();
    return result;
  };
  return calls;
}

// The table of the checking side: real calls, flushes left out for speed.
TFileCalls QuickCalls() {
  TFileCalls calls = SystemFileCalls;
  calls.Fsync = [](int) { return 0; };
  calls.Syncfs = [](int) { return 0; };
  return calls;
}

// ---- the power-cut model -------------------------------------------------------

// A name in the tree: the inode it names, and whether it is a folder.
struct TName {
  uint64_t Inode;
  bool Folder;
};
using TNames = std::map<std::string, TName>;

TNames NamesUnder(const std::string& root) {
  TNames names;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    names[item.path().string()] = {InodeOf(item.path()), item.is_directory() && !item.is_symlink()};
  }
  return names;
}

bool Related(const std::string& a, const std::string& b) {
  auto within = [](const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
  };
  return a == b || within(a, b) || within(b, a);
}

struct TOp {
  TEvent Kind;
  std::string A, B;
  uint64_t Inode;
  bool Durable = false;

  bool Conflicts(const TOp& other) const {
    for (const std::string* mine : {&A, &B}) {
      for (const std::string* theirs : {&other.A, &other.B}) {
        if (!mine->empty() && !theirs->empty() && Related(*mine, *theirs)) return true;
      }
    }
    return false;
  }
  void ApplyTo(TNames& names) const {
    switch (Kind) {
      case TEvent::Create: names[A] = {Inode, false}; break;
      case TEvent::Mkdir: names[A] = {Inode, true}; break;
      case TEvent::Unlink: names.erase(A); break;
      case TEvent::Exchange:
        if (names.count(A) && names.count(B)) std::swap(names[A], names[B]);
        break;
      case TEvent::Rename:
        if (names.count(A)) {
          names[B] = names[A];
          names.erase(A);
        }
        break;
      default: break;
    }
  }
};

class TPowerModel {
 public:
  TPowerModel(const std::string& root) : initial_(NamesUnder(root)) {
    for (const auto& [path, name] : initial_) {
      if (!name.Folder) durable_[name.Inode] = ReadFile(path);
    }
  }

  void Apply(const TJournalEntry& entry) {
    switch (entry.Kind) {
      case TEvent::Durable: durable_[entry.Inode] = entry.Content; break;
      case TEvent::FlushAll:
        for (size_t i = 0; i < ops_.size(); ++i) MarkDurable(i);
        break;
      case TEvent::FlushFolder:
        for (size_t i = 0; i < ops_.size(); ++i) {
          if (fs::path(ops_[i].A).parent_path() == fs::path(entry.A)) MarkDurable(i);
        }
        break;
      case TEvent::End: break;
      default: ops_.push_back({entry.Kind, entry.A, entry.B, entry.Inode});
    }
  }

  // Every tree a power cut can leave (at most `cap` of them): the durable
  // changes, and of the others any set that keeps with each change every
  // earlier one on a related name.
  std::vector<TNames> Outcomes(size_t cap) const {
    std::vector<size_t> pending;
    for (size_t i = 0; i < ops_.size(); ++i) {
      if (!ops_[i].Durable) pending.push_back(i);
    }
    std::vector<TNames> outcomes;
    std::vector<bool> kept(ops_.size(), false);
    std::function<void(size_t)> choose = [&](size_t k) {
      if (outcomes.size() >= cap) return;
      if (k == pending.size()) {
        TNames names = initial_;
        for (size_t i = 0; i < ops_.size(); ++i) {
          if (ops_[i].Durable || kept[i]) ops_[i].ApplyTo(names);
        }
        outcomes.push_back(std::move(names));
        return;
      }
      const size_t i = pending[k];
      kept[i] = false;
      choose(k + 1);
      bool allowed = true;
      for (size_t j = 0; j < k; ++j) {
        if (!kept[pending[j]] && ops_[pending[j]].Conflicts(ops_[i])) allowed = false;
      }
      if (allowed) {
        kept[i] = true;
        choose(k + 1);
        kept[i] = false;
      }
    };
    choose(0);
    return outcomes;
  }

  // Makes the tree under root the outcome, keeping the inode of every file
  // that survives, with each file's bytes as they were last flushed.
  void Materialize(const std::string& root, const TNames& outcome) const {
    const std::string stage = root + "/.stage";
    fs::create_directory(stage);
    std::vector<std::string> folders;
    for (const auto& [path, name] : NamesUnder(root)) {
      if (Related(path, stage) || path == stage) continue;
      if (name.Folder) {
        folders.push_back(path);
        continue;
      }
      const std::string staged = stage + "/" + std::to_string(name.Inode);
      if (fs::exists(fs::symlink_status(staged))) {
        fs::remove(path);
      } else {
        fs::rename(path, staged);
      }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it);
    std::map<uint64_t, std::string> placed;
    for (const auto& [path, name] : outcome) {  // a folder comes before what it holds
      if (path != root && !fs::is_directory(fs::path(path).parent_path())) continue;  // lost with its folder
      if (name.Folder) {
        fs::create_directory(path);
        continue;
      }
      const std::string staged = stage + "/" + std::to_string(name.Inode);
      if (placed.count(name.Inode)) {
        fs::create_hard_link(placed[name.Inode], path);
        continue;
      }
      if (fs::exists(staged)) fs::rename(staged, path);
      placed[name.Inode] = path;
      auto found = durable_.find(name.Inode);
      WriteInPlace(path, found == durable_.end() ? Bytes{} : found->second);
    }
    fs::remove_all(stage);
  }

 private:
  void MarkDurable(size_t i) {
    if (ops_[i].Durable) return;
    ops_[i].Durable = true;
    for (size_t j = 0; j < i; ++j) {
      if (ops_[j].Conflicts(ops_[i])) MarkDurable(j);
    }
  }
  // Rewrites the file's bytes without giving it a new inode.
  static void WriteInPlace(const std::string& path, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  TNames initial_;
  std::map<uint64_t, Bytes> durable_;
  std::vector<TOp> ops_;
};

// ---- the commands ---------------------------------------------------------------

int CallSoundmul(const std::vector<std::string>& words) { return SoundmulMain(words); }

// The window's save through the core: the archive loaded, edited and saved
// as its Save button does.
void WindowSave(const std::string& indexPath, const std::string& dataPath, TSaveForm form) {
  TSoundArchive archive;
  TArchivePair(indexPath, dataPath, TLockKind::Shared, {}).Load(archive);
  archive.RenameSound(0, u"saved by the window");
  archive.DeleteSound(5);
  SaveArchive(archive, form, indexPath, dataPath);
}

// A small pair: three sounds and a gap no slot uses.
Bytes SmallIndex() { return IndexBytes({{0, {0, 1040, 0}}, {5, {1040, 840, 0}}, {9, {2400, 640, 0}}}); }
Bytes SmallData() {
  return Concat({NameField("first"), Pattern(1000, 1), NameField("second"), Pattern(800, 2), Pattern(520, 3),
                 NameField("third"), Pattern(600, 4)});
}
Bytes Wave(size_t sampleBytes, uint8_t seed) {
  return RiffBuilder().Fmt().Chunk("data", Pattern(sampleBytes, seed)).Build();
}

struct TScenario {
  const char* Name;
  std::function<void(const TempDir&)> Prepare;  // beside the old pair
  std::function<void(const TempDir&)> Run;      // the command, in the child
  const char* Index;                            // the pair it writes
  const char* Data;
  const char* ExportFolder = nullptr;           // export-all: the folder it writes
};
void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.Name; }

void OldPair(const TempDir& d) {
  WriteFile(d / "soundidx.mul", SmallIndex());
  WriteFile(d / "sound.mul", SmallData());
}

const TScenario Scenarios[] = {
    {"Import", [](const TempDir& d) { OldPair(d); WriteFile(d / "in.wav", Wave(700, 5)); },
     [](const TempDir& d) { CallSoundmul({"import", d / "soundidx.mul", d / "sound.mul", "3", d / "in.wav"}); },
     "soundidx.mul", "sound.mul"},
    {"ImportAll",
     [](const TempDir& d) {
       OldPair(d);
       fs::create_directory(d / "all");
       WriteFile(d / "all/0001-one.wav", Wave(300, 6));
       WriteFile(d / "all/0005.wav", Wave(500, 7));
     },
     [](const TempDir& d) { CallSoundmul({"import-all", d / "soundidx.mul", d / "sound.mul", d / "all"}); },
     "soundidx.mul", "sound.mul"},
    {"Rename", OldPair,
     [](const TempDir& d) { CallSoundmul({"rename", d / "soundidx.mul", d / "sound.mul", "0", "renamed"}); },
     "soundidx.mul", "sound.mul"},
    {"Delete", OldPair, [](const TempDir& d) { CallSoundmul({"delete", d / "soundidx.mul", d / "sound.mul", "5"}); },
     "soundidx.mul", "sound.mul"},
    {"ReindexInPlace", OldPair,
     [](const TempDir& d) {
       CallSoundmul({"reindex", d / "soundidx.mul", d / "sound.mul", d / "soundidx.mul", d / "sound.mul"});
     },
     "soundidx.mul", "sound.mul"},
    {"ReindexToNewPaths",
     [](const TempDir& d) {
       OldPair(d);
       fs::create_directory(d / "out");
     },
     [](const TempDir& d) { CallSoundmul({"reindex", d / "soundidx.mul", d / "sound.mul", d / "new.idx", d / "out/new.mul"}); },
     "new.idx", "out/new.mul"},
    {"ReindexOverAnotherPair",
     [](const TempDir& d) {
       OldPair(d);
       WriteFile(d / "other.idx", IndexBytes({{1, {0, 100, 0}}}));
       WriteFile(d / "other.mul", Pattern(100, 9));
     },
     [](const TempDir& d) { CallSoundmul({"reindex", d / "soundidx.mul", d / "sound.mul", d / "other.idx", d / "other.mul"}); },
     "other.idx", "other.mul"},
    {"DemoIntoANewFolder", [](const TempDir&) {}, [](const TempDir& d) { CallSoundmul({"demo", d / "demo/more"}); },
     "demo/more/soundidx.mul", "demo/more/sound.mul"},
    {"DemoIntoAFolderThatHoldsOtherFiles",
     [](const TempDir& d) {
       fs::create_directory(d / "demo");
       WriteFile(d / "demo/notes.txt", Pattern(10, 1));
     },
     [](const TempDir& d) { CallSoundmul({"demo", d / "demo"}); }, "demo/soundidx.mul", "demo/sound.mul"},
    {"ExportAll",
     [](const TempDir& d) {
       OldPair(d);
       fs::create_directory(d / "wav");
       WriteFile(d / "wav/0000-first.wav", Pattern(30, 8));  // an older export, replaced
     },
     [](const TempDir& d) { CallSoundmul({"export-all", d / "soundidx.mul", d / "sound.mul", d / "wav"}); },
     "soundidx.mul", "sound.mul", "wav"},
    {"WindowPlainSave", OldPair, [](const TempDir& d) { WindowSave(d / "soundidx.mul", d / "sound.mul", TSaveForm::Plain); },
     "soundidx.mul", "sound.mul"},
    {"WindowReindexedSave", OldPair, [](const TempDir& d) { WindowSave(d / "soundidx.mul", d / "sound.mul", TSaveForm::Reindexed); },
     "soundidx.mul", "sound.mul"},
};

// ---- running and checking ----------------------------------------------------------

// The pair as an opening sees it, or nothing when it cannot be opened.
struct TPairState {
  std::optional<Bytes> Index, Data;
  bool operator==(const TPairState&) const = default;
};

enum class TMode { Kill, PowerCut };
void PrintTo(TMode mode, std::ostream* out) { *out << (mode == TMode::Kill ? "Kill" : "PowerCut"); }

// The power-cut outcomes checked at one cut point, at most.
constexpr size_t MaxOutcomes = 16;

class CrashTest : public testing::TestWithParam<std::tuple<TScenario, TMode>> {
 protected:
  void SetUp() override { FileCalls = QuickCalls(); }
  void TearDown() override { FileCalls = SystemFileCalls; }

  const TScenario& Scenario() const { return std::get<0>(GetParam()); }
  std::string IndexPath() const { return dir_ / Scenario().Index; }
  std::string DataPath() const { return dir_ / Scenario().Data; }

  void Prepare() {
    for (const auto& item : fs::directory_iterator(dir_.Path())) fs::remove_all(item.path());
    Scenario().Prepare(dir_);
  }

  // Runs the command in a child that dies at the cut point (-1: none);
  // returns its journal.
  std::vector<TJournalEntry> RunChild(long cutAt) {
    return ReadJournal(RunQuietly(
        [&](int journal) {
          Child = {0, cutAt, journal, dir_.Path().string()};
          FileCalls = CuttingCalls();
          try {
            Scenario().Run(dir_);
          } catch (...) {
          }
          Send(TEvent::End, {}, {}, static_cast<uint64_t>(Child.Point));
        }));
  }

  // A step in a child (the one harness's), its own output silenced; returns
  // what the step wrote to the descriptor it is given.
  static std::string RunQuietly(const std::function<void(int report)>& step) {
    return RunLimited(RLIM_INFINITY, [&](int report) {
             const int null = ::open("/dev/null", O_WRONLY);
             ::dup2(null, STDOUT_FILENO);
             ::dup2(null, STDERR_FILENO);
             try {
               step(report);
             } catch (...) {
             }
             std::fflush(nullptr);
             return 0;
           }).Output;
  }

  TPairState OpenPair(std::string& failure) {
    TPairState state;
    try {
      const TArchivePair pair(IndexPath(), DataPath(), TLockKind::Shared, {});
      for (auto [file, bytes] : {std::pair{&pair.IndexFile(), &state.Index}, std::pair{&pair.DataFile(), &state.Data}}) {
        Bytes read(static_cast<size_t>(file->Size()));
        file->ReadAt(0, read.data(), read.size());
        *bytes = std::move(read);
      }
    } catch (const EArchiveError& error) {
      failure = error.what();
      // Unopenable is right only for a pair that is not there at all.
      if (fs::exists(IndexPath()) || fs::exists(DataPath())) state.Index = Bytes{1, 2, 3};
    }
    return state;
  }

  // The file names under the folder, without its path.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(dir_.Path())) {
      names.insert(fs::relative(item.path(), dir_.Path()).string());
    }
    return names;
  }

  std::map<std::string, Bytes> ExportedFiles() const {
    std::map<std::string, Bytes> files;
    if (!Scenario().ExportFolder || !fs::is_directory(dir_ / Scenario().ExportFolder)) return files;
    for (const auto& item : fs::directory_iterator(dir_ / Scenario().ExportFolder)) {
      const std::string name = item.path().filename().string();
      if (name[0] != '.') files[name] = ReadFile(item.path());
    }
    return files;
  }

  // The next edit: a save of the pair when it is there, else the command again.
  void NextEdit() {
    const bool pairThere = fs::exists(IndexPath()) && fs::exists(DataPath());
    RunQuietly([&](int) {
      if (Scenario().ExportFolder || !pairThere) {
        Scenario().Run(dir_);
      } else {
        CallSoundmul({"delete", IndexPath(), DataPath(), "4095"});
      }
    });
  }

  // Checks the state after a cut against the old and the new state.
  void Check(const std::string& where) {
    std::string failure;
    TPairState state = OpenPair(failure);
    ASSERT_TRUE(state == oldPair_ || state == newPair_) << where << ": a pair that is neither old nor new. " << failure;
    for (const auto& [name, bytes] : ExportedFiles()) {
      const bool old = oldExports_.count(name) && oldExports_[name] == bytes;
      const bool fresh = newExports_.count(name) && newExports_[name] == bytes;
      ASSERT_TRUE(old || fresh) << where << ": export " << name << " is neither old nor new";
    }
    NextEdit();
    ASSERT_EQ(Listing(), cleanListing_) << where << ": the next edit left files beside the pair";
  }

  TempDir dir_;
  TPairState oldPair_, newPair_;
  std::map<std::string, Bytes> oldExports_, newExports_;
  std::set<std::string> cleanListing_;
};

TEST_P(CrashTest, EveryCutLeavesTheOldOrTheNewPair) {
  const TMode mode = std::get<1>(GetParam());
  std::string failure;
  Prepare();
  oldPair_ = OpenPair(failure);
  oldExports_ = ExportedFiles();
  // A run without cuts: the new state, the number of cut points, and what
  // the folder holds after the next edit.
  const std::vector<TJournalEntry> full = RunChild(-1);
  ASSERT_FALSE(full.empty());
  ASSERT_EQ(full.back().Kind, TEvent::End);
  const long points = static_cast<long>(full.back().Inode);
  newPair_ = OpenPair(failure);
  if (!Scenario().ExportFolder) {
    ASSERT_NE(newPair_, oldPair_) << "the command changed nothing: " << failure;
  }
  newExports_ = ExportedFiles();
  NextEdit();
  cleanListing_ = Listing();

  long checked = 0;
  for (long point = mode == TMode::Kill ? 0 : 1; point < points; point += mode == TMode::Kill ? 1 : 2) {
    const std::string where = std::string(Scenario().Name) + " cut at point " + std::to_string(point);
    Prepare();
    if (mode == TMode::Kill) {
      RunChild(point);
      Check(where);
      ++checked;
      if (HasFatalFailure()) return;
      continue;
    }
    // Each outcome from a run of its own: the new files' names differ from
    // run to run, the outcomes' order does not.
    for (size_t i = 0, count = 1; i < count; ++i) {
      if (i > 0) Prepare();
      TPowerModel model(dir_.Path().string());
      for (const TJournalEntry& entry : RunChild(point)) model.Apply(entry);
      const std::vector<TNames> outcomes = model.Outcomes(MaxOutcomes);
      count = outcomes.size();
      model.Materialize(dir_.Path().string(), outcomes[i]);
      Check(where + ", outcome " + std::to_string(i + 1) + " of " + std::to_string(count));
      ++checked;
      if (HasFatalFailure()) return;
    }
  }
  std::cout << "[ cut points ] " << Scenario().Name << ": " << points / 2 << " calls, " << checked
            << (mode == TMode::Kill ? " kills" : " power-cut outcomes") << " checked\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, CrashTest,
                         testing::Combine(testing::ValuesIn(Scenarios), testing::Values(TMode::Kill, TMode::PowerCut)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) == TMode::Kill ? "_Kill" : "_PowerCut");
                         });

// ---- writes cut by a file-size limit -----------------------------------------

// The window's two saves through the core, in a child whose files cannot grow
// past the limit: from no byte at all, through the index file, to one byte
// short of the smaller data file the save fails with the system's text and
// the name of the file cut, and the old pair stays with nothing beside it; a
// limit that every file fits lets the save through.
struct TLimitCase {
  bool Reindexed;
  rlim_t Limit;
};
void PrintTo(const TLimitCase& limitCase, std::ostream* out) {
  *out << (limitCase.Reindexed ? "Reindexed" : "Plain") << " limit " << limitCase.Limit;
}

class FileSizeLimitTest : public testing::TestWithParam<TLimitCase> {
 protected:
  std::string IndexPath() const { return dir_ / "soundidx.mul"; }
  std::string DataPath() const { return dir_ / "sound.mul"; }
  TempDir dir_;
};

TEST_P(FileSizeLimitTest, ASaveCutShortKeepsTheOldPair) {
  const auto [reindexed, limit] = GetParam();
  const Bytes oldIndex = Pattern(1000, 11), oldData = Pattern(2000, 12);
  WriteFile(IndexPath(), oldIndex);
  WriteFile(DataPath(), oldData);
  TSoundArchive archive;
  Fill(archive.IndexImage, ThreeSoundsIndex());
  Fill(archive.DataImage, ThreeSoundsData());
  TChildOutcome outcome = RunLimited(limit, [&](int report) {
    try {
      SaveArchive(archive, reindexed ? TSaveForm::Reindexed : TSaveForm::Plain, IndexPath(), DataPath());
      return 0;
    } catch (const EArchiveError& error) {
      WriteAll(report, error.what());
      return 1;
    }
  });
  EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  const size_t dataSize = reindexed ? ReindexedDataSize : PlainDataSize;
  if (limit >= dataSize) {
    ASSERT_EQ(outcome.ExitCode, 0) << outcome.Output;
    EXPECT_EQ(ReadFile(IndexPath()).size(), IndexFileSize);
    EXPECT_EQ(ReadFile(DataPath()).size(), dataSize);
    return;
  }
  ASSERT_EQ(outcome.ExitCode, 1) << outcome.Output;
  // The first file that outgrows the limit is the one named: the index
  // file, or the data file once the whole index fits.
  const std::string cutFile = limit < IndexFileSize ? IndexPath() : DataPath();
  EXPECT_EQ(outcome.Output, "Cannot write file \"" + AbsolutePath(cutFile) + "\". " + std::strerror(EFBIG));
  EXPECT_EQ(ReadFile(IndexPath()), oldIndex);
  EXPECT_EQ(ReadFile(DataPath()), oldData);
}

std::vector<TLimitCase> LimitCases() {
  std::vector<TLimitCase> cases;
  for (bool reindexed : {false, true}) {
    for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{12}, rlim_t{4096}, rlim_t{IndexFileSize - 1}, rlim_t{IndexFileSize},
                         rlim_t{IndexFileSize + 1}, rlim_t{50000}, rlim_t{65536}, rlim_t{ReindexedDataSize - 1}}) {
      cases.push_back({reindexed, limit});
    }
    cases.push_back({reindexed, reindexed ? ReindexedDataSize : PlainDataSize});  // every file fits
  }
  return cases;
}

// soundmul under a file-size limit as a shell's "ulimit -f" sets it, with
// SIGXFSZ at its default: an edit fails with the system's text and the
// file's name, and leaves the files as they were; export-all lists the slot
// whose file cannot be written and writes the others.

// soundmul in a child, its standard error (or output) the outcome's.
TChildOutcome SoundmulInChild(const std::vector<std::string>& words, int stream, rlim_t limit = RLIM_INFINITY) {
  return RunLimited(limit, [&](int report) {
    ::dup2(::open("/dev/null", O_WRONLY), stream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
    ::dup2(report, stream);
    std::signal(SIGXFSZ, SIG_DFL);  // as a shell's "ulimit -f" leaves it
    const int code = CallSoundmul(words);
    std::fflush(nullptr);
    return code;
  });
}

TEST(SoundmulFileSizeLimit, AnEditFailsWithTheFilesNameAndLeavesThePair) {
  TempDir dir;
  OldPair(dir);
  WriteFile(dir / "in.wav", Wave(6000, 5));
  const size_t newDataSize = SmallData().size() + SoundNameSize + 6000;  // written first, then the index
  const auto before = SnapshotFiles(dir);
  for (rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{IndexFileSize - 100}}) {
    TChildOutcome outcome = SoundmulInChild(
        {"import", dir / "soundidx.mul", dir / "sound.mul", "3", dir / "in.wav"}, STDERR_FILENO, limit);
    const std::string cutFile = limit < newDataSize ? dir / "sound.mul" : dir / "soundidx.mul";
    EXPECT_EQ(outcome.ExitCode, 1) << "limit " << limit;
    EXPECT_EQ(outcome.Output,
              "soundmul: Cannot write file \"" + AbsolutePath(cutFile) + "\". " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(SnapshotFiles(dir), before);
  }
}

TEST(SoundmulFileSizeLimit, ExportAllListsTheSlotThatDoesNotFitAndWritesTheOthers) {
  TempDir dir;
  WriteFile(dir / "soundidx.mul", IndexBytes({{0, {0, 140, 0}}, {1, {140, 5040, 0}}, {2, {5180, 140, 0}}}));
  WriteFile(dir / "sound.mul", Concat({NameField("small"), Pattern(100, 1), NameField("big"), Pattern(5000, 2),
                                       NameField("last"), Pattern(100, 3)}));
  TChildOutcome outcome =
      SoundmulInChild({"export-all", dir / "soundidx.mul", dir / "sound.mul", dir / "wav"}, STDERR_FILENO, 1000);
  EXPECT_EQ(outcome.ExitCode, 1);
  const std::string big = dir / "wav/0001-big.wav";
  EXPECT_NE(outcome.Output.find("ID 1: Cannot write file \"" + AbsolutePath(big) + "\". " + std::strerror(EFBIG)),
            std::string::npos)
      << outcome.Output;
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir / "wav")) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0000-small.wav", "0002-last.wav"}));
}

// verify opens the pair as every command does: after an edit that died past
// its commit point, its first line says that it completed the save.
TEST(SoundmulRecovery, VerifySaysWhenItCompletedAnInterruptedSave) {
  TempDir dir;
  OldPair(dir);
  const std::vector<std::string> pair{dir / "soundidx.mul", dir / "sound.mul"};
  const TChildOutcome dead = RunLimited(RLIM_INFINITY, [&](int) {
    ::close(STDOUT_FILENO);
    static std::string dataFile;
    dataFile = pair[1];
    FileCalls.Rename = [](const char* from, const char* to) -> int {
      if (to == dataFile) _exit(9);  // dies past its commit point, at its first rename of the pair
      return SystemFileCalls.Rename(from, to);
    };
    CallSoundmul({"delete", pair[0], pair[1], "5"});
    return 0;
  });
  ASSERT_EQ(dead.ExitCode, 9);
  auto verify = [&] { return SoundmulInChild({"verify", pair[0], pair[1]}, STDOUT_FILENO).Output; };
  const std::string first = verify();
  EXPECT_EQ(first.rfind("An interrupted save was completed first.\n", 0), 0u) << first;
  EXPECT_NE(first.find("The archive is sound."), std::string::npos) << first;
  EXPECT_EQ(ReadFile(pair[0]), IndexBytes({{0, {0, 1040, 0}}, {5, {-1, -1, -1}}, {9, {2400, 640, 0}}}));
  EXPECT_EQ(verify().find("interrupted"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest, testing::ValuesIn(LimitCases()), [](const auto& info) {
  return std::string(info.param.Reindexed ? "Reindexed" : "Plain") + "_Limit" + std::to_string(info.param.Limit);
});

}  // namespace
