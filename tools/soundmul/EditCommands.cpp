// import, rename, delete and reindex. The in-place edits load the pair, edit
// it in memory with the editor's operations and write it back with the safe
// save, so a failure anywhere leaves both files as they were.
#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Text.h"
#include "archive/ArchiveSave.h"

namespace {

// The name an import stores: --name, or the file-name part of the file.
std::u16string ImportName(const TArguments& arguments, const std::string& file) {
  if (auto name = arguments.Value("--name")) return FromUtf8(*name);
  return FromUtf8(std::filesystem::path(file).filename().string());
}

}  // namespace

int RunImport(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  const std::string& file = arguments.Positional[3];
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);

  TByteImage wave = LoadImportFile(file, arguments.Has("--convert"));
  ImportWaveImage(archive, id, ImportName(arguments, file), wave);
  SaveInPlace(archive, arguments);
  std::cout << ImportedText(archive, id) << "\n";
  return ExitSuccess;
}

int RunRename(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);
  // An empty slot has no record to hold a name; the editor's rename skips it
  // silently, which a script should hear about.
  if (IsEmptyEntry(archive.ReadEntry(id))) throw EArchiveError("ID " + std::to_string(id) + " holds no sound");
  archive.RenameSound(id, FromUtf8(arguments.Positional[3]));
  SaveInPlace(archive, arguments);
  std::cout << "ID " << id << ": renamed to \"" << PrintableName(archive.SlotName(id)) << "\"\n";
  return ExitSuccess;
}

int RunDelete(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);
  archive.DeleteSound(id);
  SaveInPlace(archive, arguments);
  std::cout << "ID " << id << ": deleted\n";
  return ExitSuccess;
}

int RunReindex(const TArguments& arguments) {
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);
  SaveArchiveReindexed(archive, arguments.Positional[2], arguments.Positional[3]);
  std::cout << "Re-indexed archive written to " << arguments.Positional[2] << " and " << arguments.Positional[3]
            << "\n";
  return ExitSuccess;
}
