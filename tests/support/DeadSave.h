#pragma once
// A save of a pair that died part way past its commit point, made by a real
// save in a child process that the table of file calls stops at one step:
// what a kill or a crash there leaves beside the pair.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "archive/ArchivePair.h"
#include "files/FileCalls.h"
#include "support/TestSupport.h"

enum class TDeath {
  BeforeIndex,          // the record and both new files beside the old pair
  BeforeData,           // the new index swapped into place, the new data file beside the old one
  BeforeRecordRemoval,  // both new files in place, only the record left
};

namespace dead_save {
inline std::string StopPath;  // the child's: the path at whose change it dies
}  // namespace dead_save

// Saves newIndex and newData over the pair in a child that dies at the step.
// Returns whether the child died there.
inline bool MakeDeadSave(const std::string& indexPath, const std::string& dataPath, const Bytes& newIndex,
                         const Bytes& newData, TDeath death = TDeath::BeforeIndex) {
  const pid_t child = ::fork();
  if (child == 0) {
    const TPairPlaces places = PlacesOf(indexPath, dataPath);
    if (death == TDeath::BeforeRecordRemoval) {
      dead_save::StopPath = places.Record;
      FileCalls.Unlink = [](const char* path) -> int {
        if (path == dead_save::StopPath) ::_exit(9);
        return SystemFileCalls.Unlink(path);
      };
    } else {
      dead_save::StopPath = death == TDeath::BeforeData ? places.DataFile : places.IndexFile;
      FileCalls.Rename = [](const char* from, const char* to) -> int {
        if (to == dead_save::StopPath) ::_exit(9);
        return SystemFileCalls.Rename(from, to);
      };
      FileCalls.Exchange = [](const char* first, const char* second) -> int {
        if (second == dead_save::StopPath) ::_exit(9);
        return SystemFileCalls.Exchange(first, second);
      };
    }
    TSoundArchive archive;
    Fill(archive.IndexImage, newIndex);
    Fill(archive.DataImage, newData);
    try {
      SaveArchive(archive, TSaveForm::Plain, indexPath, dataPath);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}
