#pragma once
// Paths, error texts, folder flushes and the table of every call that
// changes the file system, shared by the modules that read and replace files.
#include <signal.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <string>

#include "archive/ArchiveError.h"  // AbsolutePath

// The folder that holds the path ("." for a bare name).
std::string FolderOf(const std::string& path);

// The operating system's description of an error number.
std::string SystemErrorText(int error);

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error);
[[noreturn]] void ThrowCannotOpen(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowCannotCreate(const std::string& path, int error);
[[noreturn]] void ThrowCannotCreate(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowCannotWrite(const std::string& path, int error);

// Whether both paths name one file: the same device and inode, through links
// too; or, when neither exists yet, the same place (links on the way resolved).
bool AreSameFile(const std::string& first, const std::string& second);

// Every call through which the core changes the file system (or takes a
// lock that orders such changes). Tests swap entries to inject a failure, or
// wrap all of them to stop the process before or after any one; everything
// else leaves the table alone. Reading calls are not in it.
struct TFileCalls {
  int (*Open)(const char* path, int flags, mode_t mode);  // opens that create or write
  ssize_t (*Write)(int fd, const void* bytes, size_t n);
  ssize_t (*Writev)(int fd, const iovec* pieces, int count);
  ssize_t (*CopyFileRange)(int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags);
  int (*Fsync)(int fd);
  int (*Syncfs)(int fd);
  int (*Rename)(const char* from, const char* to);
  // Swaps two names in one step (renameat2 RENAME_EXCHANGE).
  int (*Exchange)(const char* first, const char* second);
  int (*Link)(const char* from, const char* to);
  int (*Unlink)(const char* path);
  int (*Mkdir)(const char* path, mode_t mode);
  int (*Flock)(int fd, int operation);
};
extern TFileCalls FileCalls;
// The table as the system gives it, for tests to restore or wrap.
extern const TFileCalls SystemFileCalls;

// Writes all n bytes to fd; returns 0 or the error number.
int WriteAll(int fd, const void* bytes, size_t n);

// Flushes a folder, so that the names created, renamed or removed in it
// last; returns 0 or the error number. A file system that cannot flush a
// folder (EINVAL, ENOTSUP) keeps its names without one: that counts as done.
int SyncFolder(const std::string& folder);
// Flushes the folder that holds the path.
int SyncFolderOf(const std::string& path);

// Creates the folder and any missing folders above it, flushing each new one
// into its parent so that it outlasts a power cut: "Cannot create folder ...".
void MakeFolders(const std::string& folder);

// A fresh name beside the file: "." and at most the first 32 bytes of its
// name, so that the user can tell whose it is, then "." and 8 random letters
// or digits, then the ending (".tmp", ".old"). Its length is bounded, so any
// name the file system takes for the target leaves room for it.
std::string NameBeside(const std::string& path, const char* ending);
// Whether the file name has the form NameBeside gives for a file named
// `target` (any target when empty) with one of the endings.
bool IsNameBeside(const std::string& fileName, const std::string& target);

// Removes the files in the folder that NameBeside names for `target` (for
// any target when empty): new files of a save, old files kept by one, that
// no live process holds a lock on, so what a process killed part way left.
// A file that its writer still holds locked is left alone.
void RemoveDeadFilesBeside(const std::string& folder, const std::string& target);

// Files that a process is writing and removes again when it ends by SIGINT,
// SIGTERM or SIGHUP (as git's tempfile does). Registering installs the
// handler, unless the program has one of its own for the signal.
struct TTemporarySlot;
class TTemporaryRegistration {
 public:
  TTemporaryRegistration() = default;
  explicit TTemporaryRegistration(const std::string& path);
  ~TTemporaryRegistration() { Release(); }
  TTemporaryRegistration(const TTemporaryRegistration&) = delete;
  TTemporaryRegistration& operator=(const TTemporaryRegistration&) = delete;
  TTemporaryRegistration(TTemporaryRegistration&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  TTemporaryRegistration& operator=(TTemporaryRegistration&& other) noexcept;
  // The file is no longer removed at a signal (it was renamed into place).
  void Release();

 private:
  TTemporarySlot* slot_ = nullptr;
};

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: from the commit
// point of a save to its end, which a signal must not cut in two.
class TSignalsHeld {
 public:
  TSignalsHeld();
  ~TSignalsHeld();
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Makes a write beyond the file-size limit fail with EFBIG ("File too
// large") instead of ending the program: the programs call it at start.
void IgnoreFileSizeSignal();
