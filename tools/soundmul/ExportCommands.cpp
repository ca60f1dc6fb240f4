// export and export-all: slots written as the editor's Export WAV writes
// them. Each record is read on its own from the open data file, so neither
// command holds more than one sound in memory.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "archive/ExportNames.h"
#include "files/FileCalls.h"
#include "files/Paths.h"
#include "files/ReplacingFile.h"
#include "wave/WaveImage.h"

int RunExport(const TArguments& arguments, TCommandPair& pair) {
  const int id = ParseSoundId(arguments.Positional[2]);
  const TArchivePair& archive = pair.Get();
  TByteImage wave;
  try {
    BuildWaveImage(archive, id, wave);
  } catch (const EArchiveError& error) {
    const bool empty = IsEmptyEntry(archive.ReadEntry(id));
    throw EArchiveError("ID " + std::to_string(id) + (empty ? " holds no sound: " : ": ") + error.what());
  }
  // The file named on the command line is written as named, through a link
  // if it is one; a file of the pair, by any name, was refused before.
  TReplacingFile file(arguments.Positional[3]);
  file.Write(wave.Bytes(), static_cast<size_t>(wave.Size()));
  file.Commit();
  return ExitSuccess;
}

int RunExportAll(const TArguments& arguments, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  const std::string dir = arguments.Positional[2];
  MakeFolders(dir);
  // Every file goes to a new file beside its final name; all are flushed at
  // once and only then renamed into place, so a file under its final name
  // is always whole. A link found in the folder is replaced, never written
  // through.
  TReplacingBatch batch(dir);

  int written = 0;
  int failed = 0;
  TByteImage wave;
  {
    TProgress progress("Exporting", SoundSlotCount);
    auto fail = [&](int id, const std::string& message) {
      ++failed;
      progress.Note(PrintableText("ID " + std::to_string(id) + ": " + message));  // the folder may name anything
    };
    std::vector<std::pair<std::string, int>> idOfFile;
    for (int id = 0; id < SoundSlotCount; ++id) {
      TIndexEntry entry = archive.ReadEntry(id);
      if (!IsEmptyEntry(entry)) {
        try {
          TSoundNameField name;
          BuildWaveImage(archive, id, wave, &name);
          const std::string path = (std::filesystem::path(dir) / ExportFileName(id, DecodeSoundName(name))).string();
          // A file of the pair itself under an export's name is kept (a
          // link there is replaced and reaches nothing).
          for (const std::string& file : {archive.IndexPath(), archive.DataPath()}) {
            if (WritesOverFile(path, file, false)) {
              throw EArchiveError("not written: \"" + path + "\" is the archive's own \"" + AbsolutePath(file) + "\"");
            }
          }
          batch.Add(path, wave.Bytes(), static_cast<size_t>(wave.Size()));
          idOfFile.emplace_back(path, id);
        } catch (const EReadError&) {
          throw;  // the archive's storage failing ends the export, with no file written
        } catch (const EArchiveError& error) {
          fail(id, error.what());
        }
      }
      progress.Update(id + 1);
    }
    const auto notPlaced = batch.Commit();
    for (const auto& file : notPlaced) {
      auto found =
          std::find_if(idOfFile.begin(), idOfFile.end(), [&](const auto& item) { return item.first == file.first; });
      fail(found->second, file.second);
    }
    written = static_cast<int>(idOfFile.size() - notPlaced.size());
  }
  std::cout << "Exported " << written << " sounds to " << dir << "\n";
  if (failed == 0) return ExitSuccess;
  std::cerr << "soundmul: " << failed << " sounds could not be exported\n";
  return ExitFailure;
}
