#pragma once
// The archive's pair of files on disk as one object, from opening to commit:
// every program reads, loads, edits and writes a pair through it.
//
//   reading    TArchivePair pair(index, data, TLockKind::Shared, wait);
//              pair.ReadEntry(id); pair.SlotName(id); BuildWaveImage(pair, id, wave);
//   loading    pair.Load(archive);  or pair.LoadIndex(image) alone
//   editing    TArchivePair pair(index, data, TLockKind::Exclusive, wait);
//              pair.Load(archive); archive.DeleteSound(id); pair.Save(archive, TSaveForm::Plain);
//   appending  TAppendedSave appending(pair, index, dryRun); an import into it; appending.Commit();
//   a new pair SaveArchive(archive, TSaveForm::Reindexed, index, data, progress, wait);
//
// Opening first completes the save that a dead process left, if its record
// lies beside the pair (RecoverPair, PairCommit.h), then locks both files by
// the lock protocol (TLockedPair): shared to read, exclusive to edit. It holds
// the locks until it goes, so everything read comes from one pair, and an
// edit's save commits under the lock that its loading took: an edit started
// meanwhile by another program waits and loads what this one saved.
//
// Every save writes its two new files beside their targets and puts them in
// place with CommitPair: both or neither, whatever happens.
#include <memory>
#include <string>

#include "archive/ArchiveSave.h"
#include "archive/RecordAppender.h"
#include "archive/SoundArchive.h"
#include "files/PairCommit.h"

class TArchivePair final : public TRecordSource {
 public:
  // "Cannot open file ..." when a file is missing, no regular file, locked
  // by another program past the wait, or when a save record beside it cannot
  // be acted on (PairCommit.h).
  TArchivePair(const std::string& indexPath, const std::string& dataPath, TLockKind kind, const TLockWait& wait);

  const std::string& IndexPath() const { return indexPath_; }
  const std::string& DataPath() const { return dataPath_; }
  // Whether opening it completed a save that a dead process had committed.
  bool CompletedInterruptedSave() const { return completedSave_; }
  const TOpenFile& IndexFile() const { return lock_->Index(); }
  const TOpenFile& DataFile() const { return lock_->Data(); }
  int64_t IndexSize() const { return IndexFile().Size(); }
  int64_t EntryCount() const { return IndexSize() / IndexEntrySize; }

  // The slots as they are on disk: the entries of the index's first 4096
  // (read once, when opened; missing ones read as (0, 0, 0)), and the data
  // read at offsets, so a report on an archive of any size reads only what
  // it shows.
  TIndexEntry ReadEntry(int id) const override { return entries_.ReadEntry(id); }
  int64_t DataSize() const override { return DataFile().Size(); }
  size_t ReadData(int64_t offset, void* buffer, size_t n) const override;

  // Each file read whole into an image.
  void LoadIndex(TByteImage& image) const;
  void LoadData(TByteImage& image) const;
  void Load(TSoundArchive& archive) const;

  // Writes the archive over this pair, opened exclusive, in the form given.
  void Save(const TSoundArchive& archive, TSaveForm form, const TSaveProgress& progress = {}) const;
  // The same to other paths that this pair's lock covers: a re-indexed copy
  // written over the pair it was read from.
  void SaveTo(const TSoundArchive& archive, TSaveForm form, const std::string& indexPath,
              const std::string& dataPath) const;

 private:
  friend class TAppendedSave;
  std::string indexPath_;
  std::string dataPath_;
  std::unique_ptr<TLockedPair> lock_;
  TSoundArchive entries_;  // only the index image: the first 4096 entries
  bool completedSave_ = false;
};

// Writes the archive to the pair at the paths, which no one here holds open,
// in the form given: the index target's exclusive lock is taken when the
// progress reports the index file, the data target's when it reports the
// data file, each waiting as told, so a lock that another program holds
// refuses the save at that step ("Cannot create file ... The file is locked
// by another program") with nothing written. The re-indexed form is worked
// out before anything is reported or written, and its records are streamed
// from DataImage without a second copy in memory. The same path twice ends
// with the data file there.
void SaveArchive(const TSoundArchive& archive, TSaveForm form, const std::string& indexPath,
                 const std::string& dataPath, const TSaveProgress& progress = {}, const TLockWait& wait = {});

// An edit that appends sound records to a pair opened exclusive without
// loading its data: the entries change in `index` (the pair's whole index,
// loaded by the caller); the new data file is started beside the old one as
// a copy of it (inside the kernel where it can be) and takes each record at
// its end. Nothing is in place before Commit, which puts both files in place
// under the pair's lock. A dry run works out the same entries and writes
// nothing.
//
// A record is held in memory until it ends, so one dropped (a file that
// fails half way through its conversion) never reaches the new data file;
// ended records go out together, in writes of about WriteBatch bytes. Fails
// as IRecordAppender says when the data would pass its limit, and with
// EDataFileWriteError when the new data file cannot be written.
class TAppendedSave final : public IRecordAppender {
 public:
  TAppendedSave(const TArchivePair& pair, TSoundArchive& index, bool dryRun);
  TAppendedSave(const TAppendedSave&) = delete;
  TAppendedSave& operator=(const TAppendedSave&) = delete;

  void BeginRecord(const TSoundNameField& name, int64_t sampleBytes) override;
  void AppendSamples(const uint8_t* bytes, size_t n) override;
  TIndexEntry EndRecord(int id) override;
  void DropRecord() override;
  // Nothing when no record was ended.
  void Commit();

 private:
  void Put(const uint8_t* bytes, size_t n);
  void Flush();

  const TArchivePair& pair_;
  TSoundArchive& index_;
  bool dryRun_;
  int64_t dataSize_;                // the new data up to the last record ended
  int64_t recordLength_ = -1;       // of the record begun; -1: none
  bool ended_ = false;              // whether a record was ended
  std::unique_ptr<TReplacingFile> newData_;
  TByteImage pending_;              // the records ended and not yet written, then the one begun
};
