#pragma once
// The file-system services the core needs, on POSIX calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The path made absolute and normalised (not resolving links), as the user
// is shown it in error messages.
std::string AbsolutePath(const std::string& path);

// The operating system's description of an error number.
std::string SystemErrorText(int error);

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error);
[[noreturn]] void ThrowCannotOpen(const std::string& path, const std::string& reason);
[[noreturn]] void ThrowCannotCreate(const std::string& path, int error);

// An open regular file for reading whole, with a shared advisory lock held
// while it is open, so that a writer holding an exclusive lock is noticed.
class TFileForLoading {
 public:
  explicit TFileForLoading(const std::string& path);  // "Cannot open file ..."
  ~TFileForLoading();
  TFileForLoading(const TFileForLoading&) = delete;
  TFileForLoading& operator=(const TFileForLoading&) = delete;

  int64_t Size() const { return size_; }
  // Reads exactly n bytes; "Stream read error" when the file runs short.
  void ReadExactly(void* buffer, size_t n);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// The link and rename calls of the replacing files. Tests swap them to see a
// refused hard link or a failed rename; everything else leaves them alone.
struct TFileCalls {
  int (*Link)(const char* from, const char* to);
  int (*Rename)(const char* from, const char* to);
};
extern TFileCalls FileCalls;

// Replaces a file without ever leaving it half written: the bytes go to a new
// file beside the target, which is flushed to disk and only then renamed over
// the target. Until Commit the target is untouched; a TReplacingFile that is
// destroyed without Commit removes its new file.
class TReplacingFile {
 public:
  // With flushToDisk false the file is renamed into place without waiting
  // for the disk, for a batch of files that can be written again.
  explicit TReplacingFile(const std::string& target, bool flushToDisk = true);  // "Cannot create file ..."
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  void Write(const void* bytes, size_t n);
  // Writes the pieces one after another, many of them to a system call: the
  // same bytes as a Write for each, without paying a call for every piece.
  struct TPiece {
    const uint8_t* Bytes;
    size_t Size;
  };
  void WritePieces(const std::vector<TPiece>& pieces);
  // Flushes the new file to disk and closes it.
  void Finish();
  // Finishes if needed, then renames the new file over the target and
  // flushes the folder. Once a write or Finish has failed, Commit fails
  // again with that error and never puts the file in place.
  void Commit();

 private:
  friend void CommitBoth(TReplacingFile& first, TReplacingFile& second);

  // Writing: bytes may still come. Finished: flushed and closed, ready for
  // the rename. InPlace: renamed over the target. Failed: a write, the flush
  // or the close failed; the new file can only be removed.
  enum class TState { Writing, Finished, InPlace, Failed };

  [[noreturn]] void ThrowWriteError(int error);
  void RenameIntoPlace();

  std::string target_;      // the path the user named
  std::string finalPath_;   // where the bytes land (a link's target)
  std::string tempPath_;
  int fd_ = -1;
  bool flushToDisk_ = true;
  TState state_ = TState::Writing;
  int error_ = 0;           // what made the file Failed
};

// Replaces two files so that a failure anywhere leaves both as they were:
// both new files are finished before either is renamed into place, the old
// first file is kept under a second name (a hard link, or a synced copy where
// the file system refuses the link), and when the second cannot be renamed,
// the first target gets its old file back. Should that fail too, the error
// names where the old file is kept. When both name one file, only the first
// is put in place. The folders are flushed once both renames are done.
void CommitBoth(TReplacingFile& first, TReplacingFile& second);
