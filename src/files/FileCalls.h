#pragma once
// The table of every call that the core (src/files, src/archive, src/wave
// but src/wave/qt) makes to the system, and the small steps built on it:
// writing a whole buffer, flushing a folder, creating folders.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <vector>

// One entry for each call, in the shape of a system call, so that a test can
// swap one to inject a failure, or wrap all of them to stop the process
// before or after any one; everything else leaves the table alone.
//
// What is true of it:
// - The core calls the system through it alone. A grep of the core's sources
//   for system calls by name finds them only in FileCalls.cpp (the table's
//   entries) and in SignalCleanup.cpp, the one exception: a signal handler
//   must make only async-signal-safe calls and cannot trust a table that a
//   test may be swapping, so it unlinks and removes folders itself, and the
//   file installs its handlers and masks signals directly.
// - std::filesystem is used elsewhere for path arithmetic alone (parent,
//   file name, lexically_normal, lexically_relative), which asks the system
//   nothing; its one call that does, a folder's listing, is ListFolder's.
//   realpath resolves links by lstat and readlink of its own: it is one
//   entry, Realpath.
// - Not in it: what the standard library does for itself (memory, clocks,
//   the sleep between two tries for a lock, std::random_device's seed), and
//   error texts (strerror_r), which ask the system about no file.
// - The core makes no link, symlink, rmdir, truncate or plain read call
//   (every read is at an offset, Pread), so the table has none.
struct TFileCalls {
  // ---- Calls that change the file system, or take a lock that orders such
  // changes. The crash test stops the process before and after each one.
  int (*Open)(const char* path, int flags, mode_t mode);  // opens that create or write
  ssize_t (*Write)(int fd, const void* bytes, size_t n);
  ssize_t (*Writev)(int fd, const iovec* pieces, int count);
  ssize_t (*CopyFileRange)(int in, off_t* inOffset, int out, off_t* outOffset, size_t n, unsigned flags);
  int (*Fsync)(int fd);
  int (*Syncfs)(int fd);
  int (*Rename)(const char* from, const char* to);
  // Swaps two names in one step (renameat2 RENAME_EXCHANGE).
  int (*Exchange)(const char* first, const char* second);
  int (*Unlink)(const char* path);
  int (*Mkdir)(const char* path, mode_t mode);
  // A new file's permissions and owner, taken from the file it replaces.
  int (*Fchmod)(int fd, mode_t mode);
  int (*Fchown)(int fd, uid_t owner, gid_t group);
  int (*Flock)(int fd, int operation);

  // ---- Calls that read or look, and change nothing on disk. The read-fault
  // test fails each Pread in turn.
  // Opens for reading only (O_RDONLY): files to read or lock, and folders
  // to flush or lock.
  int (*OpenToRead)(const char* path, int flags);
  ssize_t (*Pread)(int fd, void* buffer, size_t n, off_t offset);
  int (*Close)(int fd);
  // A file's type, size, times, owner and mode, and its identity (device
  // and inode), by path (links followed, or not: Lstat) or open file.
  int (*Stat)(const char* path, struct stat* st);
  int (*Lstat)(const char* path, struct stat* st);
  int (*Fstat)(int fd, struct stat* st);
  // Whether this process may read or write the path (AT_EACCESS).
  int (*Faccessat)(int folder, const char* path, int mode, int flags);
  // The path with every link resolved, made absolute.
  char* (*Realpath)(const char* path, char* resolved);
  // The working folder, which a relative path starts from.
  char* (*Getcwd)(char* buffer, size_t size);
  // The names in a folder, "." and ".." left out; 0 or the error number.
  int (*ListFolder)(const char* folder, std::vector<std::string>& names);
  // Advice about a file's cached pages (posix_fadvise).
  int (*Fadvise)(int fd, off_t offset, off_t length, int advice);

  // ---- The process and its memory.
  uid_t (*Geteuid)();
  pid_t (*Getpid)();
  int (*Madvise)(void* start, size_t n, int advice);

  // ---- Shared libraries opened at run time (the audio libraries).
  void* (*Dlopen)(const char* name, int flags);
  void* (*Dlsym)(void* library, const char* name);
  char* (*Dlerror)();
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
