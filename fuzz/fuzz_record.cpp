// The commit record's parser on any bytes: it never reads past them, and a
// record it takes is written back byte for byte as it was read, so nothing
// it accepts means more than one thing.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "archive/CommitRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string why;
  const std::optional<TCommitRecord> record = ParseRecord(input, why);
  if (!record) {
    if (why.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!why.empty() || RecordBytes(*record) != input) std::abort();
  return 0;
}
