// The three edits of a slot. They change the images in memory only.
#include <algorithm>
#include <cstring>

#include "archive/RecordAppender.h"
#include "archive/SoundArchive.h"

void TSoundArchive::RenameSound(int id, const std::u16string& name) {
  TIndexEntry entry = ReadEntry(id);
  // An empty slot has no record, and a record shorter than 40 bytes holds
  // no whole name field: the 40 bytes at its Offset belong, in part or whole,
  // to other records, so nothing is written. A record past the end of the
  // data still gets its name field, which grows the data image to hold it.
  if (IsEmptyEntry(entry) || IsShortRecord(entry)) return;
  TSoundNameField field = EncodeSoundName(name.empty() ? std::u16string(u" ") : name);
  DataImage.Seek(entry.Offset, TSeekOrigin::FromStart);
  DataImage.Write(field.data(), SoundNameSize);
}

std::string ShortRecordRefusal(const TIndexEntry& entry) {
  if (!IsShortRecord(entry)) return {};
  return "the sound's record is " + std::to_string(entry.Length) + " bytes long, shorter than its " +
         std::to_string(SoundNameSize) + "-byte name field";
}

void TSoundArchive::DeleteSound(int id) { WriteEntry(id, DeletedEntry); }

void CheckAppendedLength(int64_t offset, int64_t length) {
  if (offset < 0 || length < 0 || offset + length > TByteImage::MaxSize) throw EArchiveError(OutOfMemoryText);
}

TIndexEntry AppendedRecordEntry(int64_t offset, const TByteImage& wave, uint32_t dataSize, int32_t dataStart) {
  if (dataSize > 0 && (dataStart < 0 || int64_t{dataStart} + dataSize > wave.Size())) {
    throw EArchiveError(StreamReadErrorText);
  }
  const int64_t length = int64_t{dataSize} + SoundNameSize;
  CheckAppendedLength(offset, length);
  return {static_cast<int32_t>(offset), static_cast<int32_t>(length), 0};
}

TSoundNameField TSoundArchive::AppendSound(int id, const std::u16string& name, TByteImage& wave,
                                           uint32_t dataSize, int32_t dataStart) {
  const TSoundNameField field = EncodeSoundName(name);
  AppendedRecordEntry(DataImage.Size(), wave, dataSize, dataStart);
  TArchiveAppender appending(*this);
  appending.BeginRecord(field, dataSize);
  if (dataSize > 0) appending.AppendSamples(wave.Bytes() + dataStart, size_t{dataSize});
  appending.EndRecord(id);
  return field;
}

// ---- appending a record as it comes ------------------------------------------

void TArchiveAppender::BeginRecord(const TSoundNameField& name, int64_t sampleBytes) {
  DropRecord();
  const int32_t start = archive_.DataImage.Size();
  CheckAppendedLength(start, SoundNameSize + std::max<int64_t>(sampleBytes, 0));
  std::copy(name.begin(), name.end(), archive_.DataImage.Extend(SoundNameSize));
  start_ = start;
}

void TArchiveAppender::AppendSamples(const uint8_t* bytes, size_t n) {
  if (n > 0) std::memcpy(archive_.DataImage.Extend(static_cast<int64_t>(n)), bytes, n);
}

TIndexEntry TArchiveAppender::EndRecord(int id) {
  const TIndexEntry entry{start_, archive_.DataImage.Size() - start_, 0};
  // Growing the index to hold the entry is the one step that may fail; it
  // writes nothing when it does.
  archive_.WriteEntry(id, entry);
  start_ = -1;
  return entry;
}

void TArchiveAppender::DropRecord() {
  if (start_ < 0) return;
  archive_.DataImage.Truncate(start_);
  start_ = -1;
}
