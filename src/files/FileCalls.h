#pragma once
// The table of every call through which the core changes the file system,
// and the small steps built on it: writing a whole buffer, flushing a
// folder, creating folders.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>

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
