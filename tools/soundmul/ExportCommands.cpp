// export and export-all: slots written as the editor's Export WAV writes them.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "archive/FileIo.h"
#include "wave/WaveImage.h"

namespace {

// Builds the slot's wave image and writes it whole to the path. A batch
// export does not wait for the disk at every file (as a copy would not); each
// file still replaces an old one only once it is written whole.
void ExportSlot(TSoundArchive& archive, int id, const std::string& path, bool flushToDisk = true) {
  TByteImage wave;
  BuildWaveImage(archive, id, wave);
  wave.SaveWholeFile(path, flushToDisk);
}

// "0042-door_open.wav": the ID in four digits and the name made safe.
std::string ExportFileName(int id, const std::u16string& name) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%04d-", id);
  return prefix + ToUtf8(PortableFileName(name)) + ".wav";
}

void MakeFolder(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir)) {
    throw EArchiveError("Cannot create folder \"" + AbsolutePath(dir) + "\". " +
                        (error ? error.message() : SystemErrorText(ENOTDIR)));
  }
}

}  // namespace

int RunExport(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);
  try {
    ExportSlot(archive, id, arguments.Positional[3]);
  } catch (const EArchiveError& error) {
    const bool empty = IsEmptyEntry(archive.ReadEntry(id));
    throw EArchiveError("ID " + std::to_string(id) + (empty ? " holds no sound: " : ": ") + error.what());
  }
  return ExitSuccess;
}

int RunExportAll(const TArguments& arguments) {
  TSoundArchive archive;
  LoadArchive(archive, arguments.Positional[0], arguments.Positional[1]);
  const std::string dir = arguments.Positional[2];
  MakeFolder(dir);

  int written = 0;
  int failed = 0;
  {
    TProgress progress("Exporting", SoundSlotCount);
    for (int id = 0; id < SoundSlotCount; ++id) {
      TIndexEntry entry = archive.ReadEntry(id);
      if (!IsEmptyEntry(entry)) {
        std::string path = (std::filesystem::path(dir) / ExportFileName(id, archive.ReadSoundName(entry))).string();
        try {
          ExportSlot(archive, id, path, false);
          ++written;
        } catch (const EArchiveError& error) {
          ++failed;
          progress.Note("ID " + std::to_string(id) + ": " + error.what());
        }
      }
      progress.Update(id + 1);
    }
  }
  std::cout << "Exported " << written << " sounds to " << dir << "\n";
  if (failed == 0) return ExitSuccess;
  std::cerr << "soundmul: " << failed << " sounds could not be exported\n";
  return ExitFailure;
}
