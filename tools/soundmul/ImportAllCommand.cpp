// import-all: the inverse of export-all. Every "NNNN-name.wav" or "NNNN.wav"
// of a folder goes into slot NNNN; all the imports are made in memory and
// written back with one safe save of the pair.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "ArchiveIo.h"
#include "Commands.h"
#include "Progress.h"
#include "Text.h"
#include "wave/ImportCheck.h"

namespace {

// A folder entry whose name has the form of an exported file.
struct TFolderFile {
  std::string FileName;
  int Id = -1;           // the four digits; above 4095 when out of range
  std::string NamePart;  // what follows "NNNN-", without ".wav"; empty for "NNNN.wav"
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "0042-door.wav" gives 42 and "door", "0042.wav" 42 and ""; any other name
// (not four digits then "-" or ".wav", or another extension) gives nothing.
std::optional<TFolderFile> ParseFileName(const std::string& fileName) {
  constexpr size_t Digits = 4;
  constexpr std::string_view Extension = ".wav";
  if (fileName.size() < Digits + Extension.size() || !std::all_of(fileName.begin(), fileName.begin() + Digits, IsDigit)) {
    return std::nullopt;
  }
  std::string extension = fileName.substr(fileName.size() - Extension.size());
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return c | 0x20; });
  if (extension != Extension) return std::nullopt;
  const std::string rest = fileName.substr(Digits, fileName.size() - Digits - Extension.size());
  if (!rest.empty() && rest[0] != '-') return std::nullopt;
  return TFolderFile{fileName, std::stoi(fileName.substr(0, Digits)), rest.empty() ? rest : rest.substr(1)};
}

// Whether the checked WAVE image holds exactly the samples of the slot's
// record in the data file on disk, read into the buffer. Until a slot is
// imported its record there is the one in memory, and each slot is imported
// once at most, so the data file is loaded only once a file differs.
bool HoldsSlotSamples(const TFileForLoading& data, const TIndexEntry& entry, const TByteImage& wave,
                      std::vector<uint8_t>& buffer) {
  if (IsEmptyEntry(entry) || !IsRecordInside(entry, data.Size())) return false;
  TWaveCheck check = CheckImportWave(wave);
  if (check.Result != TWaveCheckResult::wcAccepted || int64_t{check.DataSize} + SoundNameSize != entry.Length ||
      int64_t{check.DataStart} + check.DataSize > wave.Size()) {
    return false;
  }
  buffer.resize(static_cast<size_t>(check.DataSize));
  return data.ReadAt(int64_t{entry.Offset} + SoundNameSize, buffer.data(), buffer.size()) == buffer.size() &&
         std::memcmp(wave.Bytes() + check.DataStart, buffer.data(), buffer.size()) == 0;
}

// Imports into a slot that has a sound, keeping its name field byte for
// byte: a name decoded and encoded again does not always come back the same
// (bytes after the first zero are dropped, for one).
void ImportKeepingName(TSoundArchive& archive, int id, const TIndexEntry& entry, TByteImage& wave) {
  const TSoundNameField field = archive.ReadSoundNameField(entry);
  ImportWaveImage(archive, id, DecodeSoundName(field), wave);
  archive.DataImage.Seek(archive.ReadEntry(id).Offset, TSeekOrigin::FromStart);
  archive.DataImage.Write(field.data(), SoundNameSize);
}

struct TCounts {
  int Imported = 0;
  int Unchanged = 0;
  int Skipped = 0;
  int Failed = 0;
};

}  // namespace

int RunImportAll(const TArguments& arguments) {
  const std::filesystem::path dir = arguments.Positional[2];
  TArchiveEdit edit(arguments, false);
  TSoundArchive& archive = edit.Archive;

  TCounts counts;
  std::vector<TFolderFile> files;
  std::map<int, int> filesOfId;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    if (auto file = ParseFileName(item.path().filename().string())) {
      ++filesOfId[file->Id];
      files.push_back(*file);
    } else {
      ++counts.Skipped;
    }
  }
  if (error) throw EArchiveError("Cannot read folder \"" + AbsolutePath(dir) + "\". " + error.message());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.FileName < b.FileName; });

  std::string report;  // printed once the save has gone through
  std::vector<uint8_t> recordBuffer;
  {
    TProgress progress("Importing", static_cast<int>(files.size()));
    int done = 0;
    for (const TFolderFile& file : files) {
      auto fail = [&](const EArchiveError& failure) {
        ++counts.Failed;
        progress.Note(file.FileName + ": " + failure.what());
      };
      std::optional<TByteImage> changed;  // the file's wave, when it differs from the slot's sound
      try {
        if (file.Id >= SoundSlotCount) throw EArchiveError("ID out of range (0 to 4095)");
        // Which of two files for one slot was meant is not for the tool to guess.
        if (filesOfId[file.Id] > 1) throw EArchiveError("another file in the folder is for the same ID");
        TByteImage wave = LoadImportFile((dir / file.FileName).string(), arguments.Has("--convert"));
        if (HoldsSlotSamples(edit.DataFile(), archive.ReadEntry(file.Id), wave, recordBuffer)) {
          ++counts.Unchanged;
        } else {
          changed = std::move(wave);
        }
      } catch (const EArchiveError& failure) {
        fail(failure);
      }
      if (changed) {
        edit.LoadData();  // a data file that cannot be loaded ends the command
        try {
          const TIndexEntry entry = archive.ReadEntry(file.Id);
          if (IsEmptyEntry(entry)) {
            ImportWaveImage(archive, file.Id, FromUtf8(file.NamePart), *changed);
          } else {
            ImportKeepingName(archive, file.Id, entry, *changed);
          }
          report += ImportedText(archive, file.Id) + "\n";
          ++counts.Imported;
        } catch (const EArchiveError& failure) {
          fail(failure);
        }
      }
      progress.Update(++done);
    }
  }
  if (counts.Imported > 0 && !arguments.Has("--dry-run")) edit.Save();
  std::cout << report << "Imported " << counts.Imported << ", unchanged " << counts.Unchanged << ", skipped "
            << counts.Skipped << ", failed " << counts.Failed << "\n";
  return counts.Failed == 0 ? ExitSuccess : ExitFailure;
}
