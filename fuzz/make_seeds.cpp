// Writes the seed corpus of the fuzz targets into OUT/<target>/, one file per
// seed, made with the core itself: archives built by its edits and
// re-indexing, WAVE files from its wave image, name fields from its codec.
//   fuzz_make_seeds OUT
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "archive/ArchiveSave.h"
#include "files/CommitRecord.h"
#include "wave/WaveImage.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path out;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(out / target);
  std::ofstream file(out / target / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Copy(const TByteImage& image) { return Bytes(image.Bytes(), image.Bytes() + image.Size()); }

// A canonical WAVE file of `samples` sample bytes, as Export WAV writes it.
Bytes WaveFile(int32_t samples) {
  TSoundArchive archive;
  Bytes record(static_cast<size_t>(SoundNameSize + samples));
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  archive.DataImage.Write(record.data(), static_cast<int32_t>(record.size()));
  archive.WriteEntry(0, {0, static_cast<int32_t>(record.size()), 0});
  TByteImage wave;
  BuildWaveImage(archive, 0, wave);
  return Copy(wave);
}

// An archive with a few sounds imported into it, its index of
// `indexEntries` deleted entries at least.
void MakeArchive(TSoundArchive& archive, int indexEntries) {
  for (int id = 0; id < indexEntries; ++id) archive.DeleteSound(id);
  TByteImage wave;
  const int ids[] = {0, 2, 8, 26, 39};
  const int32_t samples[] = {0, 1, 2, 100, 441};
  for (int i = 0; i < 5; ++i) {
    Bytes bytes = WaveFile(samples[i]);
    FillImage(wave, bytes.data(), bytes.size());
    archive.AppendSound(ids[i], u"sound" + std::u16string(1, char16_t(u'0' + i)), wave,
                        static_cast<uint32_t>(samples[i]), WaveHeaderSize);
  }
  // A record that no slot uses any more, and one used twice.
  archive.DeleteSound(2);
  archive.WriteEntry(3, archive.ReadEntry(8));
}

void ArchiveSeed(const std::string& name, TSoundArchive& archive) {
  Seed("fuzz_archive", name, JoinArchiveInput(archive.IndexImage, archive.DataImage));
}

// Small archives: the archive target reads at most 64 entries of an index.
void ArchiveSeeds() {
  TSoundArchive archive;
  MakeArchive(archive, 40);
  ArchiveSeed("short-index", archive);
  // Re-indexed, with the index cut back to the slots in use.
  TReindexedArchive compacted = ReindexArchive(archive);
  TSoundArchive reindexed;
  reindexed.IndexImage = std::move(compacted.IndexImage);
  reindexed.IndexImage.Truncate(40 * IndexEntrySize);
  reindexed.DataImage = std::move(compacted.DataImage);
  ArchiveSeed("reindexed", reindexed);

  // Damaged entries: past the end, negative, huge, shorter than a name
  // field, sharing bytes, and a partial last entry.
  const TIndexEntry damaged[] = {{0, 50, 0},         {-1, 100, 0},        {10, -5, 0},  {INT32_MAX, 40, 0},
                                 {0, INT32_MAX, 0}, {INT32_MIN, 41, 0}, {3, 39, 0},    {0, 1, 0},
                                 {20, 60, 0},        {-1, 40, 0},        {-1, -1, 7}};
  TSoundArchive hostile;
  MakeArchive(hostile, 12);
  for (int id = 0; id < 11; ++id) hostile.WriteEntry(id, damaged[id]);
  ArchiveSeed("damaged", hostile);
  uint8_t partial[5] = {1, 2, 3, 4, 5};
  hostile.IndexImage.Seek(0, TSeekOrigin::FromEnd);
  hostile.IndexImage.Write(partial, sizeof partial);
  ArchiveSeed("partial-entry", hostile);

  TSoundArchive empty;
  ArchiveSeed("empty", empty);
  Seed("fuzz_archive", "index-of-one-byte", {1, 0, 0, 0, 0x2A});
}

// One slot: its entry, then a data file of a few records.
void SlotSeeds() {
  auto seed = [](const std::string& name, const TIndexEntry& entry, const Bytes& data) {
    const auto bytes = entry.ToBytes();
    Bytes input(bytes.begin(), bytes.end());
    input.insert(input.end(), data.begin(), data.end());
    Seed("fuzz_slot", name, input);
  };
  // A record named in Windows-1252, one whose name fills the field, and one
  // whose name would lead out of a folder.
  auto record = [](const std::u16string& name, int32_t samples) {
    const TSoundNameField field = EncodeSoundName(name);
    Bytes bytes(field.begin(), field.end());
    for (int32_t i = 0; i < samples; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
    return bytes;
  };
  Bytes data = record(u"caf\u00e9 \u20ac door", 100);
  const Bytes full = record(u"a name of exactly forty characters here!", 2);
  const Bytes escape = record(u"../..\\up/there", 0);
  const int32_t fullAt = int32_t(data.size()), escapeAt = fullAt + int32_t(full.size());
  data.insert(data.end(), full.begin(), full.end());
  data.insert(data.end(), escape.begin(), escape.end());
  const int32_t size = int32_t(data.size());
  seed("record", {0, 140, 0}, data);
  seed("full-name", {fullAt, 42, 0}, data);
  seed("escaping-name", {escapeAt, 40, 0}, data);
  seed("short-record", {4, 39, 0}, data);
  seed("past-the-end", {escapeAt, 41, 0}, data);
  seed("name-past-the-end", {size - 10, 40, 0}, data);
  seed("deleted", DeletedEntry, data);
  seed("huge", {INT32_MAX - 40, INT32_MAX, 0}, data);
  seed("negative-offset", {INT32_MIN, 140, 0}, data);
  Seed("fuzz_slot", "partial-entry", {40, 0, 0, 0, 40});
}

void ImportSeeds() {
  Seed("fuzz_import", "exported", WaveFile(100));
  Seed("fuzz_import", "header-only", WaveFile(0));
  Bytes odd = WaveFile(3);
  Seed("fuzz_import", "odd-data", odd);
  // A LIST chunk before the samples, a longer fmt chunk, and a data size
  // beyond the end of the file.
  Bytes listed = WaveFile(8);
  const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  listed.insert(listed.begin() + 36, list.begin(), list.end());
  Seed("fuzz_import", "list-chunk", listed);
  Bytes longFmt = WaveFile(8);
  longFmt[16] = 18;
  longFmt.insert(longFmt.begin() + 36, {0, 0});
  Seed("fuzz_import", "fmt-18", longFmt);
  Bytes past = WaveFile(10);
  past[40] = 0xFF;
  past[41] = 0xFF;
  Seed("fuzz_import", "data-past-end", past);
  Bytes stereo = WaveFile(8);
  stereo[22] = 2;
  Seed("fuzz_import", "stereo", stereo);
  Seed("fuzz_import", "truncated", Bytes(odd.begin(), odd.begin() + 30));
}

void NameSeeds() {
  for (const char16_t* name : {u"abc", u"", u"a name of exactly forty characters here!", u"caf\u00e9 \u20ac \u0141"}) {
    TSoundNameField field = EncodeSoundName(name);
    Seed("fuzz_name", "field-" + std::to_string(field[0]) + "-" + std::to_string(std::u16string(name).size()),
         Bytes(field.begin(), field.end()));
  }
}

// Commit records as saves write them: a pair in one folder, a data file in
// another, names at their longest.
void RecordSeeds() {
  auto seed = [](const std::string& name, const TCommitRecord& record) {
    const std::string bytes = RecordBytes(record);
    Seed("fuzz_record", name, Bytes(bytes.begin(), bytes.end()));
  };
  seed("one-folder", {{"soundidx.mul", ".soundidx.mul.pelorvane-save-abcdefghijkl.tmp", 49152, 0x1234abcd5678ef90},
                      {"sound.mul", ".sound.mul.pelorvane-save-0123456789ab.tmp", 1048576, 0}});
  seed("data-elsewhere", {{"index", ".index.pelorvane-save-aaaaaaaaaaaa.tmp", 0, 14695981039346656037ull},
                          {"../other/data", ".data.pelorvane-save-bbbbbbbbbbbb.tmp", 2147483647, 0}});
  seed("long-names", {{std::string(255, 'i'), std::string(255, 'n'), 1, 1},
                      {std::string(4096, 'd'), std::string(255, 'm'), 2, 0}});
}

// The words of a string literal, zero bytes included.
template <size_t N>
std::string Words(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// soundmul command lines: the words after the command word, split by zero bytes.
void CommandLineSeeds() {
  const std::string lines[] = {
      Words("soundidx.mul\0sound.mul\0" "7\0take.wav\0--name\0Caf\xC3\xA9 \xE2\x80\x99s\0--convert"),
      Words("i\0d\0" "4095\0--\0--help"),
      Words("i\0d\0" "12\0f\0--name=\xF0\x9F\x8E\xB5\xFF\xC0"),
      Words("--help"),
  };
  int n = 0;
  for (const std::string& line : lines) Seed("fuzz_command_line", "line-" + std::to_string(n++), Bytes(line.begin(), line.end()));
}

// Short tones in the formats --convert takes, written by libsndfile.
void ConvertSeeds() {
  struct TFormat {
    const char* Name;
    int Format, Channels, Rate;
  };
  const TFormat formats[] = {{"wave-stereo-44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
                             {"wave-float-8000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000},
                             {"flac-24-48000", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000},
                             {"ogg-32000", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000},
                             {"aiff-8bit-11025", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 11025}};
  fs::create_directories(out / "fuzz_convert");
  for (const TFormat& format : formats) {
    SF_INFO info{};
    info.samplerate = format.Rate;
    info.channels = format.Channels;
    info.format = format.Format;
    SNDFILE* file = sf_open((out / "fuzz_convert" / format.Name).c_str(), SFM_WRITE, &info);
    if (file == nullptr) continue;
    // Without the peak chunk, whose time stamp would make every float file new.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::vector<float> frames;
    for (int i = 0; i < 300 * format.Channels; ++i) frames.push_back(0.5f * static_cast<float>(std::sin(i * 0.3)));
    sf_writef_float(file, frames.data(), 300);
    sf_close(file);
  }
  Seed("fuzz_convert", "exported", WaveFile(100));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds OUT\n";
    return 2;
  }
  out = argv[1];
  ArchiveSeeds();
  SlotSeeds();
  ImportSeeds();
  NameSeeds();
  RecordSeeds();
  CommandLineSeeds();
  ConvertSeeds();
  return 0;
}
