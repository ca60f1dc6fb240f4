// export and export-all: slots written as the editor's Export WAV writes
// them. Each record is read on its own from the open data file, so neither
// command holds more than one sound in memory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "archive/FileIo.h"

namespace {

// "0042-door_open.wav": the ID in four digits and the name made safe.
std::string ExportFileName(int id, const std::u16string& name) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%04d-", id);
  return prefix + ToUtf8(PortableFileName(name)) + ".wav";
}

}  // namespace

int RunExport(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TArchiveReader archive(arguments.Positional[0], arguments.Positional[1]);
  std::vector<uint8_t> wave;
  try {
    archive.ReadWaveImage(id, wave);
  } catch (const EArchiveError& error) {
    const bool empty = IsEmptyEntry(archive.ReadEntry(id));
    throw EArchiveError("ID " + std::to_string(id) + (empty ? " holds no sound: " : ": ") + error.what());
  }
  // The file named on the command line is written as named, through a link if it is one.
  TReplacingFile file(arguments.Positional[3]);
  file.Write(wave.data(), wave.size());
  file.Commit();
  return ExitSuccess;
}

int RunExportAll(const TArguments& arguments) {
  TArchiveReader archive(arguments.Positional[0], arguments.Positional[1]);
  const std::string dir = arguments.Positional[2];
  MakeFolders(dir);
  // Every file goes to a new file beside its final name; all are flushed at
  // once and only then renamed into place, so a file under its final name
  // is always whole. A link found in the folder is replaced, never written
  // through.
  TReplacingBatch batch(dir);

  int written = 0;
  int failed = 0;
  std::vector<uint8_t> wave;
  {
    TProgress progress("Exporting", SoundSlotCount);
    auto fail = [&](int id, const std::string& message) {
      ++failed;
      progress.Note("ID " + std::to_string(id) + ": " + message);
    };
    std::vector<std::pair<std::string, int>> idOfFile;
    for (int id = 0; id < SoundSlotCount; ++id) {
      TIndexEntry entry = archive.ReadEntry(id);
      if (!IsEmptyEntry(entry)) {
        try {
          const std::u16string name = DecodeSoundName(archive.ReadWaveImage(id, wave));
          const std::string path = (std::filesystem::path(dir) / ExportFileName(id, name)).string();
          batch.Add(path, wave.data(), wave.size());
          idOfFile.emplace_back(path, id);
        } catch (const EArchiveError& error) {
          fail(id, error.what());
        }
      }
      progress.Update(id + 1);
    }
    const auto notPlaced = batch.Commit();
    for (const auto& [path, message] : notPlaced) {
      auto found = std::find_if(idOfFile.begin(), idOfFile.end(), [&](const auto& item) { return item.first == path; });
      fail(found->second, message);
    }
    written = static_cast<int>(idOfFile.size() - notPlaced.size());
  }
  std::cout << "Exported " << written << " sounds to " << dir << "\n";
  if (failed == 0) return ExitSuccess;
  std::cerr << "soundmul: " << failed << " sounds could not be exported\n";
  return ExitFailure;
}
