// Loads a small index and data pair (an index of at most 64 entries: the
// bytes past them are left out, and every further slot reads as missing),
// then does what the editor does with a freshly loaded archive: lists the
// slots' names, builds their wave images and re-indexes it. Checks each
// result against what the entries allow. One slot's entry and record on
// their own are fuzz_slot's; here the slots share one data file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "archive/ArchiveSave.h"
#include "wave/WaveImage.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using Bytes = std::vector<uint8_t>;

// Enough entries for records that share, overlap and follow each other,
// few enough that an input costs well under a millisecond.
constexpr size_t MaxIndexBytes = 64 * IndexEntrySize;

Bytes Copy(const TByteImage& image) { return Bytes(image.Bytes(), image.Bytes() + image.Size()); }

bool SameBytes(const TByteImage& a, const TByteImage& b) {
  return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Bytes(), b.Bytes(), size_t(a.Size())) == 0);
}

// The slots the index holds, a partial last entry included; every later
// slot is missing and reads as (0, 0, 0).
int HeldSlots(size_t indexSize) { return int((indexSize + IndexEntrySize - 1) / IndexEntrySize); }

void CheckSlotNames(TSoundArchive& archive, const std::vector<TIndexEntry>& entries) {
  for (size_t id = 0; id < entries.size(); ++id) {
    std::u16string name = archive.SlotName(int(id));
    Check(IsEmptyEntry(entries[id]) ? name == NoSoundName : name.size() <= SoundNameSize);
  }
  Check(archive.ReadEntry(SoundSlotCount - 1) == TIndexEntry{} && archive.SlotName(SoundSlotCount - 1) == NoSoundName);
}

// The image depends on the entry alone, so each distinct entry is built once.
void CheckWaveImages(TSoundArchive& archive, const std::vector<TIndexEntry>& entries, const Bytes& data) {
  std::set<std::pair<int32_t, int32_t>> built;
  TByteImage wave;
  for (size_t id = 0; id < entries.size(); ++id) {
    const TIndexEntry& entry = entries[id];
    if (!built.insert({entry.Offset, entry.Length}).second) continue;
    const bool expected = WaveImageExpected(entry, int64_t(data.size()));
    try {
      Check(BuildWaveImage(archive, int(id), wave) == entry);
    } catch (const EArchiveError& error) {
      Check(!expected && std::string(error.what()) == StreamReadErrorText);
      continue;
    }
    Check(expected && wave.Size() == entry.Length + 4);
    TWaveHeader header = TWaveHeader::FromBytes(wave.Bytes(), wave.Size());
    Check(header.DataSize == static_cast<uint32_t>(entry.Length - SoundNameSize));
    if (header.DataSize > 0) {
      Check(std::memcmp(wave.Bytes() + WaveHeaderSize, data.data() + entry.Offset + SoundNameSize, header.DataSize) == 0);
    }
  }
}

// Re-indexes and checks the compacted pair entry by entry; false when some
// record runs past the data, which must fail the re-indexing.
bool CheckReindex(TSoundArchive& archive, const std::vector<TIndexEntry>& entries, const Bytes& data,
                  TReindexedArchive& out) {
  bool expected = true;
  for (const TIndexEntry& entry : entries) {
    if (!IsEmptyEntry(entry) && !RecordInside(entry, int64_t(data.size()))) expected = false;
  }
  try {
    out = ReindexArchive(archive);
  } catch (const EArchiveError& error) {
    Check(!expected && std::string(error.what()) == StreamReadErrorText);
    return false;
  }
  Check(expected && out.IndexImage.Size() == SoundSlotCount * IndexEntrySize);
  int32_t next = 0;
  for (size_t id = 0; id < entries.size(); ++id) {
    const TIndexEntry& old = entries[id];
    TIndexEntry entry = TIndexEntry::FromBytes(out.IndexImage.Bytes() + id * IndexEntrySize);
    if (IsEmptyEntry(old)) {
      Check(entry == DeletedEntry);
      continue;
    }
    Check(entry == TIndexEntry{next, old.Length, 0});
    Check(std::memcmp(out.DataImage.Bytes() + next, data.data() + old.Offset, old.Length) == 0);
    next += old.Length;
  }
  Check(next == out.DataImage.Size());
  // Every missing slot is deleted in the compacted index.
  static const std::vector<uint8_t> deleted = [] {
    std::vector<uint8_t> bytes;
    for (int id = 0; id < SoundSlotCount; ++id) {
      const auto entry = DeletedEntry.ToBytes();
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
  }();
  const size_t held = entries.size() * IndexEntrySize;
  Check(std::memcmp(out.IndexImage.Bytes() + held, deleted.data(), deleted.size() - held) == 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TArchiveInput input = SplitArchiveInput(bytes, size);
  const Bytes index(input.Index, input.Index + std::min(input.IndexSize, MaxIndexBytes));
  const Bytes data(input.Data, input.Data + input.DataSize);
  TSoundArchive archive;
  FillImage(archive.IndexImage, index.data(), index.size());
  FillImage(archive.DataImage, data.data(), data.size());
  Check(archive.EntryCount() == static_cast<int32_t>(index.size() / IndexEntrySize));
  std::vector<TIndexEntry> entries;
  for (int id = 0; id < HeldSlots(index.size()); ++id) entries.push_back(archive.ReadEntry(id));

  CheckSlotNames(archive, entries);
  CheckWaveImages(archive, entries, data);
  TReindexedArchive compacted;
  bool reindexed = CheckReindex(archive, entries, data, compacted);
  // None of this changes the archive.
  Check(Copy(archive.IndexImage) == index && Copy(archive.DataImage) == data);
  if (reindexed) {
    // Compacting a compacted archive gives it back unchanged.
    TSoundArchive again;
    again.IndexImage = std::move(compacted.IndexImage);
    again.DataImage = std::move(compacted.DataImage);
    TReindexedArchive twice = ReindexArchive(again);
    Check(SameBytes(twice.IndexImage, again.IndexImage) && SameBytes(twice.DataImage, again.DataImage));
  }
  return 0;
}
