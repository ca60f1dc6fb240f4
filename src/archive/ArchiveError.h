#pragma once
// The one error type of the core and its fixed texts; its message is what
// the user is shown.
#include <stdexcept>

class EArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failed-read error of byte images: a copy whose source ran short.
inline constexpr const char* StreamReadErrorText = "Stream read error";
