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
  // Reads up to n bytes at the offset without moving the file position;
  // returns how many, fewer only at the end of the file. "Stream read error"
  // on a failed read.
  size_t ReadAt(void* buffer, size_t n, int64_t offset) const;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// Replaces a file without ever leaving it half written: the bytes go to a new
// file beside the target, which is flushed to disk and only then renamed over
// the target. Until Commit the target is untouched; a TReplacingFile that is
// destroyed without Commit removes its new file.
class TReplacingFile {
 public:
  struct TOptions {
    // False: the file is renamed into place without waiting for the disk,
    // for a batch of files that can be written again.
    bool FlushToDisk = true;
    // True: a target that is a symbolic link passes the bytes on to the
    // link's target. False: the link itself is replaced, as a rename does.
    bool FollowLink = true;
    // True: a target that does not exist yet is created under an exclusive
    // create (which never follows a link) and written in place, saving the
    // rename; until Commit it is removed again on failure.
    bool CreateMissingInPlace = false;
  };
  explicit TReplacingFile(const std::string& target, bool flushToDisk = true)  // "Cannot create file ..."
      : TReplacingFile(target, TOptions{.FlushToDisk = flushToDisk}) {}
  TReplacingFile(const std::string& target, const TOptions& options);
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
  // Finishes if needed, then renames the new file over the target.
  void Commit();

  const std::string& TemporaryPath() const { return tempPath_; }

 private:
  friend void CommitBoth(TReplacingFile& first, TReplacingFile& second);

  [[noreturn]] void ThrowWriteError(int error);

  std::string target_;      // the path the user named
  std::string finalPath_;   // where the bytes land (a link's target)
  std::string tempPath_;
  int fd_ = -1;
  bool flushToDisk_ = true;
  bool committed_ = false;
};

// Replaces two files so that a failure anywhere leaves both as they were:
// both new files are finished before either is renamed into place, and when
// the second cannot be renamed, the first target gets its old file back.
void CommitBoth(TReplacingFile& first, TReplacingFile& second);
