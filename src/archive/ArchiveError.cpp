#include "archive/ArchiveError.h"

#include "archive/FileIo.h"

std::string CannotText(std::string_view what, const std::string& path, std::string_view reason) {
  return "Cannot " + std::string(what) + " \"" + AbsolutePath(path) + "\". " + std::string(reason);
}
