// diff: the slots in which two archives hold different sounds or names. The
// records' sample bytes are compared, wherever they lie, so a compacted copy
// of an archive shows no difference; only the two indexes and the records
// that may differ are read.
#include <algorithm>
#include <array>
#include <iostream>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "Commands.h"
#include "Json.h"
#include "Text.h"

namespace {

enum class TDifference { None, Added, Removed, Deleted, Renamed, Sound, RenamedAndSound };

constexpr std::array<std::string_view, 7> DifferenceNames = {"",      "added",  "removed",      "deleted",
                                                             "renamed", "sound", "renamed+sound"};

// The two archives side by side, with the buffers their records are
// compared in (64 KiB of each at a time, however long the records: most
// records fit whole, and buffers that small stay in the processor's cache;
// with a megabyte each, diff took 10 % longer).
class TComparison {
 public:
  TComparison(const TArguments& arguments)
      : a_(OpenToRead(arguments.Positional[0], arguments.Positional[1], arguments)),
        b_(OpenToRead(arguments.Positional[2], arguments.Positional[3], arguments)) {}

  TArchivePair& A() { return a_; }
  TArchivePair& B() { return b_; }

  TDifference Compare(const TIndexEntry& entryA, const TIndexEntry& entryB) {
    const bool inA = !IsEmptyEntry(entryA);
    const bool inB = !IsEmptyEntry(entryB);
    // An empty slot and a deleted one both hold no sound: no difference.
    if (!inA) return inB ? TDifference::Added : TDifference::None;
    if (!inB) return IsDeletedEntry(entryB) ? TDifference::Deleted : TDifference::Removed;
    // One read of each record takes its name with its first samples.
    const std::span<const uint8_t> firstA = ReadChunk(a_, entryA, 0, bufferA_);
    const std::span<const uint8_t> firstB = ReadChunk(b_, entryB, 0, bufferB_);
    const bool renamed = DecodeSoundName(NameFieldOf(firstA.data(), firstA.size())) !=
                         DecodeSoundName(NameFieldOf(firstB.data(), firstB.size()));
    const bool sound = entryA.Length != entryB.Length || !SameSamples(entryA, entryB, firstA, firstB);
    if (renamed && sound) return TDifference::RenamedAndSound;
    if (sound) return TDifference::Sound;
    return renamed ? TDifference::Renamed : TDifference::None;
  }

 private:
  static constexpr size_t Chunk = size_t{64} << 10;

  // The record's bytes (its name field, then its samples) from `from` on, a
  // chunk at most; fewer only at the end of the data file.
  static std::span<const uint8_t> ReadChunk(TArchivePair& archive, const TIndexEntry& entry, int64_t from,
                                            std::vector<uint8_t>& buffer) {
    const int64_t recordSize = std::max<int64_t>(entry.Length, SoundNameSize);
    const size_t ask = static_cast<size_t>(std::min<int64_t>(recordSize - from, Chunk));
    const size_t got = archive.ReadData(int64_t{entry.Offset} + from, buffer.data(), ask);
    return {buffer.data(), got};
  }

  // Whether two records of one length, both inside their data files, hold
  // the same sample bytes, given their first chunks.
  bool SameSamples(const TIndexEntry& entryA, const TIndexEntry& entryB, std::span<const uint8_t> chunkA,
                   std::span<const uint8_t> chunkB) {
    const int64_t recordSize = std::max<int64_t>(entryA.Length, SoundNameSize);
    for (int64_t from = 0;;) {
      const size_t skip = from == 0 ? size_t{SoundNameSize} : 0;  // the name is no sample
      if (!std::ranges::equal(chunkA.subspan(std::min(skip, chunkA.size())),
                              chunkB.subspan(std::min(skip, chunkB.size())))) {
        return false;
      }
      from += static_cast<int64_t>(Chunk);
      if (chunkA.size() < Chunk || from >= recordSize) return true;  // both records end together
      chunkA = ReadChunk(a_, entryA, from, bufferA_);
      chunkB = ReadChunk(b_, entryB, from, bufferB_);
    }
  }

  TArchivePair a_;
  TArchivePair b_;
  std::vector<uint8_t> bufferA_ = std::vector<uint8_t>(Chunk);
  std::vector<uint8_t> bufferB_ = std::vector<uint8_t>(Chunk);
};

// A slot with a sound whose record does not lie whole inside its data file
// (one cut short, say): its samples cannot be read, so it can be neither
// the same nor different.
bool IsUnreadable(const TArchivePair& archive, const TIndexEntry& entry) {
  return !IsEmptyEntry(entry) && !IsRecordInside(entry, archive.DataSize());
}

// A slot that differs, or cannot be read, as diff reports it; a name is
// empty for a slot without sound.
struct TDifferingSlot {
  int Id;
  std::string_view Kind;
  std::optional<std::u16string> NameA;
  std::optional<std::u16string> NameB;
};

std::optional<std::u16string> NameOf(TArchivePair& archive, const TIndexEntry& entry) {
  if (IsEmptyEntry(entry)) return std::nullopt;
  return archive.ReadSoundName(entry);
}

struct TDiffReport {
  std::vector<TDifferingSlot> Slots;
  std::array<int, DifferenceNames.size()> Counts{};  // by TDifference; None is not counted
  int Unreadable = 0;

  int Differing() const { return std::accumulate(Counts.begin() + 1, Counts.end(), 0); }
  int ExitCode() const {
    if (Unreadable != 0) return ExitUsage;  // neither the same nor different, as for an archive that cannot be read
    return Differing() == 0 ? ExitSuccess : ExitFailure;
  }
};

TDiffReport CompareArchives(const TArguments& arguments) {
  TComparison comparison(arguments);
  TDiffReport report;
  for (int id = 0; id < SoundSlotCount; ++id) {
    const TIndexEntry entryA = comparison.A().ReadEntry(id);
    const TIndexEntry entryB = comparison.B().ReadEntry(id);
    std::string_view kind = "unreadable";
    if (IsUnreadable(comparison.A(), entryA) || IsUnreadable(comparison.B(), entryB)) {
      ++report.Unreadable;
    } else {
      const TDifference difference = comparison.Compare(entryA, entryB);
      if (difference == TDifference::None) continue;
      ++report.Counts[static_cast<size_t>(difference)];
      kind = DifferenceNames[static_cast<size_t>(difference)];
    }
    report.Slots.push_back({id, kind, NameOf(comparison.A(), entryA), NameOf(comparison.B(), entryB)});
  }
  return report;
}

void WriteText(const TDiffReport& report) {
  auto field = [](const std::optional<std::u16string>& name) { return name ? PrintableName(*name) : std::string(); };
  std::string out;
  for (const TDifferingSlot& slot : report.Slots) {
    out += std::to_string(slot.Id) + '\t' + std::string(slot.Kind) + '\t' + field(slot.NameA) + '\t' +
           field(slot.NameB) + '\n';
  }
  std::string summary;
  for (size_t kind = 1; kind < report.Counts.size(); ++kind) {
    summary += std::string(kind == 1 ? "" : ", ") + std::string(DifferenceNames[kind]) + " " +
               std::to_string(report.Counts[kind]);
  }
  std::cout << out << "Slots that differ: " << report.Differing() << " (" << summary << ")\n";
  if (report.Unreadable != 0) std::cout << "Slots that cannot be read: " << report.Unreadable << "\n";
}

void WriteJson(const TDiffReport& report) {
  TJsonWriter json;
  auto name = [&json](const std::optional<std::u16string>& name) -> TJsonWriter& {
    return name ? json.String(*name) : json.Null();
  };
  json.BeginObject().Key("slots").BeginArray();
  for (const TDifferingSlot& slot : report.Slots) {
    json.BeginObject().Key("id").Number(slot.Id).Key("kind").String(slot.Kind).Key("name_a");
    name(slot.NameA).Key("name_b");
    name(slot.NameB).EndObject();
  }
  json.EndArray().Key("differing").Number(report.Differing()).Key("counts").BeginObject();
  for (size_t kind = 1; kind < report.Counts.size(); ++kind) {
    json.Key(DifferenceNames[kind]).Number(report.Counts[kind]);
  }
  json.EndObject().Key("unreadable").Number(report.Unreadable).EndObject();
  std::cout << json.Text();
}

}  // namespace

int RunDiff(const TArguments& arguments, TCommandPair&) {
  try {
    const TDiffReport report = CompareArchives(arguments);
    if (WantsJson(arguments)) {
      WriteJson(report);
    } else {
      WriteText(report);
    }
    return report.ExitCode();
  } catch (const EArchiveError& error) {
    // Exit code 1 means "they differ", so an archive that cannot be read
    // reports 2, as diff(1) reports trouble.
    std::cout.flush();
    std::cerr << ErrorLine(error.what()) << "\n";
    return ExitUsage;
  }
}
