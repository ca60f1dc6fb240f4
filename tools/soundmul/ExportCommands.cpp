// export and export-all: slots written as the editor's Export WAV writes
// them. Each record is read on its own from the open data file, so neither
// command holds more than one sound in memory.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "archive/ExportNames.h"
#include "archive/FileIo.h"
#include "wave/WaveImage.h"

namespace {

void WriteWholeFile(const std::string& path, const TByteImage& bytes, const TReplacingFile::TOptions& options) {
  TReplacingFile file(path, options);
  file.Write(bytes.Bytes(), static_cast<size_t>(bytes.Size()));
  file.Commit();
}

// Writes everything of the folder's file system to disk, so that files
// reported written are still there, whole, after a power cut.
void SyncFolderFileSystem(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EArchiveError(CannotText("write folder", dir, SystemErrorText(errno)));
  int synced = ::syncfs(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0) throw EArchiveError(CannotText("write folder", dir, SystemErrorText(error)));
}

}  // namespace

int RunExport(const TArguments& arguments) {
  const int id = ParseSoundId(arguments.Positional[2]);
  TArchiveReader archive(arguments.Positional[0], arguments.Positional[1], LockWait());
  TByteImage wave;
  try {
    BuildWaveImage(archive, id, wave);
  } catch (const EArchiveError& error) {
    const bool empty = IsEmptyEntry(archive.ReadEntry(id));
    throw EArchiveError("ID " + std::to_string(id) + (empty ? " holds no sound: " : ": ") + error.what());
  }
  // The file named on the command line is written as named, through a link if it is one.
  WriteWholeFile(arguments.Positional[3], wave, {});
  return ExitSuccess;
}

int RunExportAll(const TArguments& arguments) {
  TArchiveReader archive(arguments.Positional[0], arguments.Positional[1], LockWait());
  const std::string dir = arguments.Positional[2];
  MakeFolder(dir);
  // A batch does not wait for the disk at every file (the folder is synced
  // once at the end). A new file is written in place; one that replaces an
  // old file is renamed over it only once written whole, and a link found in
  // the folder is replaced, never written through.
  const TReplacingFile::TOptions options{.FlushToDisk = false, .FollowLink = false, .CreateMissingInPlace = true};

  int written = 0;
  int failed = 0;
  TByteImage wave;
  {
    TProgress progress("Exporting", SoundSlotCount);
    for (int id = 0; id < SoundSlotCount; ++id) {
      TIndexEntry entry = archive.ReadEntry(id);
      if (!IsEmptyEntry(entry)) {
        try {
          TSoundNameField name;
          BuildWaveImage(archive, id, wave, &name);
          WriteWholeFile((std::filesystem::path(dir) / ExportFileName(id, DecodeSoundName(name))).string(), wave,
                         options);
          ++written;
        } catch (const EArchiveError& error) {
          ++failed;
          progress.Note(PrintableText("ID " + std::to_string(id) + ": " + error.what()));  // the folder may name anything
        }
      }
      progress.Update(id + 1);
    }
  }
  SyncFolderFileSystem(dir);
  std::cout << "Exported " << written << " sounds to " << dir << "\n";
  if (failed == 0) return ExitSuccess;
  std::cerr << "soundmul: " << failed << " sounds could not be exported\n";
  return ExitFailure;
}
