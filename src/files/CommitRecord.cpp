/*
 * Writes, reads and checks the small record that lets an interrupted save of an index and data
 * pair be completed. On the saving side PlacesOf, RecordOf and RecordBytes turn the pair's paths
 * and the new files into bytes. On the opening side HasRecord looks for the record, and
 * CheckRecord parses it, matches it to the pair and tells which new files still wait beside their
 * targets. A record that fails a check ends in an UnusableRecordError; nothing here alters a file.
 */
#include "files/CommitRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "files/ArchiveError.h"
#include "files/Checksum.h"
#include "files/FileCalls.h"
#include "files/NamesBeside.h"
#include "files/OpenFile.h"
#include "files/Paths.h"

namespace {

constexpr std::string_view Header = "pelorvane pair commit 2\n";
constexpr size_t MaxNameBytes = 255;   // a file name
constexpr size_t MaxPathBytes = 4096;  // a path
constexpr size_t MaxDigits = 19;       // any such number fits in 64 bits

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// The lengths stand before the names, so a name may hold spaces or line ends and still be read
// back by count. A data file of 24 bytes with target "a.mul" and new file "b" gives "data 24 - 5
// 1", then the two names on lines of their own.
void PutFile(std::string& bytes, const char* role, const TRecordFile& file, bool withChecksum) {
  bytes += std::string(role) + " " + std::to_string(file.Size) + " " + (withChecksum ? Hex(file.Checksum) : "-") +
           " " + std::to_string(file.Target.size()) + " " + std::to_string(file.NewFile.size()) + "\n" +
           file.Target + "\n" + file.NewFile + "\n";
}

// Reads the record's fields in order; each step checks its bounds first.
class TRecordReader {
 public:
  // at_ never passes the end of bytes_, which keeps the subtractions below from wrapping. A step
  // that fails may already have moved at_, so the caller must stop at the first false.
  explicit TRecordReader(std::string_view bytes) : bytes_(bytes) {}

  bool Literal(std::string_view text) {
    if (bytes_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }
  // Takes a number in the one spelling std::to_string writes: "0" and "70" pass, "007" and an
  // empty field do not. Stopping at 19 digits keeps the multiplication below 2^64.
  bool Number(uint64_t& value) {
    size_t digits = 0;
    value = 0;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
      if (++digits > MaxDigits) return false;
      value = value * 10 + static_cast<uint64_t>(bytes_[at_++] - '0');
    }
    return digits > 0 && !(digits > 1 && bytes_[at_ - digits] == '0');
  }
  // Exactly 16 lower-case digits, as Hex writes them; "A" is refused.
  bool HexNumber(uint64_t& value) {
    if (bytes_.size() - at_ < 16) return false;
    value = 0;
    for (size_t i = 0; i < 16; ++i) {
      const char c = bytes_[at_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
  }
  // `size` bytes of text, then a line end.
  bool Text(uint64_t size, std::string& text) {
    // The size is compared with what is left, not added to at_; the first test also keeps the
    // second subtraction from wrapping. The one byte more is for the line end.
    if (size > bytes_.size() - at_ || bytes_.size() - at_ - size < 1) return false;
    text = std::string(bytes_.substr(at_, size));
    at_ += size;
    return Literal("\n");
  }
  size_t At() const { return at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Mirrors PutFile field by field, so the two must change together. Both lengths are held to their
// limits before a name is copied.
bool ReadFileLine(TRecordReader& in, const char* role, TRecordFile& file, bool withChecksum) {
  uint64_t targetSize = 0, newSize = 0;
  if (!in.Literal(role) || !in.Literal(" ") || !in.Number(file.Size) || !in.Literal(" ")) return false;
  if (withChecksum ? !in.HexNumber(file.Checksum) : !in.Literal("-")) return false;
  return in.Literal(" ") && in.Number(targetSize) && targetSize <= MaxPathBytes && in.Literal(" ") &&
         in.Number(newSize) && newSize <= MaxNameBytes && in.Literal("\n") && in.Text(targetSize, file.Target) &&
         in.Text(newSize, file.NewFile);
}

// A name that passes stays in the folder it is joined to. A zero byte is refused because system
// calls would end the name there.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// An absolute path would replace the folder it is joined to. ".." is allowed, as the data may lie
// in another folder than the index; CheckRecord compares the resulting place with the pair's.
bool IsRelativePath(std::string_view path) {
  return !path.empty() && path.front() != '/' && path.find('\0') == std::string_view::npos;
}

[[noreturn]] void Refuse(const TPairPlaces& places, const std::string& reason) {
  throw UnusableRecordError(places.IndexFile, places.Record, reason);
}

std::string Quoted(const std::string& path) { return "\"" + AbsolutePath(path) + "\""; }

// Whether the file at the path is the new file of the record: a regular file
// (no link) of the size written, the index by its checksum too, and a file
// beside its target of an owner that may act on the pair.
bool IsNewFile(const std::string& path, const TRecordFile& file, bool isIndex, bool beside,
               const TPairPlaces& places) {
  // Declared outside the try so that the file stays open for the checks below, while a failure in
  // those checks is not caught here.
  std::optional<TOpenFile> opened;
  try {
    opened.emplace(path, false);
  } catch (const EArchiveError&) {
    return false;  // missing, a link, or no regular file
  }
  // The size must be compared first: FileChecksum reads just file.Size bytes, so a longer file
  // with the same beginning would otherwise match. The data is known by its size alone.
  if (uint64_t(opened->Size()) != file.Size || (beside && !IsActingOwner(opened->Owner(), places))) return false;
  // A read that fails tells nothing of the file: it ends the opening.
  return !isIndex || FileChecksum(opened->Descriptor(), path, file.Size) == file.Checksum;
}

}  // namespace

// The folder is the target's own, so the data's new file is sought beside the data even when the
// index lies elsewhere.
std::string NewFilePath(const TRecordFile& file, const std::string& target) {
  return (std::filesystem::path(FolderOf(target)) / file.NewFile).string();
}

std::optional<TCommitRecord> ReadRecord(const TOpenFile& file, std::string& why) {
  // One byte past the limit is enough for ParseRecord to see that the record is too large, without
  // loading all of it.
  std::string bytes(static_cast<size_t>(std::min<int64_t>(file.Size(), MaxRecordBytes + 1)), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return ParseRecord(bytes, why);
}

std::string RecordBytes(const TCommitRecord& record) {
  std::string bytes(Header);
  PutFile(bytes, "index", record.Index, true);
  PutFile(bytes, "data", record.Data, false);
  return bytes + Hex(Checksum(bytes)) + "\n";
}

// On return, why is empty exactly when there is a record. The header is tested before the fields,
// so that another format is not reported as damage.
std::optional<TCommitRecord> ParseRecord(std::string_view bytes, std::string& why) {
  why.clear();
  TCommitRecord record;
  TRecordReader in(bytes);
  if (bytes.size() > MaxRecordBytes) why = "it is larger than any save record";
  else if (!in.Literal(Header)) why = "it is no save record of this program's version";
  else if (!ReadFileLine(in, "index", record.Index, true) || !ReadFileLine(in, "data", record.Data, false))
    why = "it is damaged";
  if (!why.empty()) return std::nullopt;
  // Taken before the sum is read, because the sum covers the bytes in front of it, header
  // included.
  const size_t bodySize = in.At();
  uint64_t sum = 0;
  if (!in.HexNumber(sum) || !in.Literal("\n") || !in.AtEnd() || sum != Checksum(bytes.substr(0, bodySize))) {
    why = "it is damaged";
    return std::nullopt;
  }
  // A matching sum shows that the bytes are whole, not that the names fit, and these names are
  // about to be joined to folders.
  if (!IsPlainName(record.Index.Target) || !IsRelativePath(record.Data.Target) || !IsPlainName(record.Index.NewFile) ||
      !IsPlainName(record.Data.NewFile)) {
    why = "it names files outside its folder";
    return std::nullopt;
  }
  return record;
}

// Links are resolved first, so the record is looked for beside the real index, whichever link the
// pair was opened through.
TPairPlaces PlacesOf(const std::string& indexPath, const std::string& dataPath) {
  TPairPlaces places{ResolveLink(indexPath), ResolveLink(dataPath), {}, {}};
  places.Record = NameBeside(places.IndexFile, RecordEnding);
  places.Folder = FolderOf(places.IndexFile);
  return places;
}

TCommitRecord RecordOf(const TPairPlaces& places, const std::string& newIndex, uint64_t indexSize,
                       uint64_t indexChecksum, const std::string& newData, uint64_t dataSize) {
  // This is the record's own place; its parent is the folder the data path is made relative to.
  // With the record in /a/idx and the data at /a/snd/s.mul the target is "../snd/s.mul", which
  // still holds when /a is moved.
  const std::filesystem::path folder = PlaceOf(places.Record);
  const std::string dataTarget =
      std::filesystem::path(PlaceOf(places.DataFile)).lexically_relative(folder.parent_path()).string();
  return {{FileNameOf(places.IndexFile), FileNameOf(newIndex), indexSize, indexChecksum},
          {dataTarget, FileNameOf(newData), dataSize, 0}};
}

// Feeding the sum of one block into the next gives the same result as one pass: 100000 bytes are
// read as 65536 and 34464 when no read is short. A size of 0 gives ChecksumStart.
std::optional<uint64_t> FileChecksum(int fd, const std::string& path, uint64_t size) {
  std::vector<char> buffer(size_t{1} << 16);
  uint64_t sum = ChecksumStart;
  for (uint64_t done = 0; done < size;) {
    const size_t got = ReadFileAt(fd, path, static_cast<int64_t>(done), buffer.data(),
                                  static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done)));
    if (got == 0) return std::nullopt;  // shorter than told
    sum = Checksum(buffer.data(), got, sum);
    done += got;
  }
  return sum;
}

// Accepts this process's effective user and the owner of either file of the pair; a file of the
// pair that cannot be looked up adds no owner.
bool IsActingOwner(uid_t owner, const TPairPlaces& places) {
  if (owner == FileCalls.Geteuid()) return true;
  for (const std::string* file : {&places.IndexFile, &places.DataFile}) {
    struct stat st {};
    if (FileCalls.Stat(file->c_str(), &st) == 0 && st.st_uid == owner) return true;
  }
  return false;
}

// Lstat judges a link by its own owner, not its target's. A record of an owner who may not act on
// the pair counts as none.
bool HasRecord(const TPairPlaces& places) {
  struct stat st {};
  return FileCalls.Lstat(places.Record.c_str(), &st) == 0 && IsActingOwner(st.st_uid, places);
}

TSaveState CheckRecord(const TOpenFile& recordFile, const TPairPlaces& places, TCommitRecord& record) {
  std::string why;
  std::optional<TCommitRecord> parsed = ReadRecord(recordFile, why);
  if (!parsed) Refuse(places, why);
  record = *parsed;
  const std::string dataTarget = (std::filesystem::path(places.Folder) / record.Data.Target).string();
  const std::string dataPlace = PlaceOf(dataTarget);
  if (record.Index.Target != FileNameOf(places.IndexFile) || dataPlace.empty() ||
      dataPlace != PlaceOf(places.DataFile)) {
    Refuse(places, "it is the record of another pair (of " + Quoted(places.Folder + "/" + record.Index.Target) +
                       " and " + Quoted(dataTarget) + ")");
  }
  // The new files must bear the temporary name a save gives for their target, or the record could
  // pass off some other file beside the pair as new.
  for (const TRecordFile* file : {&record.Index, &record.Data}) {
    if (!IsTemporaryName(file->NewFile, FileNameOf(file->Target), TTemporaryKind::Save)) {
      Refuse(places, "it names \"" + file->NewFile + "\", which is no new file of a save");
    }
  }
  TSaveState state;
  // A file of the save is either still beside its target or already in place. If the data was
  // moved and the index was not, DataBeside is false and IndexBeside true.
  for (bool isIndex : {true, false}) {
    const TRecordFile& file = isIndex ? record.Index : record.Data;
    const std::string& target = isIndex ? places.IndexFile : places.DataFile;
    const std::string newPath = NewFilePath(file, target);
    struct stat st {};
    const bool named = FileCalls.Lstat(newPath.c_str(), &st) == 0;
    bool& beside = isIndex ? state.IndexBeside : state.DataBeside;
    beside = named && IsNewFile(newPath, file, isIndex, true, places);
    if (beside) continue;
    if (!IsNewFile(target, file, isIndex, false, places)) {
      Refuse(places, "neither its new file " + Quoted(newPath) + " nor the file in place, " + Quoted(target) +
                         ", is the one the save wrote");
    }
    // In place; under the new file's name only the old index may wait.
    if (named && !isIndex) Refuse(places, "its new file " + Quoted(newPath) + " is not the one the save wrote");
    // Just the index can get here with a file under its new name, since Refuse throws for the
    // data.
    if (named) state.OldIndexKept = true;
  }
  return state;
}
