#pragma once
// The files of an archive as a program last read or wrote them, so that it
// can tell later whether an output would write over one of them, and whether
// another program has changed one since. Every save of ours replaces files,
// so another program's save shows as another identity, and a write in place
// as another size or modification time. Nothing is locked meanwhile: an
// archive may stay loaded for hours.
#include <optional>
#include <string>
#include <vector>

#include "files/Paths.h"

class TKnownFiles {
 public:
  struct TKnownFile {
    std::string Path;
    bool IsIndex = false;
    std::optional<TFileStamp> Stamp;  // as read or written; nothing when no file was there
  };

  // Forgets every file, before another archive is remembered.
  void Clear() { files_.clear(); }
  // Remembers both files as they are on disk now, each in place of a known
  // file that its path names. The same path twice holds the data file.
  void Remember(const std::string& indexPath, const std::string& dataPath);
  // The known file that writing the path would replace (WritesOverFile), if
  // any.
  const TKnownFile* FileAt(const std::string& path) const;
  // Of the known files that a save to the two paths would replace, those
  // that another program has changed or replaced since: their absolute paths.
  std::vector<std::string> ChangedOnDisk(const std::string& indexPath, const std::string& dataPath) const;

 private:
  std::vector<TKnownFile> files_;
};
