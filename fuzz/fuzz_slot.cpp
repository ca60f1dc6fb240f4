// One slot of an archive from a stranger: the input's first 12 bytes are the
// slot's index entry (bytes missing read as zero, as past the end of an
// index), the rest is the data file. Does what the editor does when a user
// picks the slot: shows its name, builds its wave image and duration,
// proposes the file names it is exported under, and renames it. Checks each
// result against what the entry allows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "archive/ExportNames.h"
#include "wave/WaveImage.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int SlotId = 0;

// The name field at the record's Offset: the data's bytes there, zero past its end.
TSoundNameField ExpectedNameField(const TIndexEntry& entry, const uint8_t* data, size_t dataSize) {
  TSoundNameField field{};
  if (entry.Offset >= 0 && size_t(entry.Offset) < dataSize) {
    std::memcpy(field.data(), data + entry.Offset, std::min<size_t>(SoundNameSize, dataSize - entry.Offset));
  }
  return field;
}

void CheckWaveImage(const TSoundArchive& archive, const TIndexEntry& entry, const uint8_t* data, size_t dataSize) {
  TByteImage wave;
  TSoundNameField name{};
  const bool buildable = WaveImageExpected(entry, int64_t(dataSize));
  try {
    Check(BuildWaveImage(archive, SlotId, wave, &name) == entry);
  } catch (const EArchiveError& error) {
    Check(!buildable && std::string(error.what()) == StreamReadErrorText && wave.Size() == 0);
    return;
  }
  Check(buildable && wave.Size() == int64_t{entry.Length} + 4);
  Check(name == ExpectedNameField(entry, data, dataSize));
  const TWaveHeader header = TWaveHeader::FromBytes(wave.Bytes(), wave.Size());
  Check(header.DataSize == uint32_t(entry.Length - SoundNameSize) && header.RiffSize == uint32_t(entry.Length - 4));
  if (header.DataSize > 0) {
    Check(std::memcmp(wave.Bytes() + WaveHeaderSize, data + entry.Offset + SoundNameSize, header.DataSize) == 0);
  }
  const std::string seconds = WaveDurationText(header, ",");
  Check(!seconds.empty() && seconds.find('.') == std::string::npos);
}

// A name read from a stranger's record never leads a file out of its folder.
void CheckFileNames(const std::u16string& name) {
  const std::u16string proposed = ProposedFileName(name);
  Check(proposed.size() == name.size() && proposed != u"." && proposed != u"..");
  Check(proposed.find_first_of(u"/\\") == std::u16string::npos);
  const std::string exported = ExportFileName(SlotId, name);
  for (char c : exported) Check(c > 0x20 && c < 0x7F && c != '/' && c != '\\');
  const std::u16string portable = PortableFileName(name);
  const auto parsed = ParseExportFileName(exported);
  Check(parsed && parsed->Id == SlotId && parsed->NamePart == std::string(portable.begin(), portable.end()));
}

// The window's Rename of the slot: a record of at least a name field gets the
// name in its first 40 bytes, and nothing else changes; an empty slot and a
// record shorter than its name field change nothing. A name field that runs
// past the end of the data grows the data to hold it (up to 2 GiB for a
// hostile Offset), which the unit tests show; it is not renamed here.
void CheckRename(TSoundArchive& archive, const TIndexEntry& entry, const uint8_t* data, size_t dataSize,
                 const std::u16string& name) {
  const bool empty = entry.Offset < 0 || entry.Length < 1;
  const bool named = !empty && entry.Length >= SoundNameSize;
  if (named && int64_t{entry.Offset} + SoundNameSize > int64_t(dataSize)) return;
  archive.RenameSound(SlotId, name);
  std::vector<uint8_t> expected(data, data + dataSize);
  if (named) {
    const TSoundNameField field = EncodeSoundName(name.empty() ? u" " : name);
    std::memcpy(expected.data() + entry.Offset, field.data(), field.size());
  }
  Check(archive.ReadEntry(SlotId) == entry && archive.DataImage.Size() == int64_t(dataSize));
  Check(dataSize == 0 || std::memcmp(archive.DataImage.Bytes(), expected.data(), dataSize) == 0);
  if (named) Check(archive.SlotName(SlotId) == (name.empty() ? u" " : name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const size_t indexSize = std::min<size_t>(size, IndexEntrySize);
  const uint8_t* data = bytes + indexSize;
  const size_t dataSize = size - indexSize;
  TSoundArchive archive;
  FillImage(archive.IndexImage, bytes, indexSize);
  FillImage(archive.DataImage, data, dataSize);

  uint8_t entryBytes[IndexEntrySize] = {};
  std::memcpy(entryBytes, bytes, indexSize);
  const TIndexEntry entry = archive.ReadEntry(SlotId);
  Check(entry == TIndexEntry::FromBytes(entryBytes));

  const std::u16string name = archive.SlotName(SlotId);
  if (IsEmptyEntry(entry)) {
    Check(name == NoSoundName);
  } else {
    Check(name == DecodeSoundName(ExpectedNameField(entry, data, dataSize)));
    Check(ShortRecordRefusal(entry).empty() == !IsShortRecord(entry));
  }
  CheckWaveImage(archive, entry, data, dataSize);
  CheckFileNames(name);
  // Renamed to a name of Windows-1252 characters, or to none (stored as " ").
  CheckRename(archive, entry, data, dataSize, size % 2 == 0 ? u"caf\u00e9 \u20ac" : u"");
  return 0;
}
