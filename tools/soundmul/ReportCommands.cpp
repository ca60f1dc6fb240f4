// info, list and verify: reports on an archive that change nothing. They
// read the index and, of the data file, only its size and the names they
// print, so they take the same time on an archive of any size.
#include <algorithm>
#include <iostream>
#include <optional>
#include <vector>

#include "Commands.h"
#include "Json.h"
#include "Text.h"

namespace {

// A slot's ID kept with its entry, because sorting by offset loses the order that the ID could be
// counted from.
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

// The first byte after the record, added in 64 bits so that a damaged entry with a huge offset and
// length cannot wrap round to a small end.
int64_t RecordEnd(const TIndexEntry& entry) { return int64_t{entry.Offset} + entry.Length; }

// Records ordered by where they start, each cut to the part inside the data.
std::vector<TSlotRecord> RecordsInDataOrder(std::vector<TSlotRecord> records, int64_t dataSize) {
  // Only records that start at or past the end of the data are dropped. One that starts inside and
  // runs out keeps its full length, so a caller that counts bytes caps the end itself. The list is
  // taken by value, which leaves the caller's in ID order.
  std::erase_if(records, [&](const TSlotRecord& r) { return r.Entry.Offset >= dataSize; });
  // A stable sort keeps slots with the same offset in ID order, so the lower ID comes first and
  // the higher one is reported as sharing with it.
  std::stable_sort(records.begin(), records.end(),
                   [](const TSlotRecord& a, const TSlotRecord& b) { return a.Entry.Offset < b.Entry.Offset; });
  return records;
}

// Bytes of the data file that no present slot's record covers.
int64_t UnusedDataBytes(const std::vector<TSlotRecord>& records, int64_t dataSize) {
  int64_t covered = 0;
  int64_t reached = 0;
  // One sweep in offset order, where `reached` is the end of the bytes counted so far. In 1000
  // bytes of data, a record at 0 of length 400 covers 400; one at 300 of length 300 ends at 600
  // and adds only the 200 past 400; one at 350 of length 100 ends before 600 and adds nothing.
  // That leaves 400 unused.
  for (const TSlotRecord& r : RecordsInDataOrder(records, dataSize)) {
    // Capped at the data size, so a record that runs out of the file counts only for bytes that
    // exist and the result cannot fall below zero.
    int64_t end = std::min(RecordEnd(r.Entry), dataSize);
    if (end > reached) {
      covered += end - std::max<int64_t>(reached, r.Entry.Offset);
      reached = end;
    }
  }
  return dataSize - covered;
}

// Deleted is tested first, because a deleted entry counts as empty too and would otherwise be
// listed as "empty".
std::string_view SlotState(const TIndexEntry& entry) {
  if (IsDeletedEntry(entry)) return "deleted";
  return IsEmptyEntry(entry) ? "empty" : "present";
}

std::string IdText(int id) { return "ID " + std::to_string(id); }

// One problem that verify reports: its line, and for --json its kind and
// the slots it concerns.
struct TProblem {
  // A view that owns nothing: the kinds given below are string literals, and a new one must
  // outlive the problem as they do.
  std::string_view Kind;
  std::string Text;
  // Not set when the problem concerns the index file as a whole; the JSON then leaves out id,
  // offset and length.
  std::optional<TSlotRecord> Slot;
  std::optional<int> OtherId;  // the slot whose record it shares or overlaps
};

// The damage of one slot's record on its own.
std::vector<TProblem> RecordProblems(const TSlotRecord& r, int64_t dataSize) {
  // One record can give two problems, as when it is both outside the data and short.
  std::vector<TProblem> problems;
  const std::string where = " (Offset " + std::to_string(r.Entry.Offset) + ", Length " +
                            std::to_string(r.Entry.Length) + ")";
  if (!IsRecordInside(r.Entry, dataSize)) {
    problems.push_back({"outside-data",
                        IdText(r.Id) + ": record runs outside the data file of " + std::to_string(dataSize) +
                            " bytes" + where,
                        r, {}});
  }
  // The parity is tested only when the name field fits, so a length of 35 is short and not odd as
  // well. A length of 43 leaves 3 sample bytes after the name, which is odd.
  if (r.Entry.Length < SoundNameSize) {
    problems.push_back({"short-record", IdText(r.Id) + ": length is below 40" + where, r, {}});
  } else if ((r.Entry.Length - SoundNameSize) % 2 != 0) {
    problems.push_back({"odd-sample-bytes", IdText(r.Id) + ": odd number of sample bytes" + where, r, {}});
  }
  return problems;
}

// Slots whose records lie on the same bytes of the data file.
std::vector<TProblem> SharingProblems(const std::vector<TSlotRecord>& records, int64_t dataSize) {
  std::vector<TProblem> problems;
  // The record that reaches farthest so far. Since the records come sorted by offset, comparing
  // each with this one finds any overlap with an earlier record, even when the one just before
  // ends sooner: with records over 0-1000, 100-200 and 500-600, the third clears the second but
  // lies inside the first. Each record gives one problem at most, however many others it touches.
  // The pointer refers to the list that the loop holds, so it must not be used after it.
  const TSlotRecord* widest = nullptr;
  for (const TSlotRecord& r : RecordsInDataOrder(records, dataSize)) {
    if (widest != nullptr && r.Entry.Offset < RecordEnd(widest->Entry)) {
      bool same = r.Entry.Offset == widest->Entry.Offset && r.Entry.Length == widest->Entry.Length;
      problems.push_back({same ? "shared-record" : "overlapping-record",
                          IdText(r.Id) + (same ? ": shares its record with " : ": record overlaps the record of ") +
                              IdText(widest->Id) + " (Offset " + std::to_string(r.Entry.Offset) + ")",
                          r, widest->Id});
    }
    // Strictly greater, so on equal ends the earlier record stays: when slots 3, 5 and 9 share one
    // record, both 5 and 9 are reported against 3.
    if (widest == nullptr || RecordEnd(r.Entry) > RecordEnd(widest->Entry)) widest = &r;
  }
  return problems;
}

void WriteJson(const TJsonWriter& json) { std::cout << json.Text(); }

}  // namespace

int RunInfo(const TArguments& arguments, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  // The counts read any file as an index; one of another size may be none.
  if (archive.IndexSize() != int64_t{SoundSlotCount} * IndexEntrySize) {
    // Sent to standard error, so that with --json standard output still holds one document. The
    // size does not change the exit code here; verify is the command that fails on it.
    std::cerr << ErrorLine("warning: INDEX \"" + archive.IndexPath() + "\" holds " +
                           std::to_string(archive.IndexSize()) + " bytes, not the " +
                           std::to_string(SoundSlotCount * IndexEntrySize) + " of an index of " +
                           std::to_string(SoundSlotCount) + " entries: it may be no index file, read as one "
                           "below (soundmul verify reports on it)")
              << "\n";
  }
  int deleted = 0;
  // Counted in a pass of its own, since PresentRecords leaves out the deleted slots with the empty
  // ones.
  for (int id = 0; id < SoundSlotCount; ++id) deleted += IsDeletedEntry(archive.ReadEntry(id)) ? 1 : 0;
  const std::vector<TSlotRecord> records = PresentRecords(archive);
  const int64_t unused = UnusedDataBytes(records, archive.DataSize());
  if (WantsJson(arguments)) {
    TJsonWriter json;
    json.BeginObject()
        .Key("ids").Number(archive.EntryCount())
        .Key("sounds").Number(static_cast<int64_t>(records.size()))
        .Key("deleted").Number(deleted)
        .Key("data_bytes").Number(archive.DataSize())
        .Key("unused_data_bytes").Number(unused)
        .EndObject();
    WriteJson(json);
    return ExitSuccess;
  }
  std::cout << "IDs: " << archive.EntryCount() << "\n"
            << "Sounds: " << records.size() << "\n"
            << "Deleted: " << deleted << "\n"
            << "Data bytes: " << archive.DataSize() << "\n"
            << "Unused data bytes: " << unused << "\n";
  return ExitSuccess;
}

int RunList(const TArguments& arguments, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  if (WantsJson(arguments)) {
    TJsonWriter json;
    json.BeginObject().Key("slots").BeginArray();
    for (int id = 0; id < SoundSlotCount; ++id) {
      TIndexEntry entry = archive.ReadEntry(id);
      json.BeginObject()
          .Key("id").Number(id)
          .Key("offset").Number(entry.Offset)
          .Key("length").Number(entry.Length)
          .Key("extra").Number(entry.Extra)
          .Key("state").String(SlotState(entry))
          .Key("name");
      if (IsEmptyEntry(entry)) {
        json.Null();  // the text's "No sound"
      } else {
        // The name goes in undecorated, as the writer does the escaping; the text form passes its
        // names through PrintableName instead.
        json.String(archive.ReadSoundName(entry));
      }
      json.EndObject();
    }
    json.EndArray().EndObject();
    WriteJson(json);
    return ExitSuccess;
  }
  // The list is gathered whole and printed at the end, so an exception on the way leaves no
  // partial list on standard output. The JSON form does the same through its writer.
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

// Gathers the problems in a fixed order, the index size, then each record's own damage by ID, then
// shared bytes by offset, and prints that one list as text or JSON. The exit code depends only on
// whether the list is empty: unused bytes are reported but are no problem.
int RunVerify(const TArguments& arguments, TCommandPair& pair) {
  const TArchivePair& archive = pair.Get();
  const int64_t dataSize = archive.DataSize();
  const std::vector<TSlotRecord> records = PresentRecords(archive);

  std::vector<TProblem> problems;
  const int32_t fullIndex = SoundSlotCount * IndexEntrySize;
  if (archive.IndexSize() != fullIndex) {
    problems.push_back({"index-size",
                        "Index file holds " + std::to_string(archive.IndexSize()) + " bytes, not " +
                            std::to_string(fullIndex),
                        {}, {}});
  }
  for (const TSlotRecord& r : records) {
    for (TProblem& problem : RecordProblems(r, dataSize)) problems.push_back(std::move(problem));
  }
  for (TProblem& problem : SharingProblems(records, dataSize)) problems.push_back(std::move(problem));
  const int64_t unused = UnusedDataBytes(records, dataSize);
  const int exitCode = problems.empty() ? ExitSuccess : ExitFailure;

  if (WantsJson(arguments)) {
    TJsonWriter json;
    json.BeginObject().Key("interrupted_save_completed").Bool(archive.CompletedInterruptedSave());
    json.Key("problems").BeginArray();
    for (const TProblem& problem : problems) {
      json.BeginObject().Key("kind").String(problem.Kind);
      if (problem.Slot) {
        json.Key("id").Number(problem.Slot->Id)
            .Key("offset").Number(problem.Slot->Entry.Offset)
            .Key("length").Number(problem.Slot->Entry.Length);
      }
      if (problem.OtherId) json.Key("other_id").Number(*problem.OtherId);
      json.Key("text").String(problem.Text).EndObject();
    }
    // Here "sound" is the verdict, true when no problem was found, unlike the count "sounds" that
    // info gives.
    json.EndArray().Key("unused_data_bytes").Number(unused).Key("sound").Bool(problems.empty()).EndObject();
    WriteJson(json);
    return exitCode;
  }
  // A completed save is a notice and not a problem, so the archive can still be reported as sound
  // after it.
  if (archive.CompletedInterruptedSave()) std::cout << InterruptedSaveCompletedText << "\n";
  for (const TProblem& problem : problems) std::cout << problem.Text << "\n";
  std::cout << "Unused data bytes: " << unused << "\n";
  if (problems.empty()) {
    std::cout << "The archive is sound.\n";
  } else {
    std::cout << "Problems found: " << problems.size() << "\n";
  }
  return exitCode;
}
