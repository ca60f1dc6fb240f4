#include "files/Paths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

std::string PlaceOf(const std::string& path) {
  char folder[PATH_MAX];
  if (::realpath(FolderOf(path).c_str(), folder) == nullptr) return {};
  const std::string name = FileNameOf(path);
  const std::string base(folder);
  return base == "/" ? "/" + name : base + "/" + name;
}

bool AreSameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  const bool firstExists = ::stat(first.c_str(), &a) == 0;
  const bool secondExists = ::stat(second.c_str(), &b) == 0;
  if (firstExists && secondExists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (firstExists || secondExists) return false;
  // Neither is there yet: one file once written when both name one place.
  std::error_code ec1, ec2;
  const auto place1 = std::filesystem::weakly_canonical(first, ec1);
  const auto place2 = std::filesystem::weakly_canonical(second, ec2);
  return ec1 || ec2 ? first == second : place1 == place2;
}

bool WritesOverFile(const std::string& output, const std::string& file, bool followLink) {
  struct stat out {}, target {}, link {};
  if ((followLink ? ::stat(output.c_str(), &out) : ::lstat(output.c_str(), &out)) != 0) return false;
  auto same = [&out](const struct stat& other) { return out.st_dev == other.st_dev && out.st_ino == other.st_ino; };
  if (::stat(file.c_str(), &target) == 0 && same(target)) return true;
  // A link replaced at its own place: `file` named through that very link.
  return !followLink && ::lstat(file.c_str(), &link) == 0 && same(link);
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileIdentity{st.st_dev, st.st_ino, st.st_size,
                       int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}
