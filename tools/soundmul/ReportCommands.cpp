// info, list and verify: reports on an archive that change nothing. They
// read the index and, of the data file, only its size and the names they
// print, so they take the same time on an archive of any size.
#include <algorithm>
#include <iostream>
#include <vector>

#include "Commands.h"
#include "Text.h"

namespace {

struct TSlotRecord {
  int Id;
  TIndexEntry Entry;
};

// Every slot that holds a sound by the entry tests, in ID order.
std::vector<TSlotRecord> PresentRecords(const TArchivePair& archive) {
  std::vector<TSlotRecord> records;
  for (int id = 0; id < SoundSlotCount; ++id) {
    TIndexEntry entry = archive.ReadEntry(id);
    if (!IsEmptyEntry(entry)) records.push_back({id, entry});
  }
  return records;
}

int64_t RecordEnd(const TIndexEntry& entry) { return int64_t{entry.Offset} + entry.Length; }

// Records ordered by where they start, each cut to the part inside the data.
std::vector<TSlotRecord> RecordsInDataOrder(std::vector<TSlotRecord> records, int64_t dataSize) {
  std::erase_if(records, [&](const TSlotRecord& r) { return r.Entry.Offset >= dataSize; });
  std::stable_sort(records.begin(), records.end(),
                   [](const TSlotRecord& a, const TSlotRecord& b) { return a.Entry.Offset < b.Entry.Offset; });
  return records;
}

// Bytes of the data file that no present slot's record covers.
int64_t UnusedDataBytes(const std::vector<TSlotRecord>& records, int64_t dataSize) {
  int64_t covered = 0;
  int64_t reached = 0;
  for (const TSlotRecord& r : RecordsInDataOrder(records, dataSize)) {
    int64_t end = std::min(RecordEnd(r.Entry), dataSize);
    if (end > reached) {
      covered += end - std::max<int64_t>(reached, r.Entry.Offset);
      reached = end;
    }
  }
  return dataSize - covered;
}

std::string_view SlotState(const TIndexEntry& entry) {
  if (IsDeletedEntry(entry)) return "deleted";
  return IsEmptyEntry(entry) ? "empty" : "present";
}

std::string IdText(int id) { return "ID " + std::to_string(id); }

// The damage of one slot's record on its own.
std::vector<std::string> RecordProblems(const TSlotRecord& r, int64_t dataSize) {
  std::vector<std::string> problems;
  const std::string where = " (Offset " + std::to_string(r.Entry.Offset) + ", Length " +
                            std::to_string(r.Entry.Length) + ")";
  if (!IsRecordInside(r.Entry, dataSize)) {
    problems.push_back(IdText(r.Id) + ": record runs outside the data file of " + std::to_string(dataSize) +
                       " bytes" + where);
  }
  if (r.Entry.Length < SoundNameSize) {
    problems.push_back(IdText(r.Id) + ": length is below 40" + where);
  } else if ((r.Entry.Length - SoundNameSize) % 2 != 0) {
    problems.push_back(IdText(r.Id) + ": odd number of sample bytes" + where);
  }
  return problems;
}

// Slots whose records lie on the same bytes of the data file.
std::vector<std::string> SharingProblems(const std::vector<TSlotRecord>& records, int64_t dataSize) {
  std::vector<std::string> problems;
  const TSlotRecord* widest = nullptr;
  for (const TSlotRecord& r : RecordsInDataOrder(records, dataSize)) {
    if (widest != nullptr && r.Entry.Offset < RecordEnd(widest->Entry)) {
      bool same = r.Entry.Offset == widest->Entry.Offset && r.Entry.Length == widest->Entry.Length;
      problems.push_back(IdText(r.Id) + (same ? ": shares its record with " : ": record overlaps the record of ") +
                         IdText(widest->Id) + " (Offset " + std::to_string(r.Entry.Offset) + ")");
    }
    if (widest == nullptr || RecordEnd(r.Entry) > RecordEnd(widest->Entry)) widest = &r;
  }
  return problems;
}

}  // namespace

int RunInfo(const TArguments&, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  int deleted = 0;
  for (int id = 0; id < SoundSlotCount; ++id) deleted += IsDeletedEntry(archive.ReadEntry(id)) ? 1 : 0;
  const std::vector<TSlotRecord> records = PresentRecords(archive);
  std::cout << "IDs: " << archive.EntryCount() << "\n"
            << "Sounds: " << records.size() << "\n"
            << "Deleted: " << deleted << "\n"
            << "Data bytes: " << archive.DataSize() << "\n"
            << "Unused data bytes: " << UnusedDataBytes(records, archive.DataSize()) << "\n";
  return ExitSuccess;
}

int RunList(const TArguments&, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  std::string out;
  for (int id = 0; id < SoundSlotCount; ++id) {
    TIndexEntry entry = archive.ReadEntry(id);
    out += std::to_string(id) + '\t' + std::to_string(entry.Offset) + '\t' + std::to_string(entry.Length) + '\t' +
           std::to_string(entry.Extra) + '\t' + std::string(SlotState(entry)) + '\t' +
           PrintableName(archive.SlotName(id)) + '\n';
  }
  std::cout << out;
  return ExitSuccess;
}

int RunVerify(const TArguments&, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  if (archive.CompletedInterruptedSave()) std::cout << InterruptedSaveCompletedText << "\n";
  const int64_t dataSize = archive.DataSize();
  const std::vector<TSlotRecord> records = PresentRecords(archive);

  std::vector<std::string> problems;
  const int32_t fullIndex = SoundSlotCount * IndexEntrySize;
  if (archive.IndexSize() != fullIndex) {
    problems.push_back("Index file holds " + std::to_string(archive.IndexSize()) + " bytes, not " +
                       std::to_string(fullIndex));
  }
  for (const TSlotRecord& r : records) {
    for (std::string& problem : RecordProblems(r, dataSize)) problems.push_back(std::move(problem));
  }
  for (std::string& problem : SharingProblems(records, dataSize)) problems.push_back(std::move(problem));

  for (const std::string& problem : problems) std::cout << problem << "\n";
  std::cout << "Unused data bytes: " << UnusedDataBytes(records, dataSize) << "\n";
  if (problems.empty()) {
    std::cout << "The archive is sound.\n";
    return ExitSuccess;
  }
  std::cout << "Problems found: " << problems.size() << "\n";
  return ExitFailure;
}
