#pragma once
// The commit record of a pair save: the small file beside the index that
// makes the save of two files one transaction (PairCommit.h). What it holds,
// how it is written and read, and the checks an opening makes before it acts
// on one: a record is input like any file found on disk. It may be another
// user's, damaged, copied or moved with its folder, or planted.
//
// Layout, in lines; a name is counted, so any byte may stand in it:
//   pelorvane pair commit 2
//   index SIZE CHECKSUM TARGET-LENGTH NEW-LENGTH
//   TARGET
//   NEW
//   data SIZE - TARGET-LENGTH NEW-LENGTH
//   TARGET
//   NEW
//   CHECKSUM
// The index's TARGET is its file name: the record lies beside the index's
// real file. The data file's TARGET is its path from that folder (its bare
// name when it lies there too). Each NEW is the bare name of the new file
// beside its target, in the temporary form of a save (NamesBeside.h). SIZE is
// the new file's size; the index line's CHECKSUM is of the new index's
// bytes, so that the index in place can be told from the one it replaced
// wherever the files are moved or copied to. The last line is the checksum of
// all the lines before it. Nothing in a record depends on where its folder
// lies or on which disk, so it survives mv, cp -a, tar and a disk that comes
// back under another device number.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TOpenFile;

// A new file of a save and the target it replaces, as the record names them.
struct TRecordFile {
  std::string Target;
  std::string NewFile;
  uint64_t Size = 0;
  uint64_t Checksum = 0;  // of the new index's bytes; not kept for the data file
  friend bool operator==(const TRecordFile&, const TRecordFile&) = default;
};

struct TCommitRecord {
  TRecordFile Index;
  TRecordFile Data;
  friend bool operator==(const TCommitRecord&, const TCommitRecord&) = default;
};

// No record of ours is larger; a larger file at its name is no record.
inline constexpr size_t MaxRecordBytes = 16 << 10;

// The ending of a record's name beside its index: ".NAME.commit".
inline constexpr std::string_view RecordEnding = "commit";

std::string RecordBytes(const TCommitRecord& record);
// The record the bytes hold, or nothing, with the reason in `why`. Every
// number and length is bounded before it is used.
std::optional<TCommitRecord> ParseRecord(std::string_view bytes, std::string& why);
// The record an open file holds, read no further than a record can be long.
std::optional<TCommitRecord> ReadRecord(const TOpenFile& file, std::string& why);

// Where the new file of the record lies: beside its target.
std::string NewFilePath(const TRecordFile& file, const std::string& target);

// Where the files of a pair lie as its record names them: the index's and
// the data file's real files (a link followed), the record beside the index's,
// and that folder.
struct TPairPlaces {
  std::string IndexFile;
  std::string DataFile;
  std::string Record;
  std::string Folder;
};
TPairPlaces PlacesOf(const std::string& indexPath, const std::string& dataPath);

// The record of a save of new files over the pair's places.
TCommitRecord RecordOf(const TPairPlaces& places, const std::string& newIndex, uint64_t indexSize,
                       uint64_t indexChecksum, const std::string& newData, uint64_t dataSize);

// The checksum of the first `size` bytes of a file open for reading, which
// `path` names in a failure: nothing when the file ends before; "Cannot read
// file PATH" when a read fails.
std::optional<uint64_t> FileChecksum(int fd, const std::string& path, uint64_t size);

// Whether this process may act on a file of the pair's saves: it is its own,
// or the owner's of either file of the pair. Another user's record is no
// record of this pair's: it is left alone and ignored.
bool IsActingOwner(uid_t owner, const TPairPlaces& places);

// Whether a record that this process may act on lies beside the pair.
bool HasRecord(const TPairPlaces& places);

// How far the save that a record describes got. A save swaps the new index
// with the old one, so that the old one keeps the new one's name until the
// save removes it, then renames the new data file over the old one.
struct TSaveState {
  bool IndexBeside = false;   // the new index waits beside its target
  bool OldIndexKept = false;  // the old index, swapped out, waits under the new one's name
  bool DataBeside = false;    // the new data file waits beside its target
  // Both new files are in place: the pair is the new one.
  bool Complete() const { return !IndexBeside && !DataBeside; }
};

// Reads the record from its open file and checks it against the pair: its
// form and checksum, that it names exactly this pair's files and new files of
// the save's form beside them, and that each file is where a save leaves it:
// a new file beside its target (a regular file, no link, of an acting owner,
// of the size written, the index by its checksum), or in place, where for the
// index the old one may wait under the new one's name. Anything else fails
// with UnusableRecordError, and nothing is changed.
TSaveState CheckRecord(const TOpenFile& recordFile, const TPairPlaces& places, TCommitRecord& record);
