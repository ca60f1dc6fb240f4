#pragma once
// The pair opened for the readers that take only what they need: the index
// entries, and of the data file its size and the bytes asked for, read at
// their offsets, so a report on an archive of any size takes the same time
// and a few megabytes at most.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/FileIo.h"
#include "archive/SoundArchive.h"

// Both files stay open and share-locked as one pair (TLockedPair) while the
// reader lives, so everything read comes from the same pair.
class TArchiveReader final : public TRecordSource {
 public:
  // "Cannot open file ..."; waits for the locks as told.
  TArchiveReader(const std::string& indexPath, const std::string& dataPath, const TLockWait& wait);

  // Whether opening the pair completed a save that a dead process committed.
  bool CompletedInterruptedSave() const { return files_.CompletedInterruptedSave(); }
  int64_t IndexSize() const { return files_.Index().Size(); }
  int64_t EntryCount() const { return IndexSize() / IndexEntrySize; }

  // As TSoundArchive's: missing entries read as (0, 0, 0), and name bytes
  // beyond the end of the data as zero.
  TIndexEntry ReadEntry(int id) const override { return entries_.ReadEntry(id); }
  int64_t DataSize() const override { return files_.Data().Size(); }
  size_t ReadData(int64_t offset, void* buffer, size_t n) const override;

 private:
  TLockedPair files_;
  TSoundArchive entries_;  // only the index image: the first 4096 entries
};

// The records of an open data file under the entries of an index image held
// in memory (an edit's, which has not loaded the data).
class TDataFileRecords final : public TRecordSource {
 public:
  TDataFileRecords(const TSoundArchive& index, const TFileForLoading& data) : index_(index), data_(data) {}

  TIndexEntry ReadEntry(int id) const override { return index_.ReadEntry(id); }
  int64_t DataSize() const override { return data_.Size(); }
  size_t ReadData(int64_t offset, void* buffer, size_t n) const override;

 private:
  const TSoundArchive& index_;
  const TFileForLoading& data_;
};
