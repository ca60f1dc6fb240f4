/*
 * Builds the path part of error messages: CannotText passes its path through AbsolutePath before
 * quoting it.
 */
#include "archive/ArchiveError.h"

#include <filesystem>

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // On failure the message still shows the path as given.
  if (ec) return path;
  return absolute.lexically_normal().string();
}

std::string CannotText(std::string_view what, const std::string& path, std::string_view reason) {
  return "Cannot " + std::string(what) + " \"" + AbsolutePath(path) + "\". " + std::string(reason);
}
