#include "SoundmulBench.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "archive/SoundArchive.h"
#include "wave/WaveImage.h"

namespace bench {

namespace {

// Every run starts with nothing waiting to be written, so that a command
// that syncs pays only for its own bytes.
void SyncAll() { ::sync(); }

void SyncFolderFileSystem(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

void ReadAllPlain(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) TPlainBytes bytes = ReadFilePlain(path);
}

// Reads the files through one reused buffer of a megabyte, as a program
// that streams them does (cat file > /dev/null).
void ReadAllStreaming(const std::vector<std::string>& paths) {
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (const std::string& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
}

// Writes one file for each present slot, its 44-byte header and samples put
// together in one reused buffer, as export-all does; with sync, the folder's
// file system is flushed once at the end, as export-all does.
void WriteLikeExportAll(TSoundArchive& archive, int32_t largestLength, const std::string& folder, bool sync) {
  std::filesystem::create_directories(folder);
  std::unique_ptr<uint8_t[]> image(new uint8_t[static_cast<size_t>(largestLength) + 4]);
  for (int id = 0; id < SoundSlotCount; ++id) {
    TIndexEntry entry = archive.ReadEntry(id);
    if (IsEmptyEntry(entry)) continue;
    TWaveHeader::ForRecordLength(entry.Length).ToBytes(image.get());
    std::memcpy(image.get() + WaveHeaderSize, archive.DataImage.Bytes() + entry.Offset + SoundNameSize,
                static_cast<size_t>(entry.Length - SoundNameSize));
    WriteFilePlain(folder + "/" + std::to_string(id) + ".wav", image.get(), static_cast<size_t>(entry.Length) + 4);
  }
  if (sync) SyncFolderFileSystem(folder);
}

// soundmul export-all as a whole run, against reading both files plainly and
// writing the same bytes to as many files, with and without the one sync
// that export-all ends with. Every run writes into a new folder; removing it
// is not timed.
void MeasureExportAll(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder) {
  const std::string out = folder / "export";
  std::vector<double> tool, plain, synced;
  bool ok = true;
  for (int i = 0; i < reps && ok; ++i) {
    SyncAll();
    TChildRun run = RunChild({soundmul, "export-all", files.IndexPath, files.DataPath, out});
    ok = run.ExitCode == 0;
    tool.push_back(run.Milliseconds);
    std::filesystem::remove_all(out);
    for (bool sync : {false, true}) {
      SyncAll();
      auto start = Clock::now();
      TSoundArchive archive;
      archive.LoadIndexFile(files.IndexPath);
      archive.LoadDataFile(files.DataPath);
      WriteLikeExportAll(archive, files.LargestLength, out, sync);
      (sync ? synced : plain).push_back(MillisecondsSince(start));
      std::filesystem::remove_all(out);
    }
  }
  if (!ok) {
    PrintNote("soundmul export-all failed");
    return;
  }
  PrintRow("soundmul export-all (" + std::to_string(files.PresentSlots) + " files)", Median(tool), Median(plain),
           "<= 1.3x read + write", Median(tool) <= 1.3 * Median(plain));
  PrintRow("  the same, baseline with one syncfs", Median(tool), Median(synced), "<= 1.3x (for comparison)",
           Median(tool) <= 1.3 * Median(synced));
}

// soundmul import-all of every exported file: into an empty archive (every
// file imported, one save), against reading the files and writing and
// flushing the two files it saves; and back into the archive they came from
// (every file unchanged, nothing written), against streaming the archive and
// reading the files.
void MeasureImportAll(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder) {
  const std::string exported = folder / "exported";
  if (RunChild({soundmul, "export-all", files.IndexPath, files.DataPath, exported}).ExitCode != 0) {
    PrintNote("soundmul export-all failed");
    return;
  }
  const std::vector<std::string> paths = FilesIn(exported);
  const std::string index = folder / "imported.idx", data = folder / "imported.mul";
  const std::vector<uint8_t> deletedIndex(SoundSlotCount * IndexEntrySize, 0xFF);
  auto writeEmptyArchive = [&] {
    WriteFilePlain(index, deletedIndex.data(), deletedIndex.size());
    WriteFilePlain(data, nullptr, 0);
    SyncAll();
  };
  writeEmptyArchive();
  bool ok = RunChild({soundmul, "import-all", index, data, exported}).ExitCode == 0;
  TPlainBytes savedIndex = ReadFilePlain(index), savedData = ReadFilePlain(data);
  const std::string baseIndex = folder / "base-index", baseData = folder / "base-data";

  std::vector<double> intoEmpty, readWrite, unchanged, readOnly;
  for (int i = 0; i < reps && ok; ++i) {
    writeEmptyArchive();
    TChildRun run = RunChild({soundmul, "import-all", index, data, exported});
    ok = run.ExitCode == 0 && FileSize(data) == static_cast<int64_t>(savedData.Size);
    intoEmpty.push_back(run.Milliseconds);
    SyncAll();
    auto start = Clock::now();
    ReadAllPlain(paths);
    WriteFileFlushed(baseIndex, savedIndex.Bytes.get(), savedIndex.Size);
    WriteFileFlushed(baseData, savedData.Bytes.get(), savedData.Size);
    readWrite.push_back(MillisecondsSince(start));

    run = RunChild({soundmul, "import-all", files.IndexPath, files.DataPath, exported});
    ok = ok && run.ExitCode == 0 && run.Output.find("Imported 0, unchanged " + std::to_string(paths.size())) == 0;
    unchanged.push_back(run.Milliseconds);
    start = Clock::now();
    ReadAllStreaming({files.IndexPath, files.DataPath});
    ReadAllPlain(paths);
    readOnly.push_back(MillisecondsSince(start));
  }
  for (const std::string& path : {index, data, baseIndex, baseData}) std::remove(path.c_str());
  std::filesystem::remove_all(exported);
  if (!ok) {
    PrintNote("soundmul import-all failed or reported wrong counts");
    return;
  }
  PrintRow("soundmul import-all into an empty archive", Median(intoEmpty), Median(readWrite),
           "<= 1.3x read + write", Median(intoEmpty) <= 1.3 * Median(readWrite));
  PrintRow("soundmul import-all, every file unchanged", Median(unchanged), Median(readOnly), "<= 1.3x read",
           Median(unchanged) <= 1.3 * Median(readOnly));
}

// The reports and a single export: their time and peak memory, beside
// soundmul --version (the cost of starting the program at all).
void MeasureReports(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder) {
  auto median = [&](const std::vector<std::string>& argv, double& ms, int64_t& peak) {
    std::vector<double> times;
    peak = 0;
    for (int i = 0; i < reps; ++i) {
      TChildRun run = RunChild(argv);
      if (run.ExitCode != 0) return false;
      times.push_back(run.Milliseconds);
      peak = std::max(peak, run.PeakBytes);
    }
    ms = Median(times);
    return true;
  };
  double startMs = 0;
  int64_t startPeak = 0;
  median({soundmul, "--version"}, startMs, startPeak);
  PrintNote("soundmul --version: " + std::to_string(startMs).substr(0, 5) + " ms, peak " + FormatMiB(startPeak));
  for (const std::string command : {"info", "list", "verify"}) {
    double ms = 0;
    int64_t peak = 0;
    if (!median({soundmul, command, files.IndexPath, files.DataPath}, ms, peak)) {
      PrintNote("soundmul " + command + " failed");
      continue;
    }
    PrintRow("soundmul " + command, ms, startMs, "< 20 ms", ms < 20);
    PrintMemoryRow("  peak memory", peak, startPeak, "< start + 4 MiB", peak < startPeak + (4 << 20));
  }
  double ms = 0;
  int64_t peak = 0;
  const std::string out = folder / "largest.wav";
  if (median({soundmul, "export", files.IndexPath, files.DataPath, std::to_string(files.LargestId), out}, ms, peak)) {
    PrintMemoryRow("peak memory: soundmul export of the largest slot", peak, files.LargestLength,
                   "<= record + 8 MiB", peak <= files.LargestLength + (int64_t{8} << 20));
  }
  std::remove(out.c_str());
}

// soundmul diff of the archive and its compacted copy (the same sounds, every
// record elsewhere), against streaming both data files.
void MeasureDiff(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder) {
  const std::string index = folder / "compact.idx", data = folder / "compact.mul";
  bool ok = RunChild({soundmul, "reindex", files.IndexPath, files.DataPath, index, data}).ExitCode == 0;
  std::vector<double> tool, plain;
  int64_t peak = 0;
  for (int i = 0; i < reps && ok; ++i) {
    TChildRun run = RunChild({soundmul, "diff", files.IndexPath, files.DataPath, index, data});
    ok = run.ExitCode == 0;
    tool.push_back(run.Milliseconds);
    peak = std::max(peak, run.PeakBytes);
    auto start = Clock::now();
    ReadAllStreaming({files.DataPath, data});
    plain.push_back(MillisecondsSince(start));
  }
  std::remove(index.c_str());
  std::remove(data.c_str());
  if (!ok) {
    PrintNote("soundmul diff failed or found a difference");
    return;
  }
  PrintRow("soundmul diff against the compacted copy", Median(tool), Median(plain), "<= 1.3x stream both",
           Median(tool) <= 1.3 * Median(plain));
  PrintMemoryRow("  peak memory", peak, files.DataSize, "(report)", true);
}

}  // namespace

void MeasureSoundmul(const std::string& soundmul, int reps, const TSyntheticArchive& files, const TTempFolder& folder) {
  MeasureReports(soundmul, reps, files, folder);
  MeasureDiff(soundmul, reps, files, folder);
  MeasureExportAll(soundmul, reps, files, folder);
  MeasureImportAll(soundmul, reps, files, folder);
}

}  // namespace bench
