// The commit record's parser on any bytes: it never reads past them, and a
// record it takes is written back byte for byte as it was read, so nothing
// it accepts means more than one thing. The names it gives for the save's
// new files are then judged as an opening judges them before acting on them.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "files/CommitRecord.h"
#include "files/NamesBeside.h"
#include "files/Paths.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A name taken for a save's new file beside its target is a hidden plain
// name in the target's folder, and no export's; every name a save makes
// beside the target is taken.
void CheckNewFileNames(const TRecordFile& file) {
  const std::string target = FileNameOf(file.Target);
  const std::string_view name = file.NewFile;
  if (IsTemporaryName(name, target, TTemporaryKind::Save)) {
    Check(name.size() > 2 && name[0] == '.' && name.ends_with(".tmp") && name.find('/') == std::string_view::npos);
    Check(!IsTemporaryName(name, target, TTemporaryKind::Export));
  }
  if (target.empty()) return;  // a path to a folder ("dir/"), which no save writes
  const std::string made = FileNameOf(TemporaryBeside(file.Target, TTemporaryKind::Save));
  Check(IsTemporaryName(made, target, TTemporaryKind::Save) && IsTemporaryName(made, "", TTemporaryKind::Save));
  Check(!IsTemporaryName(made, target, TTemporaryKind::Export));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string why;
  const std::optional<TCommitRecord> record = ParseRecord(input, why);
  if (!record) {
    Check(!why.empty());  // a refusal always says why
    return 0;
  }
  Check(why.empty() && RecordBytes(*record) == input);
  CheckNewFileNames(record->Index);
  CheckNewFileNames(record->Data);
  return 0;
}
