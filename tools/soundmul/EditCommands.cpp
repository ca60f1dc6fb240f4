// import, rename, delete and reindex. The in-place edits lock the pair, load
// it, edit it in memory with the editor's operations and write it back with
// the safe save, so a failure anywhere leaves both files as they were, and an
// edit by another process waits until this one is saved.
#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "ArchiveLock.h"
#include "Commands.h"
#include "Text.h"
#include "archive/ArchiveSave.h"

namespace {

// The name an import stores: --name, or the file-name part of the file.
std::u16string ImportName(const TArguments& arguments, const std::string& file) {
  if (auto name = arguments.Value("--name")) return FromUtf8(*name);
  return FromUtf8(std::filesystem::path(file).filename().string());
}

// Why the slot's record cannot take a new name, or "" when it can. The
// editor's rename skips an empty slot and a record shorter than a name field
// silently, and grows the data for a record past its end; a script should
// hear about all three, and the data file is not grown.
std::string RenameRefusal(TSoundArchive& archive, int id) {
  const TIndexEntry entry = archive.ReadEntry(id);
  const std::string slot = "ID " + std::to_string(id);
  if (IsEmptyEntry(entry)) return slot + " holds no sound";
  if (!IsRecordInside(entry, archive.DataImage.Size())) return slot + ": its record lies outside the data file";
  if (entry.Length < SoundNameSize) {
    return slot + ": its record of " + std::to_string(entry.Length) + " bytes is shorter than a name field";
  }
  return "";
}

}  // namespace

int RunImport(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  const std::string& file = arguments.Positional[3];
  // The sound is read before the pair is locked, which keeps the lock short.
  TByteImage wave;
  LoadImportFile(file, arguments.Has("--convert"), wave);
  TArchiveEdit edit(arguments.Positional[0], arguments.Positional[1], LockWaitOf(arguments));
  ImportWaveImage(edit.Archive, id, ImportName(arguments, file), wave);
  edit.Save();
  std::cout << ImportedText(edit.Archive, id) << "\n";
  return ExitSuccess;
}

int RunRename(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TArchiveEdit edit(arguments.Positional[0], arguments.Positional[1], LockWaitOf(arguments));
  if (std::string refusal = RenameRefusal(edit.Archive, id); !refusal.empty()) throw EArchiveError(refusal);
  edit.Archive.RenameSound(id, FromUtf8(arguments.Positional[3]));
  edit.Save();
  std::cout << "ID " << id << ": renamed to \"" << PrintableName(edit.Archive.SlotName(id)) << "\"\n";
  return ExitSuccess;
}

int RunDelete(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TArchiveEdit edit(arguments.Positional[0], arguments.Positional[1], LockWaitOf(arguments));
  edit.Archive.DeleteSound(id);
  edit.Save();
  std::cout << "ID " << id << ": deleted\n";
  return ExitSuccess;
}

int RunReindex(const TArguments& arguments) {
  const std::vector<std::string>& paths = arguments.Positional;
  const std::string& outIndex = paths[2];
  const std::string& outData = paths[3];
  // Written over either file of the pair it reads, the reindex is an edit in
  // place and locks the pair as the other edits do; otherwise it reads under
  // shared locks and its save locks the output pair.
  bool inPlace = false;
  for (const std::string& in : {paths[0], paths[1]}) {
    inPlace = inPlace || AreSameFile(in, outIndex) || AreSameFile(in, outData);
  }
  if (inPlace) {
    TArchiveEdit edit(arguments.Positional[0], arguments.Positional[1], LockWaitOf(arguments));
    SaveArchiveReindexed(edit.Archive, outIndex, outData, {}, edit.Locking());
  } else {
    TSoundArchive archive;
    LoadArchive(archive, paths[0], paths[1], LockWaitOf(arguments));
    SaveArchiveReindexed(archive, outIndex, outData, {}, {nullptr, LockWaitOf(arguments)});
  }
  std::cout << "Re-indexed archive written to " << outIndex << " and " << outData << "\n";
  return ExitSuccess;
}
