// import, rename, delete and reindex. The in-place edits get the pair opened
// for editing, load it, edit it in memory with the editor's operations and
// write it back with the safe save (import appends its record to a new data
// file instead, as import-all does, without loading the data), so a failure
// anywhere leaves both files as they were, and an edit by another process
// waits until this one is saved.
#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Text.h"
#include "files/Paths.h"

namespace {

// A name to store as given, or refused before anything is read, with what
// to do instead: a name is never stored otherwise than as given.
std::u16string StorableName(const std::u16string& name, bool fromFileName) {
  const std::string refusal = NameRefusal(name);
  if (refusal.empty()) return name;
  throw EUsageError("the name \"" + PrintableName(name) + "\"" + (fromFileName ? " taken from the file name" : "") +
                    " cannot be stored: " + refusal + ". Nothing was changed: " +
                    (fromFileName ? "give the name to store with --name NAME"
                                  : "give a name of at most 40 characters of Windows-1252"));
}

// The name an import stores: --name, or the file-name part of the file.
std::u16string ImportName(const TArguments& arguments, const std::string& file) {
  if (auto name = arguments.Value("--name")) return StorableName(FromUtf8(*name), false);
  return StorableName(FromUtf8(std::filesystem::path(file).filename().string()), true);
}

// Why the slot's record cannot take a new name, or "" when it can. The
// editor's rename skips an empty slot silently and grows the data for a
// record past its end; a script should hear about both, and the data file is
// not grown. A record shorter than a name field is refused by both.
std::string RenameRefusal(const TSoundArchive& archive, int id) {
  const TIndexEntry entry = archive.ReadEntry(id);
  const std::string slot = "ID " + std::to_string(id);
  if (IsEmptyEntry(entry)) return slot + " holds no sound";
  if (!IsRecordInside(entry, archive.DataImage.Size())) return slot + ": its record lies outside the data file";
  if (std::string refusal = ShortRecordRefusal(entry); !refusal.empty()) return slot + ": " + refusal;
  return "";
}

// Whether the copy is written over a file of the pair it is made from.
bool WritesOverItsPair(const TArguments& arguments) {
  const std::vector<std::string>& paths = arguments.Positional;
  for (const std::string& in : {paths[0], paths[1]}) {
    if (AreSameFile(in, paths[2]) || AreSameFile(in, paths[3])) return true;
  }
  return false;
}

}  // namespace

TPairUse ReindexUse(const TArguments& arguments) {
  return WritesOverItsPair(arguments) ? TPairUse::Edits : TPairUse::Reads;
}

int RunImport(const TArguments& arguments, TCommandPair& pair) {
  const int id = ParseSoundId(arguments.Positional[2]);
  const std::string& file = arguments.Positional[3];
  const std::u16string name = ImportName(arguments, file);
  const TImportRule rule = ImportRule(arguments.Has("--convert"));
  // A file that cannot be taken is refused before the pair is opened, without
  // waiting for its lock. The import itself streams the file into a new data
  // file under that lock, so that neither the sound nor the archive's data is
  // ever held whole in memory.
  RefuseOtherForms(TSoundImport(file, rule), file);
  const TArchivePair& onDisk = pair.Get();
  const TSoundImport sound(file, rule, {&onDisk.IndexFile(), &onDisk.DataFile()});
  RefuseOtherForms(sound, file);
  TSoundArchive index;
  onDisk.LoadIndex(index.IndexImage);
  TAppendedSave appending(onDisk, index, false);
  const TSoundNameField field = EncodeSoundName(name);
  const TIndexEntry entry = sound.Into(appending, id, field);
  appending.Commit();
  std::cout << ImportedText(id, DecodeSoundName(field), entry.Length - SoundNameSize) << "\n";
  return ExitSuccess;
}

int RunRename(const TArguments& arguments, TCommandPair& pair) {
  const int id = ParseSoundId(arguments.Positional[2]);
  const std::u16string name = StorableName(FromUtf8(arguments.Positional[3]), false);
  TSoundArchive archive;
  pair.Get().Load(archive);
  if (std::string refusal = RenameRefusal(archive, id); !refusal.empty()) throw EArchiveError(refusal);
  archive.RenameSound(id, name);
  pair.Get().Save(archive, TSaveForm::Plain);
  std::cout << "ID " << id << ": renamed to \"" << PrintableName(archive.SlotName(id)) << "\"\n";
  return ExitSuccess;
}

int RunDelete(const TArguments& arguments, TCommandPair& pair) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TSoundArchive archive;
  pair.Get().Load(archive);
  archive.DeleteSound(id);
  pair.Get().Save(archive, TSaveForm::Plain);
  std::cout << "ID " << id << ": deleted\n";
  return ExitSuccess;
}

int RunReindex(const TArguments& arguments, TCommandPair& pair) {
  const std::string& outIndex = arguments.Positional[2];
  const std::string& outData = arguments.Positional[3];
  TSoundArchive archive;
  pair.Get().Load(archive);
  // Written over the pair it reads, the copy is saved under the pair's
  // exclusive lock; written elsewhere, it locks the pair it writes.
  if (WritesOverItsPair(arguments)) {
    pair.Get().SaveTo(archive, TSaveForm::Reindexed, outIndex, outData);
  } else {
    SaveArchive(archive, TSaveForm::Reindexed, outIndex, outData, {}, LockWaitOf(arguments));
  }
  std::cout << "Re-indexed archive written to " << outIndex << " and " << outData << "\n";
  return ExitSuccess;
}
