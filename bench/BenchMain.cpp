// The editor's benchmark: makes a synthetic archive in a temporary folder and
// times loading, saving, re-indexing and building a wave image, each beside a
// baseline of plain file and memory operations on the same bytes, measured in
// the same run. Peak memory is measured in child processes. When they are
// built, the command-line tool and the window are measured as well.
//
//   pelorvane-bench [--size-mib N | --large] [--present N] [--reps N] [--dir PATH] [--parts LIST]
//
// The temporary folder is removed at the end; a run that is killed leaves it
// behind under --dir, named pelorvane-bench-XXXXXX.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "SoundmulBench.h"
#include "SyntheticArchive.h"
#include "archive/ArchivePair.h"
#include "archive/SoundArchive.h"
#include "archive/LittleEndian.h"
#include "files/OpenFile.h"
#include "wave/Conversion.h"
#include "wave/SoundBytes.h"
#include "wave/WaveImage.h"

using namespace bench;

namespace {

// What one run measures and how large its archive is. ParseOptions fills Folder and turns a Reps
// of 0 into a real count, so the measures below get at least one repetition.
struct TOptions {
  int64_t SizeMiB = 64;
  int Present = 2800;
  int Reps = 0;  // 0: 7, or 3 for archives of 1 GiB and more
  std::string Folder;
  std::string Parts = "core,soundmul,window";
  // Commas are put round both the list and the part, so that a part matches as a whole word: in
  // ",core,long," the search for ",long," succeeds and the one for ",lon," does not. A blank after
  // a comma would keep the part from being found.
  bool Wants(const std::string& part) const { return ("," + Parts + ",").find("," + part + ",") != std::string::npos; }
};

// Ends the process with status 2, so callers need no value to go on with. It is called before main
// makes the temporary folder; std::exit runs no destructors of locals, so a call after that would
// leave the folder behind.
[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: pelorvane-bench [--size-mib N | --large] [--present N] [--reps N] [--dir PATH] [--parts LIST]\n"
               "  --size-mib N  data file of N MiB (default 64, at most 2047)\n"
               "  --large       the same as --size-mib 1536\n"
               "  --present N   present slots (default 2800)\n"
               "  --reps N      repetitions of each measure (default 7; 3 from 1 GiB on)\n"
               "  --dir PATH    where the temporary folder is made (default $TMPDIR or /tmp)\n"
               "  --parts LIST  what to measure, of core,soundmul,window (default all three) and long\n"
               "                (a 2-hour sound dropped and imported: 1.4 GB of disk, some minutes)\n");
  std::exit(2);
}

// Takes the arguments from left to right, a later one replacing an earlier one: "--large
// --size-mib 100" gives 100 MiB. Text without a number becomes 0 in atoll and atoi, which the
// range check refuses for the size and for the slots.
TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  const char* tmp = std::getenv("TMPDIR");
  options.Folder = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i on to the option's value, so that the loop does not take the value for an option
    // itself. A missing value ends in Usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--size-mib") options.SizeMiB = std::atoll(value().c_str());
    else if (arg == "--large") options.SizeMiB = 1536;
    else if (arg == "--present") options.Present = std::atoi(value().c_str());
    else if (arg == "--reps") options.Reps = std::atoi(value().c_str());
    else if (arg == "--dir") options.Folder = value();
    else if (arg == "--parts") options.Parts = value();
    else Usage();
  }
  // The upper bound keeps the data size in bytes within a signed 32-bit number: 2047 MiB are
  // 2146435072 bytes, and 2048 MiB would be one more than the largest, 2147483647.
  if (options.SizeMiB < 1 || options.SizeMiB > 2047 || options.Present < 1 || options.Present > SoundSlotCount ||
      options.Reps < 0) {
    Usage();
  }
  // The default of 64 MiB gets 7 repetitions, --large with its 1536 MiB gets 3. A count given with
  // --reps is kept for either size.
  if (options.Reps == 0) options.Reps = options.SizeMiB >= 1024 ? 3 : 7;
  return options;
}

// The first three words of Linux's /proc/loadavg: the averages over 1, 5 and 15 minutes. If the
// file cannot be read, the words stay empty and the run goes on. main prints them at the start and
// at the end, so that a busy machine shows beside the figures.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One load as MeasureCore times it: the index, then the data, then the name of each slot. names is
// emptied first, so that after any number of runs it holds one load's SoundSlotCount entries;
// MeasureCore counts them in its checks.
void LoadWithNames(TSoundArchive& archive, const TSyntheticArchive& files, std::vector<std::u16string>& names) {
  archive.LoadIndexFile(files.IndexPath);
  archive.LoadDataFile(files.DataPath);
  names.clear();
  for (int id = 0; id < SoundSlotCount; ++id) names.push_back(archive.SlotName(id));
}

// ---- sound files to convert -------------------------------------------------

// A stereo WAVE file of 16-bit samples, as a sound editor exports it: a tone
// of the given length, for the conversion to mix down and resample. Written
// a block at a time, so that an input of hours takes no memory here.
void WriteStereoTone(const std::string& path, double seconds, double frequency, uint32_t rate = 44100) {
  // A fraction of a frame is cut off. A frame has two samples of 2 bytes, so 5 s at 44100 Hz are
  // 220500 frames and 882000 bytes of samples.
  const auto frames = static_cast<uint64_t>(seconds * rate);
  TWaveHeader header;
  header.Channels = 2;
  header.SampleRate = rate;
  header.ByteRate = rate * 4;
  header.BlockAlign = 4;
  header.DataSize = static_cast<uint32_t>(frames * 4);
  // The RIFF size counts what comes after its own field: 36 more bytes of header and the samples,
  // 882036 for those 5 s. The header is written first, so both sizes must be known before any
  // sample is made.
  header.RiffSize = 36 + header.DataSize;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> block(WaveHeaderSize);
  header.ToBytes(block.data());
  out.write(reinterpret_cast<const char*>(block.data()), WaveHeaderSize);
  constexpr uint64_t BlockFrames = 1 << 18;
  // The buffer that held the header now takes the samples, 2^18 frames or 1 MiB at a time.
  block.resize(BlockFrames * 4);
  for (uint64_t first = 0; first < frames; first += BlockFrames) {
    // Cuts the last block to what is left: 7200 s at 48000 Hz are 345600000 frames, which is 1318
    // full blocks and one of 94208 frames.
    const uint64_t count = std::min(BlockFrames, frames - first);
    for (uint64_t i = 0; i < count; ++i) {
      // The phase follows from the frame's place in the whole file, not in its block, so the tone
      // runs on without a jump where two blocks meet.
      const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(first + i) / rate;
      // The peak of 12000 fits well into 16 bits. The value goes through int16_t first because
      // converting a negative double straight to an unsigned type is undefined; from int16_t the
      // bits carry over unchanged.
      const auto sample = static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(phase)));
      le::WriteU16(&block[i * 4], sample);
      le::WriteU16(&block[i * 4 + 2], sample);
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count * 4));
  }
  // The stream remembers a failed write, so this one test after the last block covers the writes
  // above as well, a full disk included.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The conversion alone, in this process: the file decoded, converted and its
// samples counted, nothing kept. Returns the sample bytes it made.
int64_t ConvertOnly(const std::string& path) {
  const TOpenFile file(path);
  const TSoundBytes bytes(file);
  TSoundConversion conversion(bytes, path);
  int64_t made = 0;
  // The callback adds up the lengths and drops the data, so that a timing of this function has no
  // cost of storing in it. The sum is without a name: MeasureLongSound adds SoundNameSize before
  // it compares it with a record.
  conversion.Run([&](const uint8_t*, size_t n) { made += static_cast<int64_t>(n); });
  return made;
}

// ---- child processes, for peak memory -------------------------------------

int RunChildMode(int argc, char** argv) {
  // argv[1] is "--child" and argv[2] the mode, so a mode's own arguments begin at argv[3]. Status
  // 2 stands for an unknown mode or a wrong number of arguments; the parent takes any status but 0
  // as a failure.
  std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "noop") return 0;
  if (mode == "tone" && argc == 6) {  // PATH SECONDS RATE: an input for measures by hand
    WriteStereoTone(argv[3], std::atof(argv[4]), 440, static_cast<uint32_t>(std::atoi(argv[5])));
    return 0;
  }
  if (argc < 5) return 2;
  // The modes from here on share this load, so the peaks of both re-indexing modes include the
  // loaded archive.
  TSoundArchive archive;
  archive.LoadIndexFile(argv[3]);
  archive.LoadDataFile(argv[4]);
  if (mode == "load") return 0;
  if (mode == "reindex-save" && argc == 7) {
    SaveArchive(archive, TSaveForm::Reindexed, argv[5], argv[6]);
    return 0;
  }
  if (mode == "reindex-images" && argc == 5) {
    // The result stays alive beside the loaded archive until the return, so the peak of the
    // process covers both.
    TReindexedArchive compacted = ReindexArchive(archive);
    return 0;
  }
  return 2;
}

// ---- the core --------------------------------------------------------------

void MeasureCore(const TOptions& options, const TSyntheticArchive& files, const TTempFolder& folder) {
  // One archive serves the whole function: each timed load fills it again, and the saves, the wave
  // image and the checks work on what the last load left. The loads therefore have to stay first.
  TSoundArchive archive;
  std::vector<std::u16string> names;

  // Load of both files plus the 4096 names, against reading both files plainly.
  TPairedTimes load = TimePaired(
      options.Reps, [&] { LoadWithNames(archive, files, names); },
      [&] {
        TPlainBytes index = ReadFilePlain(files.IndexPath);
        TPlainBytes data = ReadFilePlain(files.DataPath);
      });
  // The goal compares the two medians: a load of 60 ms beside a plain read of 50 ms is 1.2x and
  // meets it, 70 ms is 1.4x and misses it.
  PrintRow("load both files + 4096 names", Median(load.Measure), Median(load.Baseline), "<= 1.3x plain read",
           Median(load.Measure) <= 1.3 * Median(load.Baseline));
  // Huge pages mean fewer page faults while the baseline's buffer is filled, which can make the
  // plain read faster. The row has no goal of its own, so it passes true as its result.
  TPairedTimes loadHuge = TimePaired(
      options.Reps, [&] { LoadWithNames(archive, files, names); },
      [&] {
        TPlainBytes index = ReadFilePlain(files.IndexPath, true);
        TPlainBytes data = ReadFilePlain(files.DataPath, true);
      });
  PrintRow("  the same, baseline read into huge pages", Median(loadHuge.Measure), Median(loadHuge.Baseline),
           "(for comparison)", true);

  // Plain save, against writing and flushing the same bytes to two files.
  const std::string savedIndex = folder / "saved-soundidx.mul", savedData = folder / "saved-sound.mul";
  // The baseline files lie in the same folder as the saved ones, so both sides of a pair write to
  // the same place.
  const std::string baseIndex = folder / "base-index", baseData = folder / "base-data";
  TPairedTimes plain = TimePaired(
      options.Reps, [&] { SaveArchive(archive, TSaveForm::Plain, savedIndex, savedData); },
      [&] {
        WriteFileFlushed(baseIndex, archive.IndexImage.Bytes(), static_cast<size_t>(archive.IndexImage.Size()));
        WriteFileFlushed(baseData, archive.DataImage.Bytes(), static_cast<size_t>(archive.DataImage.Size()));
      });
  PrintRow("plain save", Median(plain.Measure), Median(plain.Baseline), "<= 1.3x write+fsync",
           Median(plain.Measure) <= 1.3 * Median(plain.Baseline));
  // Looks at the files the last timed save left. A difference does not stop the run; it is
  // reported in the note of checks at the end of this function.
  bool plainSame = FilesEqual(savedIndex, files.IndexPath) && FilesEqual(savedData, files.DataPath);

  // Re-indexed save, against writing and flushing as many bytes as it writes.
  const std::string compactIndex = folder / "compact-soundidx.mul", compactData = folder / "compact-sound.mul";
  // The baseline does not write the re-indexed content, just as many bytes of it, taken from the
  // front of the loaded images. This needs images at least as long as the counts given here.
  TPairedTimes reindexed = TimePaired(
      options.Reps, [&] { SaveArchive(archive, TSaveForm::Reindexed, compactIndex, compactData); },
      [&] {
        WriteFileFlushed(baseIndex, archive.IndexImage.Bytes(), SoundSlotCount * IndexEntrySize);
        WriteFileFlushed(baseData, archive.DataImage.Bytes(), static_cast<size_t>(files.CompactedDataSize));
      });
  PrintRow("re-indexed save", Median(reindexed.Measure), Median(reindexed.Baseline), "<= 1.3x write+fsync",
           Median(reindexed.Measure) <= 1.3 * Median(reindexed.Baseline));
  std::remove(baseIndex.c_str());
  std::remove(baseData.c_str());

  // The wave image of the largest slot, against copying its samples into a
  // fresh buffer (the build starts from a cleared WaveBuffer every time).
  TByteImage waveBuffer;
  // A record is a name followed by samples, so the samples take its length less SoundNameSize and
  // begin at Offset + SoundNameSize.
  const size_t sampleBytes = static_cast<size_t>(files.LargestLength - SoundNameSize);
  TIndexEntry largest = archive.ReadEntry(files.LargestId);
  // No file is touched here, and the pair runs three times as often as the others: 21 times for
  // the default of 7.
  TPairedTimes wave = TimePaired(
      options.Reps * 3, [&] { BuildWaveImage(archive, files.LargestId, waveBuffer); },
      [&] {
        // A new, uncleared buffer on each run, so the baseline pays for the allocation too. It
        // leaves room for the header, so the samples land at the same offset as in a wave image.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[sampleBytes + WaveHeaderSize]);
        std::memcpy(copy.get() + WaveHeaderSize, archive.DataImage.Bytes() + largest.Offset + SoundNameSize,
                    sampleBytes);
        // Tells the compiler that the copied bytes may be read. Without it the copy and its buffer
        // could be removed as unused, and the baseline would come out near 0.
        asm volatile("" : : "r"(copy.get()) : "memory");
      });
  PrintRow("wave image of the largest slot (" + FormatMiB(files.LargestLength) + ")", Median(wave.Measure),
           Median(wave.Baseline), "near memcpy", Median(wave.Measure) <= 1.3 * Median(wave.Baseline));

  // What the figures rest on: the saves wrote the right bytes.
  bool waveRight = waveBuffer.Size() == files.LargestLength + 4 &&
                   std::memcmp(waveBuffer.Bytes() + WaveHeaderSize,
                               archive.DataImage.Bytes() + largest.Offset + SoundNameSize, sampleBytes) == 0;
  // The save wrote its files directly; ReindexArchive builds the same result as images in memory.
  // The images go to files so that FilesEqual can compare the two, written without a flush because
  // nothing is timed here.
  TReindexedArchive compacted = ReindexArchive(archive);
  const std::string imageIndex = folder / "image-soundidx.mul", imageData = folder / "image-sound.mul";
  WriteFilePlain(imageIndex, compacted.IndexImage.Bytes(), static_cast<size_t>(compacted.IndexImage.Size()));
  WriteFilePlain(imageData, compacted.DataImage.Bytes(), static_cast<size_t>(compacted.DataImage.Size()));
  bool compactSame = compacted.DataImage.Size() == files.CompactedDataSize && FilesEqual(compactIndex, imageIndex) &&
                     FilesEqual(compactData, imageData);
  compacted = {};
  // names still holds the last timed load. Those that differ from NoSoundName must be as many as
  // the slots the synthetic archive was made with.
  int present = 0;
  for (int id = 0; id < SoundSlotCount; ++id) present += names[static_cast<size_t>(id)] != NoSoundName;
  PrintNote(std::string("checks: ") + (present == files.PresentSlots ? "4096 names listed" : "WRONG name count") +
            ", " + (plainSame ? "plain save byte-identical" : "plain save DIFFERS") + ", " +
            (compactSame ? "streamed re-indexed save = ReindexArchive images" : "re-indexed save DIFFERS") + ", " +
            (waveRight ? "wave image right" : "wave image WRONG"));
  // Gives back the disk space of up to three data files before the next part runs; the folder
  // itself stays until main is done.
  for (const std::string& path : {savedIndex, savedData, compactIndex, compactData, imageIndex, imageData}) {
    std::remove(path.c_str());
  }
}

// Runs each case in a process of its own, because a peak never falls: after one large step, a
// smaller one in the same process could no longer be seen.
void MeasureCoreMemory(const TSyntheticArchive& files, const TTempFolder& folder) {
  const int64_t archiveBytes = FileSize(files.IndexPath) + files.DataSize;
  const std::string self = SelfPath();
  TChildRun loaded = RunChild({self, "--child", "load", files.IndexPath, files.DataPath});
  TChildRun saved = RunChild({self, "--child", "reindex-save", files.IndexPath, files.DataPath,
                              folder / "mem-soundidx.mul", folder / "mem-sound.mul"});
  TChildRun images = RunChild({self, "--child", "reindex-images", files.IndexPath, files.DataPath});
  std::remove((folder / "mem-soundidx.mul").c_str());
  std::remove((folder / "mem-sound.mul").c_str());
  // One failed child drops all three rows, since the figures are meant to be read beside each
  // other.
  if (loaded.ExitCode != 0 || saved.ExitCode != 0 || images.ExitCode != 0) {
    PrintNote("a memory child failed");
    return;
  }
  PrintMemoryRow("peak memory: archive loaded", loaded.PeakBytes, archiveBytes, "(reference)", true);
  // With 64 MiB of data the limit is a little over 128 MiB. A save that held a complete second
  // data image would break it as soon as the compacted data passed 64 MiB by more than the other
  // overheads left free.
  PrintMemoryRow("peak memory: re-indexed save", saved.PeakBytes, archiveBytes, "<= archive + 64 MiB",
                 saved.PeakBytes <= archiveBytes + (int64_t{64} << 20));
  PrintMemoryRow("peak memory: ReindexArchive (two images)", images.PeakBytes, archiveBytes, "(for comparison)",
                 true);
}

// ---- the window -------------------------------------------------------------

#ifdef PELORVANE_WINDOW_BENCH
// Sound files dropped onto the window's list, converted and listed: one of a
// few seconds against the conversion alone, and 100 against soundmul
// import-all --convert of the same files into a copy of the archive (which
// also saves it).
void MeasureDrop(const TOptions& options, const TSyntheticArchive& files, const TTempFolder& folder) {
  const std::string window = PELORVANE_WINDOW_BENCH;
  // Qt's offscreen platform lets the window run without a display.
  const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
  constexpr int FirstId = 1000, Count = 100;
  const std::string dropped = folder / "dropped";
  std::filesystem::create_directory(dropped);
  std::vector<std::string> paths;
  for (int i = 0; i < Count; ++i) {
    char name[32];
    // Names the files 1000-tone.wav to 1099-tone.wav, the same numbers as the slots from FirstId
    // on. The tones rise from 220 to 715 Hz, so no two files have the same content.
    std::snprintf(name, sizeof name, "/%04d-tone.wav", FirstId + i);
    paths.push_back(dropped + name);
    WriteStereoTone(paths.back(), 2, 220 + 5 * i);
  }
  const std::string single = folder / "single.wav";
  WriteStereoTone(single, 5, 440);

  // Runs the window once with options.Reps as its count and takes the times it prints under
  // "drop". A bad status or an output without such lines gives a note with the output and false,
  // which ends MeasureDrop; on true, ms has at least one entry.
  auto drop = [&](const std::vector<std::string>& dropFiles, std::vector<double>& ms) {
    std::vector<std::string> argv = {window, "drop", files.IndexPath, files.DataPath, std::to_string(FirstId),
                                     std::to_string(options.Reps)};
    argv.insert(argv.end(), dropFiles.begin(), dropFiles.end());
    TChildRun run = RunChild(argv, offscreen);
    ms = ParseFigures(run.Output)["drop"];
    if (run.ExitCode == 0 && !ms.empty()) return true;
    PrintNote("the window's drop failed:\n" + run.Output);
    return false;
  };
  std::vector<double> one, hundred, convertOnly, tool;
  if (!drop({single}, one) || !drop(paths, hundred)) return;
  for (int i = 0; i < options.Reps; ++i) {
    auto start = Clock::now();
    ConvertOnly(single);
    convertOnly.push_back(MillisecondsSince(start));
  }
  // The goal is a fixed 100 ms. The conversion alone is printed as the baseline but does not
  // decide the result.
  PrintRow("window drop of one 5 s stereo file", Median(one), Median(convertOnly), "< 100 ms", Median(one) < 100);
  // Figures keep the order in which they were printed, so one[0] is the first drop.
  PrintNote("the first drop of the run, which opens the audio libraries: " + std::to_string(static_cast<int>(one[0])) +
            " ms");

#ifdef PELORVANE_SOUNDMUL
  const std::string index = folder / "drop.idx", data = folder / "drop.mul";
  // Read once, so that each repetition can put back the original archive: import-all changes the
  // files it is given. Restoring them costs the figure nothing, as run.Milliseconds covers the
  // child alone.
  TPlainBytes loadedIndex = ReadFilePlain(files.IndexPath), loadedData = ReadFilePlain(files.DataPath);
  for (int i = 0; i < options.Reps; ++i) {
    WriteFilePlain(index, loadedIndex.Bytes.get(), loadedIndex.Size);
    WriteFilePlain(data, loadedData.Bytes.get(), loadedData.Size);
    TChildRun run = RunChild({PELORVANE_SOUNDMUL, "import-all", index, data, dropped, "--convert"});
    if (run.ExitCode != 0) {
      PrintNote("soundmul import-all --convert failed:\n" + run.Output);
      return;
    }
    tool.push_back(run.Milliseconds);
  }
  for (const std::string& path : {index, data}) std::remove(path.c_str());
  PrintRow("window drop of 100 files of 2 s", Median(hundred), Median(tool), "<= soundmul import-all --convert",
           Median(hundred) <= Median(tool));
#else
  PrintNote("window drop of 100 files of 2 s: " + std::to_string(static_cast<int>(Median(hundred))) +
            " ms (soundmul not built, nothing to compare)");
#endif
}

// A 2-hour stereo WAVE at 48 kHz (1.38 GB) dropped onto the window's list
// and imported by soundmul import --convert: each one's peak memory against
// the record it stores plus 64 MiB (the window's over its peak after Load
// alone), and its time against the conversion alone (soundmul's, against the
// conversion and a plain write and flush of the data file it writes).
void MeasureLongSound(const TOptions& options, const TSyntheticArchive& files, const TTempFolder& folder) {
  constexpr double Seconds = 7200;
  constexpr int FirstId = 1000;
  constexpr int64_t Slack = int64_t{64} << 20;
  // Never more than 3 repetitions, however many were asked for, as each one converts two hours of
  // sound.
  const int reps = std::min(options.Reps, 3);
  const std::string path = folder / "two-hours.wav";
  WriteStereoTone(path, Seconds, 440, 48000);
  // The record expected from the conversion: the name, then one channel of 2-byte samples at
  // SoundSampleRate.
  const int64_t record = SoundNameSize + 2 * static_cast<int64_t>(Seconds * SoundSampleRate);
  PrintNote("input " + FormatMiB(FileSize(path)) + ", record " + FormatMiB(record));

  std::vector<double> convert;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    if (ConvertOnly(path) + SoundNameSize != record) PrintNote("the conversion made a record of another length");
    convert.push_back(MillisecondsSince(start));
  }

  const std::string window = PELORVANE_WINDOW_BENCH;
  const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
  auto dropRun = [&](int drops) {
    return RunChild({window, "drop", files.IndexPath, files.DataPath, std::to_string(FirstId), std::to_string(drops),
                     path},
                    offscreen);
  };
  // The run with 0 drops loads the archive and nothing more. Its peak is taken from that of the
  // real run below, which leaves what the drop added.
  const TChildRun loaded = dropRun(0), dropped = dropRun(reps);
  const std::vector<double> drops = ParseFigures(dropped.Output)["drop"];
  if (loaded.ExitCode != 0 || dropped.ExitCode != 0 || drops.empty()) {
    PrintNote("the window's drop failed:\n" + dropped.Output);
  } else {
    PrintRow("window drop of a 2-hour 48 kHz stereo file", Median(drops), Median(convert),
             "<= 1.3x conversion alone", Median(drops) <= 1.3 * Median(convert));
    const int64_t added = dropped.PeakBytes - loaded.PeakBytes;
    PrintMemoryRow("peak memory: that drop, over Load alone", added, record, "<= record + 64 MiB",
                   added <= record + Slack);
  }

#ifdef PELORVANE_SOUNDMUL
  const std::string index = folder / "long.idx", data = folder / "long.mul";
  std::vector<double> tool;
  int64_t toolPeak = 0;
  for (int i = 0; i < reps; ++i) {
    // Each import starts from the original archive. From the second repetition on the copies are
    // already there, so they must be overwritten.
    std::filesystem::copy_file(files.IndexPath, index, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(files.DataPath, data, std::filesystem::copy_options::overwrite_existing);
    TChildRun run = RunChild({PELORVANE_SOUNDMUL, "import", index, data, std::to_string(FirstId), path, "--convert"});
    if (run.ExitCode != 0) {
      PrintNote("soundmul import --convert failed:\n" + run.Output);
      return;
    }
    tool.push_back(run.Milliseconds);
    toolPeak = std::max(toolPeak, run.PeakBytes);
  }
  // Checks the length alone: importing into FirstId should make the data file longer by exactly
  // one record.
  const bool same = FileSize(data) == files.DataSize + record;
  // soundmul also writes its new data file and flushes it to disk: the same
  // bytes written and flushed plainly are added to its baseline.
  std::vector<double> flush;
  {
    const TPlainBytes bytes = ReadFilePlain(data);
    for (int i = 0; i < reps; ++i) {
      auto start = Clock::now();
      WriteFileFlushed(folder / "flushed.mul", bytes.Bytes.get(), bytes.Size);
      flush.push_back(MillisecondsSince(start));
    }
  }
  for (const std::string& file : {index, data, path, folder / "flushed.mul"}) std::remove(file.c_str());
  // The two steps are timed apart, so their medians are added: 3000 ms of conversion and 1000 ms
  // of flushing would allow the tool 5200 ms.
  const double baseline = Median(convert) + Median(flush);
  PrintRow("soundmul import --convert of it", Median(tool), baseline, "<= 1.3x conversion + write+fsync",
           Median(tool) <= 1.3 * baseline);
  PrintMemoryRow("peak memory: soundmul import --convert", toolPeak, record, "<= record + 64 MiB",
                 toolPeak <= record + Slack);
  PrintNote(same ? "check: soundmul appended the whole record" : "check: soundmul's data file has a WRONG size");
#endif
  std::remove(path.c_str());
}

void MeasureWindow(const TOptions& options, const TSyntheticArchive& files) {
  const std::string window = PELORVANE_WINDOW_BENCH;
  const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};

  // Start to window shown, against starting a process that loads the same libraries and returns.
  std::vector<double> shown, started;
  for (int i = 0; i < options.Reps; ++i) {
    TChildRun start = RunChild({window, "start"}, offscreen);
    auto figures = ParseFigures(start.Output);
    if (start.ExitCode != 0 || figures["shown-at-ns"].empty()) {
      PrintNote("the window did not start");
      return;
    }
    // The window prints the moment it was shown as nanoseconds on a clock, and Started is put into
    // the same form to subtract it. This needs both processes to use the same clock; a difference
    // of 180000000 ns becomes 180 ms.
    int64_t startedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.Started.time_since_epoch()).count();
    shown.push_back((figures["shown-at-ns"][0] - static_cast<double>(startedNs)) / 1e6);
    // A noop start follows each real one, so that changes in the machine's load touch both medians
    // alike.
    started.push_back(RunChild({window, "noop"}, offscreen).Milliseconds);
  }
  PrintRow("start to window shown", Median(shown), Median(started), "< 300 ms", Median(shown) < 300);

  TChildRun run = RunChild({window, "load", files.IndexPath, files.DataPath, std::to_string(options.Reps),
                            std::to_string(files.LargestId)},
                           offscreen);
  auto figures = ParseFigures(run.Output);
  if (run.ExitCode != 0 || figures["load"].empty()) {
    PrintNote("the window's Load failed:\n" + run.Output);
    return;
  }
  // A figure the window did not print has an empty list, and Median makes 0 of it. The load figure
  // was tested above, so it is a real time.
  double load = Median(figures["load"]), plainRead = Median(figures["plain-read"]);
  PrintRow("window Load until 4096 rows", load, plainRead, "<= plain read + 50 ms", load <= plainRead + 50);
  PrintNote("the first Load of the run, into an empty window: " +
            std::to_string(static_cast<int>(figures["first-load"].empty() ? -1 : figures["first-load"][0])) + " ms");
  // Each word picks a pair of figures: "all" reads search-all and sets it beside match-all, "some"
  // reads search-some and match-some.
  for (const std::string which : {"all", "some"}) {
    double search = Median(figures["search-" + which]);
    PrintRow(which == "all" ? "name search listing 4096 rows" : "name search \"sound 7\"", search,
             Median(figures["match-" + which]), "< 10 ms", search < 10);
  }
  // A wave image has a header where the record has its name, which makes it 4 bytes longer than
  // the record.
  bool played = !figures["played-bytes"].empty() && figures["played-bytes"][0] == files.LargestLength + 4.0;
  PrintNote("window plays the largest slot: " + std::string(played ? "whole image" : "WRONG image") + " in " +
            std::to_string(static_cast<int>(Median(figures["play-largest"]))) + " ms");

  // Peak memory after one Load and after a second one (which holds the new
  // images beside the old ones until both files are read).
  const int64_t archiveBytes = FileSize(files.IndexPath) + files.DataSize;
  // Separate processes again, so that the peak of two loads is not mixed with that of one. A
  // failed run leaves out its own row and the other is still made.
  for (int loads : {1, 2}) {
    TChildRun once = RunChild(
        {window, "memory", files.IndexPath, files.DataPath, std::to_string(loads), std::to_string(files.LargestId)},
        offscreen);
    if (once.ExitCode != 0) {
      PrintNote("the window's memory run failed:\n" + once.Output);
      continue;
    }
    PrintMemoryRow(loads == 1 ? "peak memory: window, Load, play" : "peak memory: window, 2 Loads, play",
                   once.PeakBytes, archiveBytes, "(report)", true);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Has to come before ParseOptions, which would answer "--child" with the usage text. An
  // exception in a child becomes status 1, and its message goes to stderr, which RunChild collects
  // with the rest of the output.
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
    try {
      return RunChildMode(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  TOptions options = ParseOptions(argc, argv);
  try {
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("Pelorvane Sound Editor benchmark, %s, %ld cores, load average %s\n", date,
                sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());

    // Made inside the try block, so that an exception from a measure removes the folder on its way
    // to the handler below.
    TTempFolder folder(options.Folder);
    auto start = Clock::now();
    TSyntheticArchive files = MakeSyntheticArchive(folder.Path(), options.SizeMiB << 20, options.Present);
    std::printf("archive: %s of data, %d present slots, largest record %s, compacted %s; %d repetitions; "
                "made in %.0f ms in %s\n\n",
                FormatMiB(files.DataSize).c_str(), files.PresentSlots, FormatMiB(files.LargestLength).c_str(),
                FormatMiB(files.CompactedDataSize).c_str(), options.Reps, MillisecondsSince(start),
                folder.Path().c_str());
    PrintHeader();
    if (options.Wants("core")) {
      MeasureCore(options, files, folder);
      MeasureCoreMemory(files, folder);
    }
#ifdef PELORVANE_SOUNDMUL
    if (options.Wants("soundmul")) MeasureSoundmul(PELORVANE_SOUNDMUL, options.Reps, files, folder);
#else
    PrintNote("soundmul not measured: built without it");
#endif
#ifdef PELORVANE_WINDOW_BENCH
    if (options.Wants("window")) {
      MeasureWindow(options, files);
      MeasureDrop(options, files, folder);
    }
    // "long" is not in the default list, so this runs just when --parts names it.
    if (options.Wants("long")) MeasureLongSound(options, files, folder);
#else
    PrintNote("window not measured: built without it");
#endif
    std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
