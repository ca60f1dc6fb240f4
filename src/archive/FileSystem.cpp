/*
 * Gives the archive code its file-system primitives: error texts, durable folder creation,
 * temporary names and their cleanup. Most changing calls go through the FileCalls table, so a
 * swapped entry affects this code and its callers alike; the signal handler calls unlink directly.
 * NameBeside and IsNameBeside must agree on one name format, because RemoveDeadFilesBeside deletes
 * what the second recognises once it gets the file's lock. Registered temporary paths live in a
 * lock-free list that ordinary threads fill and the handler walks.
 */
#include "archive/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "archive/ArchiveError.h"

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

void ThrowCannotOpen(const std::string& path, int error) { ThrowCannotOpen(path, SystemErrorText(error)); }

void ThrowCannotOpen(const std::string& path, const std::string& reason) {
  throw EArchiveError(CannotText("open file", path, reason));
}

void ThrowCannotCreate(const std::string& path, int error) { ThrowCannotCreate(path, SystemErrorText(error)); }

void ThrowCannotCreate(const std::string& path, const std::string& reason) {
  throw EArchiveError(CannotText("create file", path, reason));
}

void ThrowCannotWrite(const std::string& path, int error) {
  throw EArchiveError(CannotText("write file", path, SystemErrorText(error)));
}

bool AreSameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  const bool firstExists = ::stat(first.c_str(), &a) == 0;
  const bool secondExists = ::stat(second.c_str(), &b) == 0;
  // Inode numbers are unique only within one file system, so the device has to match as well.
  if (firstExists && secondExists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (firstExists || secondExists) return false;
  // Neither is there yet: one file once written when both name one place.
  std::error_code ec1, ec2;
  // Resolves the part of the path that exists and normalises the rest as text. If either path
  // fails to resolve, the plain strings are compared.
  const auto place1 = std::filesystem::weakly_canonical(first, ec1);
  const auto place2 = std::filesystem::weakly_canonical(second, ec2);
  return ec1 || ec2 ? first == second : place1 == place2;
}

// ---- the table of calls -----------------------------------------------------

namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int ExchangeNames(const char* first, const char* second) {
  return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

}  // namespace

// Entries are matched to TFileCalls by position. Several neighbours share a signature (fsync and
// syncfs; rename, exchange and link), so a wrong order there would still compile.
const TFileCalls SystemFileCalls{OpenFile, ::write, ::writev,      ::copy_file_range, ::fsync, ::syncfs,
                                 ::rename, ExchangeNames, ::link, ::unlink,  ::mkdir, ::flock};
TFileCalls FileCalls = SystemFileCalls;

int WriteAll(int fd, const void* bytes, size_t n) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. Each
    // request is capped at 1 GiB, below the most that Linux moves in one call.
    ssize_t put = FileCalls.Write(fd, in, std::min(n, size_t{1} << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // No progress and no errno: reported as an I/O error, since retrying could loop forever.
    if (put == 0) return EIO;
    in += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

// ---- folders ----------------------------------------------------------------

int SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is saved here because close may overwrite it.
  int error = FileCalls.Fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems answer a folder's flush with EINVAL (or ENOTSUP):
  // they order their names without one, so there is nothing to wait for.
  return error == EINVAL || error == ENOTSUP ? 0 : error;
}

int SyncFolderOf(const std::string& path) { return SyncFolder(FolderOf(path)); }

void MakeFolders(const std::string& folder) {
  auto fail = [&](int error) {
    throw EArchiveError(CannotText("create folder", folder, SystemErrorText(error)));
  };
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
    return;
  }
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  std::string parent = path.parent_path().string();
  if (!path.has_filename()) parent = path.parent_path().parent_path().string();  // "dir/" ends in a separator
  // Parents come first: for "a/b/c" with nothing there, the calls make and flush "a", then "a/b",
  // then "a/b/c". The comparison with folder stops the recursion at a root, which is its own
  // parent.
  if (!parent.empty() && parent != folder) MakeFolders(parent);
  // EEXIST is accepted because another process may create the folder between the stat above and
  // this call.
  if (FileCalls.Mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
  if (int error = SyncFolder(parent.empty() ? "." : parent); error != 0) fail(error);
}

// ---- names beside a file ----------------------------------------------------

namespace {

constexpr size_t KeptNameBytes = 32;
constexpr size_t RandomLetters = 8;
const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  // The counter separates calls within a process, and the pid separates a forked child, which
  // inherits both seed and counter.
  std::minstd_rand rng(seed ^ static_cast<unsigned>(::getpid()) ^ (counter++ * 2654435761u));
  std::string s;
  for (size_t i = 0; i < RandomLetters; ++i) s += Letters[rng() % (sizeof Letters - 1)];
  return s;
}

// The part of the name NameBeside keeps: at most 32 bytes, not cut inside a
// UTF-8 sequence.
std::string KeptName(const std::string& name) {
  // name[keep] is the first byte dropped; while it is a continuation byte, the cut moves back. A
  // three-byte character at offsets 31 to 33 moves it from 32 to 31, dropping the whole character.
  size_t keep = std::min(name.size(), KeptNameBytes);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

}  // namespace

std::string NameBeside(const std::string& path, const char* ending) {
  std::filesystem::path file(path);
  std::string folder = file.parent_path().string();
  return (folder.empty() ? std::string() : folder + "/") + "." + KeptName(file.filename().string()) + "." +
         RandomSuffix() + ending;
}

bool IsNameBeside(const std::string& fileName, const std::string& target) {
  for (std::string_view ending : {".tmp", ".old"}) {
    // The tail is the dot, 8 letters and the ending: 13 bytes. In ".data.bin.k3x9q0ab.tmp", 22
    // bytes long, the kept name is the 8 bytes from offset 1, the dot is at 9 and the letters
    // start at 10.
    const size_t tail = 1 + RandomLetters + ending.size();
    if (fileName.size() < 1 + tail || fileName[0] != '.' || !fileName.ends_with(ending)) continue;
    const std::string kept = fileName.substr(1, fileName.size() - 1 - tail);
    const std::string random = fileName.substr(fileName.size() - RandomLetters - ending.size(), RandomLetters);
    if (fileName[fileName.size() - tail] != '.') continue;
    if (random.find_first_not_of(Letters) != std::string::npos) continue;
    // Targets that share their first 32 bytes match each other's files, so a match alone does not
    // tell whose file it is.
    if (target.empty() ? !kept.empty() : kept == KeptName(target)) return true;
  }
  return false;
}

void RemoveDeadFilesBeside(const std::string& folder, const std::string& target) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (!IsNameBeside(item.path().filename().string(), target)) continue;
    // A writer holds its new file locked while it lives: only a file whose
    // lock can be had is a dead one's.
    int fd = ::open(item.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // flock locks belong to the open file description, so a file this same process holds locked
    // through another descriptor is refused too, and a save's own locked files survive its
    // cleanup.
    if (FileCalls.Flock(fd, LOCK_EX | LOCK_NB) == 0) FileCalls.Unlink(item.path().c_str());
    ::close(fd);
  }
}

// ---- removal at a signal ----------------------------------------------------

// The registered paths, in slots that are never freed: a signal handler can
// walk them at any moment, and a slot is reused once its path is released.
struct TTemporarySlot {
  // Null marks a free slot; otherwise the slot owns a strdup copy, which Release frees.
  std::atomic<char*> Path{nullptr};
  TTemporarySlot* Next = nullptr;
};

namespace {

std::atomic<TTemporarySlot*> TemporarySlots{nullptr};

// Removes every registered file, then ends the process by the signal's
// default action.
void RemoveTemporariesAndDie(int signal) {
  // Only atomic loads and async-signal-safe calls are allowed here. The signal is blocked while
  // its handler runs, so the one raised at the end takes effect on return.
  for (TTemporarySlot* slot = TemporarySlots.load(); slot != nullptr; slot = slot->Next) {
    if (char* path = slot->Path.load()) ::unlink(path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallSignalHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    // Under nohup, for example, SIGHUP arrives ignored and stays so.
    if (old.sa_handler != SIG_DFL) continue;  // ignored, or the program's own
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

TTemporaryRegistration::TTemporaryRegistration(const std::string& path) {
  InstallSignalHandlers();
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  for (TTemporarySlot* slot = TemporarySlots.load(); slot != nullptr; slot = slot->Next) {
    // Reset for each slot, because a failed exchange overwrites it with the path found there.
    char* expected = nullptr;
    if (slot->Path.compare_exchange_strong(expected, copy)) {
      slot_ = slot;
      return;
    }
  }
  slot_ = new TTemporarySlot;
  // The path and Next are set before the slot is published, so a handler never meets a half-built
  // slot. A failed exchange below reloads the current head into Next.
  slot_->Path.store(copy);
  slot_->Next = TemporarySlots.load();
  while (!TemporarySlots.compare_exchange_weak(slot_->Next, slot_)) {
  }
}

TTemporaryRegistration& TTemporaryRegistration::operator=(TTemporaryRegistration&& other) noexcept {
  if (this != &other) {
    // Without this, the path held so far would stay registered with no owner left to release it.
    Release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void TTemporaryRegistration::Release() {
  if (slot_ == nullptr) return;
  // The path leaves the slot before it is freed, so a handler that starts afterwards finds null;
  // the slot is then open for reuse.
  std::free(slot_->Path.exchange(nullptr));
  slot_ = nullptr;
}

TSignalsHeld::TSignalsHeld() {
  sigset_t held;
  ::sigemptyset(&held);
  // These must be the signals InstallSignalHandlers covers. The mask belongs to the calling
  // thread, so the object must be destroyed on the thread that made it.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &old_);
}

// Restores the earlier mask instead of unblocking, so nested holds and signals the caller had
// blocked stay blocked. A signal that arrived meanwhile is delivered once unblocked.
TSignalsHeld::~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
