#pragma once
// The sound archive: an index of 4096 fixed entries and a data file of
// records (a 40-byte name field followed by 16-bit mono PCM samples).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/ByteImage.h"

inline constexpr int SoundSlotCount = 4096;
inline constexpr int IndexEntrySize = 12;
inline constexpr int SoundNameSize = 40;

// What the slot list shows for a slot with no sound.
inline constexpr char16_t NoSoundName[] = u"No sound";

struct TIndexEntry {
  int32_t Offset = 0;
  int32_t Length = 0;
  int32_t Extra = 0;

  static TIndexEntry FromBytes(const uint8_t* bytes);
  std::array<uint8_t, IndexEntrySize> ToBytes() const;
  friend bool operator==(const TIndexEntry&, const TIndexEntry&) = default;
};

// The entry that Delete writes and a re-indexed index holds for every empty slot.
inline constexpr TIndexEntry DeletedEntry{-1, -1, -1};

using TSoundNameField = std::array<uint8_t, SoundNameSize>;

bool IsEmptyEntry(const TIndexEntry& entry);
bool IsDeletedEntry(const TIndexEntry& entry);
// A record that is shorter than the 40-byte name field: it holds no whole
// name field, so a rename stores nothing there.
bool IsShortRecord(const TIndexEntry& entry);
// Whether the entry's whole record (Offset to Offset + Length, computed
// without overflow) lies inside a data file of dataSize bytes.
bool IsRecordInside(const TIndexEntry& entry, int64_t dataSize);

// The name field at the start of a record of which `available` bytes are at
// hand; the bytes of the field beyond those read as zero.
TSoundNameField NameFieldOf(const uint8_t* record, size_t available);

// The character a byte of a name field stands for, in Windows-1252; the
// five bytes that code page leaves unassigned stand for the C1 control of
// their value, so that EncodeSoundName gives every byte back.
char16_t DecodeNameByte(uint8_t byte);
// The name field decoded up to its first zero byte, as Windows-1252.
std::u16string DecodeSoundName(const TSoundNameField& field);
// The first 40 UTF-16 units as Windows-1252 bytes, then a zero byte when the
// text is shorter than the field. A unit that Windows-1252 lacks keeps its low
// byte, and one that would give a zero byte gives '?'. Every byte from 0x01
// to 0xFF decodes and encodes back to itself.
TSoundNameField EncodeSoundName(const std::u16string& text);
// Where a text stops being a name that EncodeSoundName stores as given (and
// DecodeSoundName gives back): the position, in UTF-16 units, of its first
// character that Windows-1252 lacks (a character beyond U+FFFF included), or
// of a U+0000, which would end the name; text.size() when there is none.
// Every other character is one byte of the field, so such a text is stored
// as given when it has at most SoundNameSize units.
size_t FirstUnstorableCharacter(std::u16string_view text);

// The entry of a record (a name field, then the dataSize sample bytes of the
// WAVE image from dataStart on) appended at offset, the end of a data file.
// Fails with "Stream read error" when the image does not hold those bytes,
// and with "Out of memory" when the data would grow past TByteImage::MaxSize,
// the most an archive holds.
TIndexEntry AppendedRecordEntry(int64_t offset, const TByteImage& wave, uint32_t dataSize, int32_t dataStart);

// Why a rename cannot store a name in the record: it is shorter than the
// name field, so the 40 bytes at its Offset belong, in part or whole, to
// other records. Empty when it can.
std::string ShortRecordRefusal(const TIndexEntry& entry);

// A slot's caption: the decimal ID and, in brackets, its upper-case hex form.
std::u16string FormatSoundId(int id);

// The slots of an archive as a reader sees them: their entries and the bytes
// of the data, wherever those are held (loaded whole, TSoundArchive, or open
// on disk, TArchiveReader). The names are read from these the one way.
class TRecordSource {
 public:
  // Bytes beyond the end of the index read as zero, so a missing entry is
  // (0, 0, 0): empty, not deleted.
  virtual TIndexEntry ReadEntry(int id) const = 0;
  virtual int64_t DataSize() const = 0;
  // Up to n bytes of the data from offset on; fewer only at its end, none
  // for a negative offset. Never moves a position.
  virtual size_t ReadData(int64_t offset, void* buffer, size_t n) const = 0;

  // The name field at the entry's Offset; bytes beyond the end of the data read as zero.
  TSoundNameField ReadSoundNameField(const TIndexEntry& entry) const;
  std::u16string ReadSoundName(const TIndexEntry& entry) const { return DecodeSoundName(ReadSoundNameField(entry)); }
  // What the slot list shows for a slot: its name, or "No sound" when empty.
  std::u16string SlotName(int id) const;

 protected:
  ~TRecordSource() = default;
};

class TSoundArchive : public TRecordSource {
 public:
  TByteImage IndexImage;
  TByteImage DataImage;

  void LoadIndexFile(const std::string& path) { IndexImage.LoadWholeFile(path); }
  void LoadDataFile(const std::string& path) { DataImage.LoadWholeFile(path); }

  int32_t EntryCount() const { return IndexImage.Size() / IndexEntrySize; }

  // The reads take bytes at an offset and never move an image's Position,
  // so listing, painting and building a wave image do not disturb each other.
  TIndexEntry ReadEntry(int id) const override;
  int64_t DataSize() const override { return DataImage.Size(); }
  size_t ReadData(int64_t offset, void* buffer, size_t n) const override;
  void WriteEntry(int id, const TIndexEntry& entry);

  // Slot edits, in memory only.
  void RenameSound(int id, const std::u16string& name);
  void DeleteSound(int id);
  // Appends a record of the name and dataSize sample bytes of the WAVE image
  // from dataStart on, and points the slot at it (through TArchiveAppender,
  // RecordAppender.h, as an import does). On failure the entry and both
  // images are put back as they were.
  TSoundNameField AppendSound(int id, const std::u16string& name, TByteImage& wave, uint32_t dataSize,
                              int32_t dataStart);
};
