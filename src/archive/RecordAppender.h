#pragma once
// Where an import writes a slot's new record, piece by piece as its samples
// come, so that no whole copy of a sound is made on the way: at the end of
// the data in memory (TArchiveAppender, the window's archive) or of a pair's
// new data file (TAppendedSave, ArchivePair.h: soundmul's imports).
//
//   target.BeginRecord(name, sampleBytes);   the name field
//   target.AppendSamples(bytes, n); ...      the samples, in any pieces
//   target.EndRecord(id);                    the slot points at the record
//   or target.DropRecord();                  the archive as before BeginRecord
#include <cstddef>
#include <cstdint>

#include "archive/SoundArchive.h"

// A write of a new data file failed: the edit cannot go on.
class EDataFileWriteError : public EArchiveError {
 public:
  using EArchiveError::EArchiveError;
};

class IRecordAppender {
 public:
  // Begins a record at the end of the data with its name field. The sample
  // bytes it will hold, when known (else -1), let a record that cannot fit
  // fail here, before anything is appended: "Out of memory" when the data
  // would pass TByteImage::MaxSize, the most an archive holds.
  virtual void BeginRecord(const TSoundNameField& name, int64_t sampleBytes) = 0;
  // Adds sample bytes to the record begun; "Out of memory" as above. A
  // target that writes a file as it goes fails with EDataFileWriteError when
  // it cannot.
  virtual void AppendSamples(const uint8_t* bytes, size_t n) = 0;
  // Points slot id at the record begun, and returns its entry.
  virtual TIndexEntry EndRecord(int id) = 0;
  // Takes the record begun back off: the data and the index as they were
  // before BeginRecord. Never fails; nothing when no record is begun.
  virtual void DropRecord() = 0;

 protected:
  ~IRecordAppender() = default;
};

// "Out of memory" when a record of `length` bytes appended at `offset`, the
// end of a data file, would make the data pass TByteImage::MaxSize.
void CheckAppendedLength(int64_t offset, int64_t length);

// The archive in memory as the target of an import: the record is written
// straight into the end of its data image, and a record dropped is cut off
// it again (its bytes stay in the image's memory until it next grows, as
// after any undone edit).
class TArchiveAppender final : public IRecordAppender {
 public:
  explicit TArchiveAppender(TSoundArchive& archive) : archive_(archive) {}
  ~TArchiveAppender() { DropRecord(); }
  TArchiveAppender(const TArchiveAppender&) = delete;
  TArchiveAppender& operator=(const TArchiveAppender&) = delete;

  void BeginRecord(const TSoundNameField& name, int64_t sampleBytes) override;
  void AppendSamples(const uint8_t* bytes, size_t n) override;
  TIndexEntry EndRecord(int id) override;
  void DropRecord() override;

 private:
  TSoundArchive& archive_;
  int32_t start_ = -1;  // where the record begun starts; -1: none
};
