// The three edits of a slot. They change the images in memory only.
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

TIndexEntry AppendedRecordEntry(int64_t offset, const TByteImage& wave, uint32_t dataSize, int32_t dataStart) {
  if (dataSize > 0 && (dataStart < 0 || int64_t{dataStart} + dataSize > wave.Size())) {
    throw EArchiveError(StreamReadErrorText);
  }
  const int64_t length = int64_t{dataSize} + SoundNameSize;
  if (offset < 0 || offset + length > TByteImage::MaxSize) throw EArchiveError(OutOfMemoryText);
  return {static_cast<int32_t>(offset), static_cast<int32_t>(length), 0};
}

TSoundNameField TSoundArchive::AppendSound(int id, const std::u16string& name, TByteImage& wave,
                                           uint32_t dataSize, int32_t dataStart) {
  const int32_t oldIndexSize = IndexImage.Size();
  const int32_t oldDataSize = DataImage.Size();
  const TIndexEntry oldEntry = ReadEntry(id);

  const TSoundNameField field = EncodeSoundName(name);
  try {
    DataImage.Seek(0, TSeekOrigin::FromEnd);
    const TIndexEntry entry = AppendRecord(oldDataSize, field, wave, dataSize, dataStart,
                                           [this](const uint8_t* bytes, size_t n) {
                                             DataImage.Write(bytes, static_cast<int32_t>(n));
                                           });
    WriteEntry(id, entry);
  } catch (...) {
    // A failed import changes nothing: the slot keeps its old entry and the
    // half-written record is cut off again.
    // (The entry is only written back when the first write got through, so
    // putting it back never has to grow the index.)
    if (IndexImage.Size() >= (id + 1) * IndexEntrySize) WriteEntry(id, oldEntry);
    IndexImage.Truncate(oldIndexSize);
    DataImage.Truncate(oldDataSize);
    throw;
  }
  return field;
}
