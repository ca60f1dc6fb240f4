#pragma once
// The one error type of the core and the texts it carries, each built here
// once; its message is what the user is shown.
#include <stdexcept>
#include <string>
#include <string_view>

class EArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failed-read error of byte images: a copy whose source ran short.
inline constexpr const char* StreamReadErrorText = "Stream read error";
// A size past what a byte image or an archive can hold.
inline constexpr const char* OutOfMemoryText = "Out of memory";

// The path made absolute and normalised (not resolving links), as the user
// is shown it in error messages.
std::string AbsolutePath(const std::string& path);

// What could not be done with a file or folder, its path made absolute, and
// why: "Cannot open file "/home/a/sound.mul". No such file or directory".
std::string CannotText(std::string_view what, const std::string& path, std::string_view reason);
