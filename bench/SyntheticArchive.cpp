/*
 * Builds an index file and a data file that agree with each other, from a fixed random seed.
 * Record lengths are planned first, then the records are shuffled and given offsets end to end,
 * and both files are written from that one plan. Facts about the long sound and the present slots
 * are taken from the plan before the shuffle, because until then they are known by position.
 * Failures to create or write a file, and sizes that cannot be planned, end in std::runtime_error.
 */
#include "SyntheticArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "archive/SoundArchive.h"

namespace bench {

namespace {

struct TRecordPlan {
  int Id;  // -1: a record that no entry uses
  int32_t Length;
  int64_t Offset = 0;
};

class TOutputFile {
 public:
  explicit TOutputFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot create " + path);
  }
  ~TOutputFile() { ::close(fd_); }
  // write() may take fewer bytes than it was given, so the loop goes on from where the last call
  // stopped.
  void Write(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      ssize_t put = ::write(fd_, bytes, n);
      if (put <= 0) throw std::runtime_error("cannot write " + path_);
      bytes += put;
      n -= static_cast<size_t>(put);
    }
  }

 private:
  std::string path_;
  int fd_;
};

// Sample bytes: noise from a fast generator, so nothing compresses or repeats.
void FillNoise(uint8_t* bytes, size_t n, uint64_t& state) {
  for (size_t i = 0; i < n; i += 8) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (size_t k = 0; k < 8 && i + k < n; ++k) bytes[i + k] = static_cast<uint8_t>(z >> (8 * k));
  }
}

// Record lengths: one long sound of a sixteenth of the data, the rest spread
// between a quarter and 1.75 times the mean; all even, all summing to dataSize.
std::vector<int32_t> RecordLengths(int64_t dataSize, int count, std::mt19937_64& rng) {
  std::vector<int32_t> lengths(static_cast<size_t>(count));
  int64_t largest = dataSize / 16 / 2 * 2;
  int64_t rest = dataSize - largest;
  std::uniform_real_distribution<double> weight(0.25, 1.75);
  std::vector<double> weights(static_cast<size_t>(count - 1));
  for (double& w : weights) w = weight(rng);
  double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
  int64_t given = 0;
  for (int i = 1; i < count; ++i) {
    // Dividing by 2 and multiplying again rounds down to even. With 20000 bytes, 21 records and
    // equal weights, rest is 18750, each share of 937 becomes 936, and the first record gets 20000
    // - 18720 = 1280.
    int64_t n = static_cast<int64_t>(weights[static_cast<size_t>(i - 1)] / sum * static_cast<double>(rest)) / 2 * 2;
    lengths[static_cast<size_t>(i)] = static_cast<int32_t>(std::max<int64_t>(n, SoundNameSize + 2));
    given += lengths[static_cast<size_t>(i)];
  }
  lengths[0] = static_cast<int32_t>(dataSize - given);  // the long sound takes what is left over
  // Raising small shares to the minimum can use up more than rest, which leaves the first record
  // short or even negative.
  if (lengths[0] < largest) throw std::runtime_error("archive too small for its slot count");
  return lengths;
}

}  // namespace

// The window benchmark searches for "sound 7", which matches the ids 7, 70 to 79 and 700 to 799
// where present, so a change of this text changes what that search finds.
std::string SyntheticSoundName(int id) { return "bench sound " + std::to_string(id); }

TSyntheticArchive MakeSyntheticArchive(const std::string& folder, int64_t dataSize, int presentSlots) {
  // Offsets and lengths are stored as 32-bit values in the index, hence the upper limit; at least
  // one present slot is needed because records[0] must have an id.
  if (dataSize > INT32_MAX || presentSlots < 1 || presentSlots > SoundSlotCount) {
    throw std::runtime_error("archive size or slot count out of range");
  }
  std::mt19937_64 rng(20261216);
  std::vector<int> ids(SoundSlotCount);
  std::iota(ids.begin(), ids.end(), 0);
  std::shuffle(ids.begin(), ids.end(), rng);

  // Present slots, then one leftover record for every tenth of them.
  const int count = presentSlots + presentSlots / 10;
  std::vector<int32_t> lengths = RecordLengths(dataSize, count, rng);
  std::vector<TRecordPlan> records;
  for (int i = 0; i < count; ++i) records.push_back({i < presentSlots ? ids[static_cast<size_t>(i)] : -1, lengths[static_cast<size_t>(i)]});

  TSyntheticArchive archive;
  archive.IndexPath = folder + "/soundidx.mul";
  archive.DataPath = folder + "/sound.mul";
  archive.DataSize = dataSize;
  archive.PresentSlots = presentSlots;
  // Must come before the records are shuffled, while the long sound is still first and the unused
  // records are still last.
  archive.LargestId = records[0].Id;
  archive.LargestLength = records[0].Length;
  for (int i = 0; i < presentSlots; ++i) archive.CompactedDataSize += records[static_cast<size_t>(i)].Length;

  std::shuffle(records.begin(), records.end(), rng);
  int64_t offset = 0;
  for (TRecordPlan& record : records) {
    // No gaps are left, so the data file can later be written front to back in this order without
    // seeking.
    record.Offset = offset;
    offset += record.Length;
  }

  // The index: present slots point at their records; of the others most
  // carry the deleted marker, some are merely empty.
  std::vector<uint8_t> index(static_cast<size_t>(SoundSlotCount) * IndexEntrySize);
  for (int i = presentSlots; i < SoundSlotCount; ++i) {
    int id = ids[static_cast<size_t>(i)];
    // The kind follows the position in the shuffled ids, not the slot number: position 100 gives
    // zeros, 101 an offset of -1, 102 and 103 DeletedEntry.
    TIndexEntry entry = i % 4 == 0 ? TIndexEntry{0, 0, 0} : i % 4 == 1 ? TIndexEntry{-1, 0, 0} : DeletedEntry;
    auto bytes = entry.ToBytes();
    std::copy(bytes.begin(), bytes.end(), index.begin() + static_cast<ptrdiff_t>(id) * IndexEntrySize);
  }
  for (const TRecordPlan& record : records) {
    if (record.Id < 0) continue;
    auto bytes = TIndexEntry{static_cast<int32_t>(record.Offset), record.Length, 7}.ToBytes();
    std::copy(bytes.begin(), bytes.end(), index.begin() + static_cast<ptrdiff_t>(record.Id) * IndexEntrySize);
  }
  // The temporary closes the index file at the end of this statement.
  TOutputFile(archive.IndexPath).Write(index.data(), index.size());

  TOutputFile data(archive.DataPath);
  std::vector<uint8_t> buffer(static_cast<size_t>(archive.LargestLength));
  uint64_t noise = 1;
  for (const TRecordPlan& record : records) {
    std::string name = record.Id >= 0 ? SyntheticSoundName(record.Id) : "old take";
    TSoundNameField field = EncodeSoundName(std::u16string(name.begin(), name.end()));
    std::copy(field.begin(), field.end(), buffer.begin());
    FillNoise(buffer.data() + SoundNameSize, static_cast<size_t>(record.Length - SoundNameSize), noise);
    data.Write(buffer.data(), static_cast<size_t>(record.Length));
  }
  return archive;
}

}  // namespace bench
