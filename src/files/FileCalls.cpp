/*
 * Points each entry of the call table at the system's own function, or at a small wrapper where
 * the shapes differ, and builds a few steps on the table. Those steps call through FileCalls, so
 * an entry swapped there takes effect in them too. Errors travel up as numbers until MakeFolders,
 * which creates parents first and flushes each new name, turns them into an exception.
 */
#include "files/FileCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "files/ArchiveError.h"
#include "files/Paths.h"

namespace {

// open takes variable arguments, so its address does not fit the table's pointer type; this gives
// it a fixed shape.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenToRead(const char* path, int flags) { return ::open(path, flags | O_RDONLY); }

int ExchangeNames(const char* first, const char* second) {
  return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

// Names gathered before an error stay in the vector, so a caller that ignores the result still
// sees a partial list.
int ListFolder(const char* folder, std::vector<std::string>& names) {
  std::error_code error;
  for (std::filesystem::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
    names.push_back(item->path().filename().string());
  }
  return error ? error.value() : 0;
}

}  // namespace

const TFileCalls SystemFileCalls{
    .Open = OpenFile,
    .Write = ::write,
    .Writev = ::writev,
    .CopyFileRange = ::copy_file_range,
    .Fsync = ::fsync,
    .Syncfs = ::syncfs,
    .Rename = ::rename,
    .Exchange = ExchangeNames,
    .Unlink = ::unlink,
    .Mkdir = ::mkdir,
    .Fchmod = ::fchmod,
    .Fchown = ::fchown,
    .Flock = ::flock,
    .OpenToRead = OpenToRead,
    .Pread = ::pread,
    .Close = ::close,
    .Stat = ::stat,
    .Lstat = ::lstat,
    .Fstat = ::fstat,
    .Faccessat = ::faccessat,
    .Realpath = ::realpath,
    .Getcwd = ::getcwd,
    .ListFolder = ListFolder,
    .Fadvise = ::posix_fadvise,
    .Geteuid = ::geteuid,
    .Getpid = ::getpid,
    .Madvise = ::madvise,
    .Dlopen = ::dlopen,
    .Dlsym = ::dlsym,
    .Dlerror = ::dlerror,
};
// A copy, so that swapping an entry here leaves SystemFileCalls whole to restore from.
TFileCalls FileCalls = SystemFileCalls;

int WriteAll(int fd, const void* bytes, size_t n) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    ssize_t put = FileCalls.Write(fd, in, std::min(n, size_t{1} << 30));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A write that takes nothing and reports no error would otherwise repeat forever.
    if (put == 0) return EIO;
    in += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  int fd = FileCalls.OpenToRead(folder.c_str(), O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is kept before Close, which may overwrite it.
  int error = FileCalls.Fsync(fd) == 0 ? 0 : errno;
  FileCalls.Close(fd);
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
  if (FileCalls.Stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail(ENOTDIR);
    return;
  }
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  std::string parent = path.parent_path().string();
  if (!path.has_filename()) parent = path.parent_path().parent_path().string();  // "dir/" ends in a separator
  // For "a/b/c" this recurses to "a/b", then "a". An empty parent ends it for a relative path, and
  // a parent equal to the folder ends it at the root.
  if (!parent.empty() && parent != folder) MakeFolders(parent);
  // EEXIST is accepted because another process may have created the folder since the Stat above.
  if (FileCalls.Mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
  if (int error = SyncFolder(parent.empty() ? "." : parent); error != 0) fail(error);
}
