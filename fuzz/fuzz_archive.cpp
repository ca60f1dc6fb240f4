// Loads an arbitrary index and data pair, then does what the editor does with
// a freshly loaded archive: lists every slot's name, builds every slot's wave
// image and re-indexes it. Checks each result against what the entry allows.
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

Bytes Copy(const TByteImage& image) { return Bytes(image.Bytes(), image.Bytes() + image.Size()); }

// Whether a record's bytes all lie inside the data, without overflow.
bool RecordInside(const TIndexEntry& entry, int64_t dataSize) {
  return entry.Offset >= 0 && int64_t{entry.Offset} + entry.Length <= dataSize;
}

void CheckSlotNames(TSoundArchive& archive, const std::vector<TIndexEntry>& entries) {
  static const std::u16string noSound = NoSoundName;
  for (int id = 0; id < SoundSlotCount; ++id) {
    std::u16string name = archive.SlotName(id);
    Check(IsEmptyEntry(entries[id]) ? name == noSound : name.size() <= SoundNameSize);
  }
}

// The image depends on the entry alone, so each distinct entry is built once.
void CheckWaveImages(TSoundArchive& archive, const std::vector<TIndexEntry>& entries, const Bytes& data) {
  std::set<std::pair<int32_t, int32_t>> built;
  TByteImage wave;
  for (int id = 0; id < SoundSlotCount; ++id) {
    const TIndexEntry& entry = entries[id];
    if (!built.insert({entry.Offset, entry.Length}).second) continue;
    bool expected = entry.Length == SoundNameSize || (entry.Length > SoundNameSize && RecordInside(entry, data.size()));
    try {
      Check(BuildWaveImage(archive, id, wave) == entry);
    } catch (const EArchiveError& error) {
      Check(!expected && std::string(error.what()) == StreamReadErrorText);
      continue;
    }
    Check(expected && wave.Size() == entry.Length + 4);
    TWaveHeader header = TWaveHeader::FromBytes(wave.Bytes(), wave.Size());
    Check(header.DataSize == static_cast<uint32_t>(entry.Length - SoundNameSize));
    WaveDurationText(header, ".");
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
    if (!IsEmptyEntry(entry) && !RecordInside(entry, data.size())) expected = false;
  }
  try {
    TReindexPlan plan = PlanReindex(archive);
    out = ReindexArchive(archive);
    Check(Copy(plan.IndexImage) == Copy(out.IndexImage) && plan.DataSize == out.DataImage.Size());
  } catch (const EArchiveError& error) {
    Check(!expected && std::string(error.what()) == StreamReadErrorText);
    return false;
  }
  Check(expected && out.IndexImage.Size() == SoundSlotCount * IndexEntrySize);
  int32_t next = 0;
  for (int id = 0; id < SoundSlotCount; ++id) {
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
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  TArchiveInput input = SplitArchiveInput(bytes, size);
  const Bytes index(input.Index, input.Index + input.IndexSize), data(input.Data, input.Data + input.DataSize);
  TSoundArchive archive;
  FillImage(archive.IndexImage, index.data(), index.size());
  FillImage(archive.DataImage, data.data(), data.size());
  Check(archive.EntryCount() == static_cast<int32_t>(index.size() / IndexEntrySize));
  std::vector<TIndexEntry> entries;
  for (int id = 0; id < SoundSlotCount; ++id) entries.push_back(archive.ReadEntry(id));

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
    Check(Copy(twice.IndexImage) == Copy(again.IndexImage) && Copy(twice.DataImage) == Copy(again.DataImage));
  }
  return 0;
}
