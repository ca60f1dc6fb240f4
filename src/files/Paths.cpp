/*
 * Tells where a path leads and whether two paths mean one file, asking the file system afresh at
 * each call. Comparisons rest on the device and inode that IdentityOf reads; AreSameFile turns to
 * resolved folders and then to spelling only when neither path can be looked up. A failed stat or
 * realpath gives an empty result or the path unchanged, with errno not passed on.
 */
#include "files/Paths.h"

#include <climits>
#include <filesystem>

#include "files/ArchiveError.h"
#include "files/FileCalls.h"

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (FileCalls.Lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    // Realpath fails on a link whose target is missing; the link's own path is then returned.
    if (FileCalls.Realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

std::string PlaceOf(const std::string& path) {
  char folder[PATH_MAX];
  if (FileCalls.Realpath(FolderOf(path).c_str(), folder) == nullptr) return {};
  const std::string name = FileNameOf(path);
  const std::string base(folder);
  // The root already ends in a slash: "/" and "a" give "/a", while "/tmp" and "a" give "/tmp/a".
  return base == "/" ? "/" + name : base + "/" + name;
}

bool AreSameFile(const std::string& first, const std::string& second) {
  const std::optional<TFileIdentity> a = IdentityOf(first), b = IdentityOf(second);
  // With just one file there, an empty optional never equals a filled one, so the answer is false.
  if (a || b) return a == b;
  // Neither is there yet: one file once written when both name one place;
  // where a folder is missing too, when both spell one absolute path.
  const std::string place1 = PlaceOf(first), place2 = PlaceOf(second);
  if (!place1.empty() && !place2.empty()) return place1 == place2;
  return AbsolutePath(first) == AbsolutePath(second);
}

bool WritesOverFile(const std::string& output, const std::string& file, bool followLink) {
  const std::optional<TFileIdentity> out = IdentityOf(output, followLink);
  if (!out) return false;
  if (IdentityOf(file) == out) return true;
  // A link replaced at its own place: `file` named through that very link.
  return !followLink && IdentityOf(file, false) == out;
}

TFileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::optional<TFileIdentity> IdentityOf(const std::string& path, bool followLink) {
  struct stat st {};
  if ((followLink ? FileCalls.Stat : FileCalls.Lstat)(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<TFileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (FileCalls.Stat(path.c_str(), &st) != 0) return std::nullopt;
  // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return TFileStamp{IdentityOf(st), st.st_size, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}
