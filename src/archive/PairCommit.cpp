#include "archive/PairCommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "archive/ArchiveError.h"

// ---- reading and locking ---------------------------------------------------

TFileForLoading::TFileForLoading(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO chosen by mistake cannot hang the open.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ThrowCannotOpen(path, errno);
  struct stat st {};
  std::string reason;
  if (::fstat(fd_, &st) != 0) {
    reason = SystemErrorText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = SystemErrorText(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";  // a FIFO, socket or device is no archive file
  }
  if (!reason.empty()) {
    ::close(fd_);
    fd_ = -1;
    ThrowCannotOpen(path, reason);
  }
  size_ = st.st_size;
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

TFileForLoading::~TFileForLoading() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

void TFileForLoading::Lock(TLockKind kind, const TLockWait& wait) {
  const std::string refused = TakeLock(kind, wait);
  if (!refused.empty()) ThrowCannotOpen(path_, refused);
}

std::string TFileForLoading::TakeLock(TLockKind kind, const TLockWait& wait) {
  using namespace std::chrono;
  const int operation = (kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = steady_clock::now() + wait.Limit;
  // flock cannot wait against a deadline, so the lock is asked for again
  // after pauses that grow from 1 ms to 50 ms.
  milliseconds pause{1};
  bool told = false;
  while (FileCalls.Flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return SystemErrorText(errno);
    const auto now = steady_clock::now();
    if (now >= deadline) return FileLockedText;
    if (!told && wait.OnWaiting) wait.OnWaiting(path_);
    told = true;
    const milliseconds rest = std::min(pause, ceil<milliseconds>(deadline - now));
    if (wait.Pause) wait.Pause(rest);
    else std::this_thread::sleep_for(rest);
    pause = std::min(pause * 2, milliseconds{50});
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = st.st_size;
  return {};
}

bool TFileForLoading::IsNamedBy(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool TFileForLoading::IsSameFile(const TFileForLoading& other) const {
  return device_ == other.device_ && inode_ == other.inode_;
}

size_t TFileForLoading::ReadAt(int64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    size_t ask = std::min(n - done, size_t{1} << 30);
    ssize_t got = ::pread(fd_, out + done, ask, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EArchiveError(StreamReadErrorText);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// ---- the commit record ------------------------------------------------------

namespace {

// A new file of a save and the target it replaces, as the record names them.
struct TRecordFile {
  std::string TempPath;
  std::string Target;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;

  bool Identifies(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == Device &&
           uint64_t(st.st_ino) == Inode && uint64_t(st.st_size) == Size;
  }
};

struct TCommitRecord {
  TRecordFile Index;
  TRecordFile Data;
};

constexpr const char* RecordHeader = "pelorvane pair commit 1\n";
constexpr size_t MaxRecordSize = 64 << 10;

// FNV-1a, 64 bits: enough to tell a record cut short or half flushed.
uint64_t Checksum(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Each file: a line "device inode size length-of-new length-of-target", then
// both paths, each followed by a line end; last the checksum of all before.
std::string RecordBytes(const TCommitRecord& record) {
  std::string bytes = RecordHeader;
  for (const TRecordFile* file : {&record.Index, &record.Data}) {
    char line[128];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %zu %zu\n", file->Device, file->Inode,
                  file->Size, file->TempPath.size(), file->Target.size());
    bytes += line + file->TempPath + "\n" + file->Target + "\n";
  }
  char sum[32];
  std::snprintf(sum, sizeof sum, "%016" PRIx64 "\n", Checksum(bytes));
  return bytes + sum;
}

std::optional<TCommitRecord> ParseRecord(const std::string& bytes) {
  constexpr size_t SumSize = 17;
  if (bytes.size() < SumSize || !bytes.starts_with(RecordHeader)) return std::nullopt;
  const std::string body = bytes.substr(0, bytes.size() - SumSize);
  char sum[32];
  std::snprintf(sum, sizeof sum, "%016" PRIx64 "\n", Checksum(body));
  if (bytes.compare(body.size(), SumSize, sum) != 0) return std::nullopt;
  TCommitRecord record;
  size_t at = std::string_view(RecordHeader).size();
  for (TRecordFile* file : {&record.Index, &record.Data}) {
    const size_t end = body.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    size_t tempSize = 0, targetSize = 0;
    if (std::sscanf(body.substr(at, end - at).c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %zu %zu", &file->Device,
                    &file->Inode, &file->Size, &tempSize, &targetSize) != 5 ||
        end + 1 + tempSize + 1 + targetSize + 1 > body.size()) {
      return std::nullopt;
    }
    file->TempPath = body.substr(end + 1, tempSize);
    file->Target = body.substr(end + 1 + tempSize + 1, targetSize);
    at = end + 1 + tempSize + 1 + targetSize + 1;
  }
  return record;
}

std::string ReadRecordFile(const TFileForLoading& file) {
  std::string bytes(static_cast<size_t>(std::min<int64_t>(file.Size(), MaxRecordSize)), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

[[noreturn]] void ThrowCannotComplete(const std::string& indexPath, const std::string& reason) {
  ThrowCannotOpen(indexPath, "An interrupted save of this archive cannot be completed: " + reason);
}

// What a record found at an opening describes.
enum class TRecordState {
  Committed,     // every new file is beside its target or in its place
  NotCommitted,  // new files are missing and none is in place: a power cut
                 // kept the record but not the names of the files it names,
                 // so its commit point (the folder's flush) was never reached
  Damaged,       // some in place, some missing: changed by something else
};

TRecordState StateOf(const TCommitRecord& record) {
  bool missing = false, inPlace = false;
  for (const TRecordFile* file : {&record.Index, &record.Data}) {
    const bool beside = file->Identifies(file->TempPath);
    const bool placed = !beside && file->Identifies(file->Target);
    missing = missing || (!beside && !placed);
    inPlace = inPlace || placed;
  }
  if (!missing) return TRecordState::Committed;
  return inPlace ? TRecordState::Damaged : TRecordState::NotCommitted;
}

// Puts each new file the record names in place, unless it is already there.
// Returns whether anything was renamed.
bool ApplyRecord(const TCommitRecord& record, const std::string& indexPath) {
  bool renamed = false;
  for (const TRecordFile* file : {&record.Index, &record.Data}) {
    if (file->Identifies(file->TempPath)) {
      if (FileCalls.Rename(file->TempPath.c_str(), file->Target.c_str()) != 0) {
        ThrowCannotComplete(indexPath, SystemErrorText(errno));
      }
      renamed = true;
    } else if (::access(file->TempPath.c_str(), F_OK) == 0) {
      FileCalls.Unlink(file->TempPath.c_str());  // the old file that the save swapped out
    }
  }
  for (const TRecordFile* file : {&record.Data, &record.Index}) {
    if (int error = SyncFolderOf(file->Target); error != 0) ThrowCannotComplete(indexPath, SystemErrorText(error));
  }
  return renamed;
}

std::optional<TCommitRecord> ReadCommittedRecord(const std::string& indexPath) {
  try {
    TFileForLoading file(CommitRecordPath(indexPath));
    return ParseRecord(ReadRecordFile(file));
  } catch (const EArchiveError&) {
    return std::nullopt;
  }
}

bool RecordExists(const std::string& indexPath) {
  struct stat st {};
  return ::lstat(CommitRecordPath(indexPath).c_str(), &st) == 0;
}

}  // namespace

std::string CommitRecordPath(const std::string& indexPath) {
  const std::filesystem::path path(indexPath);
  std::string name = path.filename().string();
  if (name.size() + 9 > 255) {  // the file system's limit for a name
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, Checksum(name));
    name = name.substr(0, 32) + "." + hash;
  }
  const std::string folder = path.parent_path().string();
  return (folder.empty() ? std::string() : folder + "/") + "." + name + ".commit";
}

bool RecoverPair(const std::string& indexPath, bool pairLocked, const TLockWait& wait) {
  const std::string recordPath = CommitRecordPath(indexPath);
  for (;;) {
    std::unique_ptr<TFileForLoading> recordFile;
    try {
      recordFile = std::make_unique<TFileForLoading>(recordPath);
    } catch (const EArchiveError&) {
      return false;  // no record
    }
    // The pair's lock is taken before the record's: a live save holds both.
    std::optional<TCommitRecord> record = ParseRecord(ReadRecordFile(*recordFile));
    std::unique_ptr<TLockedPair> pairLock;
    if (record && !pairLocked) pairLock = TLockedPair::ForReplacing(record->Index.Target, record->Data.Target, wait);
    recordFile->Lock(TLockKind::Exclusive, wait);
    if (!recordFile->IsNamedBy(recordPath)) continue;  // its save ended meanwhile
    const bool hadPairLock = record && !pairLocked;
    record = ParseRecord(ReadRecordFile(*recordFile));
    if (!record) {
      // Cut short before its commit point: the old pair stands.
      if (FileCalls.Unlink(recordPath.c_str()) == 0) SyncFolderOf(recordPath);
      return false;
    }
    if (!pairLocked && !hadPairLock) continue;  // written meanwhile: the pair's lock first
    const TRecordState state = StateOf(*record);
    if (state == TRecordState::Damaged) {
      ThrowCannotComplete(indexPath, "a new file it names is missing (\"" + record->Data.TempPath + "\", \"" +
                                         record->Index.TempPath + "\")");
    }
    const bool renamed = state == TRecordState::Committed && ApplyRecord(*record, indexPath);
    if (FileCalls.Unlink(recordPath.c_str()) != 0) ThrowCannotComplete(indexPath, SystemErrorText(errno));
    SyncFolderOf(recordPath);
    return renamed;
  }
}

// ---- the pair's locks -------------------------------------------------------

TLockedPair::TLockedPair(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                         const TLockWait& wait) {
  Open(indexPath, dataPath, kind, wait, false);
}

std::unique_ptr<TLockedPair> TLockedPair::ForReplacing(const std::string& indexPath, const std::string& dataPath,
                                                       const TLockWait& wait) {
  std::unique_ptr<TLockedPair> pair(new TLockedPair);
  pair->Open(indexPath, dataPath, TLockKind::Exclusive, wait, true);
  return pair;
}

// Why one check after both locks is enough: a save renames new files over
// the pair only while it holds exclusive locks on the old files of both
// paths, and its new files stay locked by it until its commit record is
// gone. So when this process holds its locks on the files that both paths
// name, no save is half way, and none can begin until it lets go; a commit
// record found then is a dead save's.
void TLockedPair::Open(const std::string& indexPath, const std::string& dataPath, TLockKind kind,
                       const TLockWait& wait, bool forReplacing) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + wait.Limit;
  bool told = false;
  TLockWait remaining{milliseconds{0}, [&](const std::string& path) {
                        if (!told && wait.OnWaiting) wait.OnWaiting(path);
                        told = true;
                      },
                      wait.Pause};
  auto updateRemaining = [&] {
    remaining.Limit = std::max(milliseconds{0}, duration_cast<milliseconds>(deadline - steady_clock::now()));
  };
  auto open = [forReplacing](const std::string& path) {
    if (!forReplacing) return std::make_unique<TFileForLoading>(path);
    try {
      return std::make_unique<TFileForLoading>(path);
    } catch (const EArchiveError&) {
      return std::unique_ptr<TFileForLoading>();  // a new file, or one this process cannot read
    }
  };
  auto lock = [&](TFileForLoading* file) {
    if (file == nullptr) return;
    updateRemaining();
    const std::string refused = file->TakeLock(kind, remaining);
    // A save that may not replace a file cannot create it.
    if (!refused.empty() && forReplacing) ThrowCannotCreate(file->Path(), refused);
    if (!refused.empty()) ThrowCannotOpen(file->Path(), refused);
  };
  auto isNamedBy = [](const TFileForLoading* file, const std::string& path) {
    return file == nullptr || file->IsNamedBy(path);
  };
  auto recover = [&] {
    updateRemaining();
    completedSave_ = RecoverPair(indexPath, false, remaining) || completedSave_;
  };
  for (int round = 0;; ++round) {
    data_.reset();
    index_.reset();
    if (!forReplacing && RecordExists(indexPath)) recover();
    try {
      index_ = open(indexPath);
      lock(index_.get());
      data_ = open(dataPath);
    } catch (const EArchiveError&) {
      // A file of a new pair that a save is putting in place: once its
      // record is gone, the files are there.
      if (round < 2 && RecordExists(indexPath)) continue;
      throw;
    }
    if (index_ && data_ && data_->IsSameFile(*index_)) {
      data_.reset();  // a second lock on the same file would wait for the first
      if (!isNamedBy(index_.get(), indexPath) || !isNamedBy(index_.get(), dataPath)) continue;
    } else {
      lock(data_.get());
      if (!isNamedBy(index_.get(), indexPath) || !isNamedBy(data_.get(), dataPath)) continue;
    }
    // A record whole and found under the locks is a dead save's; one cut
    // short that cannot be removed (a folder this process cannot write)
    // changes nothing.
    if (forReplacing || !ReadCommittedRecord(indexPath)) return;
  }
}

// ---- committing a pair --------------------------------------------------------

namespace {

// The record of a save in progress: written whole under a temporary name
// and locked before it is renamed to its own name, so that a record found
// there is either whole and held by its live save, or a dead save's. It is
// removed again unless the save has reached the point of keeping it.
class TRecordWriter {
 public:
  TRecordWriter(const std::string& path, const std::string& bytes, const std::string& indexTarget) : path_(path) {
    const std::string newPath = NameBeside(path, ".tmp");
    fd_ = FileCalls.Open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowCannotCreate(path, errno);
    FileCalls.Flock(fd_, LOCK_EX | LOCK_NB);
    int error = WriteAll(fd_, bytes.data(), bytes.size());
    if (error == 0 && FileCalls.Fsync(fd_) != 0) error = errno;
    if (error == 0 && FileCalls.Rename(newPath.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
      FileCalls.Unlink(newPath.c_str());
      kept_ = true;
      ThrowCannotWrite(indexTarget, error);
    }
  }
  ~TRecordWriter() {
    if (!kept_) Withdraw();
    if (fd_ >= 0) ::close(fd_);
  }
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // The save is past recall: the record stays for the next opening.
  void Keep() { kept_ = true; }
  // The save is done: the record goes.
  void Remove() {
    FileCalls.Unlink(path_.c_str());
    kept_ = true;
  }

 private:
  void Withdraw() {
    if (FileCalls.Unlink(path_.c_str()) == 0) SyncFolderOf(path_);
  }
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

TRecordFile DescribeNewFile(const std::string& tempPath, const std::string& target, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowCannotWrite(target, errno);
  return {AbsolutePath(tempPath), AbsolutePath(target), uint64_t(st.st_dev), uint64_t(st.st_ino),
          uint64_t(st.st_size)};
}

}  // namespace

struct TPairCommit {
  static void Run(TReplacingFile& index, TReplacingFile& data, const TSaveLocking& locking) {
    index.Finish();
    data.Finish();
    std::unique_ptr<TLockedPair> ownLock;
    if (locking.Held == nullptr) ownLock = TLockedPair::ForReplacing(index.target_, data.target_, locking.Wait);
    if (AreSameFile(index.finalPath_, data.finalPath_)) {
      data.Commit();  // the same path twice ends with the data file there
      return;
    }
    RecoverPair(index.target_, true, {});
    RemoveDeadFilesBeside(FolderOf(index.finalPath_), std::filesystem::path(index.finalPath_).filename());
    RemoveDeadFilesBeside(FolderOf(data.finalPath_), std::filesystem::path(data.finalPath_).filename());
    const std::string recordPath = CommitRecordPath(index.target_);
    RemoveDeadFilesBeside(FolderOf(recordPath), std::filesystem::path(recordPath).filename());

    const TCommitRecord record{DescribeNewFile(index.tempPath_, index.finalPath_, index.fd_),
                               DescribeNewFile(data.tempPath_, data.finalPath_, data.fd_)};
    // The new files' names must last once the record does: the flush of the
    // record's folder covers those in it; a data file in another folder has
    // its folder flushed first.
    const std::string indexFolder = FolderOf(recordPath);
    const std::string dataFolder = FolderOf(data.finalPath_);
    const bool twoFolders = !AreSameFile(indexFolder, dataFolder);
    if (twoFolders) {
      if (int error = SyncFolder(dataFolder); error != 0) ThrowCannotWrite(data.target_, error);
    }
    TSignalsHeld held;
    TRecordWriter writer(recordPath, RecordBytes(record), index.target_);
    if (int error = SyncFolder(indexFolder); error != 0) ThrowCannotWrite(index.target_, error);
    // The commit point is passed: from here on the new pair is the truth.
    RenameBoth(index, data, writer);
    int error = SyncFolder(indexFolder);
    if (error == 0 && twoFolders) error = SyncFolder(dataFolder);
    if (error != 0) {
      writer.Keep();  // the next opening checks that both are in place
      ThrowCannotWrite(index.target_, error);
    }
    writer.Remove();
    index.Close();
    data.Close();
  }

 private:
  static void RenameBoth(TReplacingFile& index, TReplacingFile& data, TRecordWriter& writer) {
    // Swapped, the old index keeps a name, so that a failing second rename
    // can still be undone.
    const char* newIndex = index.tempPath_.c_str();
    const char* indexTarget = index.finalPath_.c_str();
    bool swapped = FileCalls.Exchange(newIndex, indexTarget) == 0;
    if (!swapped && FileCalls.Rename(newIndex, indexTarget) != 0) ThrowCannotCreate(index.target_, errno);
    index.MarkInPlace();
    if (FileCalls.Rename(data.tempPath_.c_str(), data.finalPath_.c_str()) != 0) {
      const int error = errno;
      if (swapped && FileCalls.Exchange(newIndex, indexTarget) == 0) {
        index.state_ = TReplacingFile::TState::Finished;  // removed with the object
        ThrowCannotCreate(data.target_, error);
      }
      // The record stays, and so does the new data file it names.
      writer.Keep();
      data.MarkInPlace();
      throw EArchiveError(CannotText("create file", data.target_, SystemErrorText(error)) +
                          ". The save is completed when the archive is next opened.");
    }
    data.MarkInPlace();
    if (swapped) FileCalls.Unlink(newIndex);  // the old index
  }
};

void CommitPair(TReplacingFile& index, TReplacingFile& data, const TSaveLocking& locking) {
  TPairCommit::Run(index, data, locking);
}
