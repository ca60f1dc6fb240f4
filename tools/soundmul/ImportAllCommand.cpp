// import-all: the inverse of export-all. Every "NNNN-name.wav" or "NNNN.wav"
// of a folder (with --convert, of any sound file's extension) goes into slot
// NNNN. The index is changed in memory; the new data file is written beside
// the old one as the records are appended (TAppendedSave), and one commit
// puts both files in place, or neither.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "archive/ExportNames.h"
#include "wave/Conversion.h"

namespace {

// A folder entry whose name has the form of an exported file.
struct TFolderFile {
  std::string FileName;
  TExportFileName Name;
};

// The name that an empty slot takes from the file's name: stored as given,
// or the file fails.
std::u16string NameOfFile(const TFolderFile& file) {
  const std::u16string name = FromUtf8(file.Name.NamePart);
  if (const std::string refusal = NameRefusal(name); !refusal.empty()) {
    throw EArchiveError("the name \"" + PrintableName(name) + "\" taken from the file name cannot be stored: " +
                        refusal + "; rename the file");
  }
  return name;
}

// Why a file of the folder is left out: its name is not of the form taken.
std::string SkipReason(std::string_view fileName, bool convert) {
  if (convert) return "not named NNNN-NAME or NNNN with the extension of a sound file";
  if (ParseExportFileName(fileName, SoundFileExtensions)) return "not a .wav file; --convert imports it";
  return "not named NNNN-NAME.wav or NNNN.wav";
}

struct TCounts {
  int Imported = 0;
  int Unchanged = 0;
  int Skipped = 0;
  int Failed = 0;
};

}  // namespace

TPairUse ImportAllUse(const TArguments& arguments) {
  // A dry run writes nothing, so it reads under shared locks as the reports do.
  return arguments.Has("--dry-run") ? TPairUse::Reads : TPairUse::Edits;
}

int RunImportAll(const TArguments& arguments, TCommandPair& pair) {
  const std::filesystem::path dir = arguments.Positional[2];
  const TArchivePair& onDisk = pair.Get();  // the slots' records as they are on disk
  TSoundArchive archive;  // the index alone, changed in memory
  onDisk.LoadIndex(archive.IndexImage);

  const bool convert = arguments.Has("--convert"), dryRun = arguments.Has("--dry-run");
  std::vector<std::string> fileNames;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    fileNames.push_back(item.path().filename().string());
  }
  if (error) throw EArchiveError(CannotText("read folder", dir, error.message()));
  std::sort(fileNames.begin(), fileNames.end());

  TCounts counts;
  std::string report;  // printed once the save has gone through
  std::vector<TFolderFile> files;
  std::map<int, int> filesOfId;
  const std::span<const std::string_view> extensions =
      convert ? std::span<const std::string_view>(SoundFileExtensions) : WaveExtensions;
  for (const std::string& fileName : fileNames) {
    if (auto name = ParseExportFileName(fileName, extensions)) {
      ++filesOfId[name->Id];
      files.push_back({fileName, *name});
    } else {
      report += "Skipped \"" + PrintableText(fileName) + "\": " + SkipReason(fileName, convert) + "\n";
      ++counts.Skipped;
    }
  }

  const TImportRule rule = ImportRule(convert);
  TAppendedSave appending(onDisk, archive, dryRun);
  {
    TProgress progress("Importing", static_cast<int>(files.size()));
    int done = 0;
    for (const TFolderFile& file : files) {
      try {
        if (file.Name.Id >= SoundSlotCount) throw EArchiveError("ID out of range (0 to 4095)");
        // Which of two files for one slot was meant is not for the tool to guess.
        if (filesOfId[file.Name.Id] > 1) throw EArchiveError("another file in the folder is for the same ID");
        // The archive's own files are read through the locks it holds.
        const std::string path = (dir / file.FileName).string();
        const TSoundImport sound(path, rule, {&onDisk.IndexFile(), &onDisk.DataFile()});
        RefuseOtherForms(sound, path);
        // Each slot is imported once at most, so until then its record in
        // the data file on disk is the one to compare.
        const TIndexEntry entry = archive.ReadEntry(file.Name.Id);
        if (sound.Matches(onDisk, entry)) {
          ++counts.Unchanged;
        } else {
          // A slot with a sound keeps its name field byte for byte: a name
          // decoded and encoded again does not always come back the same
          // (bytes after the first zero are dropped, for one).
          const TSoundNameField name =
              IsEmptyEntry(entry) ? EncodeSoundName(NameOfFile(file)) : onDisk.ReadSoundNameField(entry);
          const TIndexEntry stored = sound.Into(appending, file.Name.Id, name);
          report += ImportedText(file.Name.Id, DecodeSoundName(name), stored.Length - SoundNameSize, dryRun) + "\n";
          ++counts.Imported;
        }
      } catch (const EDataFileWriteError&) {
        throw;
      } catch (const EReadError&) {
        throw;  // storage failing under a file ends the import, with nothing saved
      } catch (const EArchiveError& failure) {
        ++counts.Failed;
        // One line for each file, whatever its name holds: a newline in it
        // cannot forge the line of another file.
        progress.Note(ErrorLine(file.FileName + ": " + failure.what()));
      }
      progress.Update(++done);
    }
  }
  appending.Commit();
  std::cout << report << (dryRun ? "Would import " : "Imported ") << counts.Imported << ", unchanged "
            << counts.Unchanged << ", skipped " << counts.Skipped << ", failed " << counts.Failed << "\n";
  return counts.Failed == 0 ? ExitSuccess : ExitFailure;
}
