/*
 * Keeps a stamp of each file taken when Remember is called, and later compares it with a fresh one
 * to detect change. Remember therefore belongs right after the read or write it records: a later
 * call would take in another program's change as known.
 */
#include "files/KnownFiles.h"

#include "files/ArchiveError.h"

void TKnownFiles::Remember(const std::string& indexPath, const std::string& dataPath) {
  for (const auto& [path, isIndex] : {std::pair{&indexPath, true}, std::pair{&dataPath, false}}) {
    std::erase_if(files_, [file = path](const TKnownFile& known) { return AreSameFile(known.Path, *file); });
    files_.push_back({*path, isIndex, StampOf(*path)});
  }
}

const TKnownFiles::TKnownFile* TKnownFiles::FileAt(const std::string& path) const {
  for (const TKnownFile& known : files_) {
    if (WritesOverFile(path, known.Path)) return &known;
  }
  return nullptr;
}

std::vector<std::string> TKnownFiles::ChangedOnDisk(const std::string& indexPath, const std::string& dataPath) const {
  std::vector<std::string> changed;
  for (const TKnownFile& known : files_) {
    const bool replaced = AreSameFile(indexPath, known.Path) || AreSameFile(dataPath, known.Path);
    // A file that was absent when remembered and exists now counts as changed too, since an empty
    // stamp differs from a real one.
    if (replaced && StampOf(known.Path) != known.Stamp) changed.push_back(AbsolutePath(known.Path));
  }
  return changed;
}
