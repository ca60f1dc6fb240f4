/*
 * Checks how sound archive entries and names are read from the index and data images, how entries
 * are written, and how a 40-byte name field converts to UTF-16 text and back. The archive tests
 * fill IndexImage and DataImage with bytes built by the support helpers, then compare what the
 * archive's methods return. The name tests call the encoding and decoding functions directly,
 * partly through tables of cases whose name labels the test. No state is shared between tests, so
 * their order does not matter.
 */
#include "archive/SoundArchive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace {

TEST(SoundArchive, EntryCountDropsATrailingPartialEntry) {
  // An entry takes 12 bytes and the count rounds down: 49151 bytes hold 4095 entries with 11 bytes
  // left over, and 100 bytes hold 8 with 4 left over.
  const std::pair<int32_t, int32_t> cases[] = {{49152, 4096}, {49151, 4095}, {100, 8}, {11, 0}, {0, 0}};
  for (auto [size, count] : cases) {
    TSoundArchive archive;
    Fill(archive.IndexImage, Bytes(static_cast<size_t>(size), 0));
    EXPECT_EQ(archive.EntryCount(), count) << "index of " << size << " bytes";
  }
}

TEST(EntryTests, EmptyAndDeletedFollowOffsetAndLengthOnly) {
  struct Case {
    TIndexEntry entry;
    bool empty;
    bool deleted;
  };
  // A negative Offset or a Length that is not positive is enough for empty: (-1, 5) and (5, -1)
  // both are. Deleted needs -1 in both fields, so (-1, 0) is empty but not deleted. Extra changes
  // neither answer.
  const Case cases[] = {
      {{0, 0, 0}, true, false},    {{-1, 5, 0}, true, false},  {{0, 1, 0}, false, false},
      {{-1, -1, 7}, true, true},   {{-1, -1, -1}, true, true}, {{-1, 0, 0}, true, false},
      {{5, -1, 0}, true, false},   {{100, 540, -1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.entry.Offset << ", " << c.entry.Length << ", " << c.entry.Extra << ")");
    EXPECT_EQ(IsEmptyEntry(c.entry), c.empty);
    EXPECT_EQ(IsDeletedEntry(c.entry), c.deleted);
  }
}

TEST(SoundArchive, EntriesAreTwelveLittleEndianBytesAtIdTimesTwelve) {
  TSoundArchive archive;
  Fill(archive.IndexImage, IndexBytes({{3, {0x01020304, -2, 7}}}));
  EXPECT_EQ(archive.ReadEntry(3), (TIndexEntry{0x01020304, -2, 7}));
  // ID 3 starts at byte 3 * 12 = 36. The -2 in Length shows that the fields are signed: it is
  // stored as FE FF FF FF.
  EXPECT_EQ(Slice(BytesOf(archive.IndexImage), 36, 12),
            (Bytes{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0}));
  // The entry of ID 4095 covers bytes 49140 to 49151, so the image must end right behind it.
  archive.WriteEntry(4095, {1, 2, 3});
  EXPECT_EQ(archive.ReadEntry(4095), (TIndexEntry{1, 2, 3}));
  EXPECT_EQ(archive.IndexImage.Size(), 49152);
}

TEST(SoundArchive, BytesPastTheEndOfAShortIndexReadAsZero) {
  TSoundArchive archive;
  // Two whole entries and 6 bytes of a third.
  Bytes index = IndexBytes({{0, {10, 50, 1}}, {1, {-1, -1, -1}}}, 3);
  // The third entry keeps its four Offset bytes and the low two of Length, all 0xFF. With zeros
  // for the missing bytes, Offset is still -1 but Length becomes 0x0000FFFF, and Extra is 0.
  index.resize(30);
  Fill(archive.IndexImage, index);
  EXPECT_EQ(archive.ReadEntry(1), DeletedEntry);
  EXPECT_EQ(archive.ReadEntry(2), (TIndexEntry{-1, 0xFFFF, 0}));
  // ID 3 would start at byte 36, past the 30 there are. Its zero Length makes it empty, but zeros
  // are not the deleted marker.
  for (int id : {3, 100, 4095}) {
    TIndexEntry entry = archive.ReadEntry(id);
    EXPECT_EQ(entry, (TIndexEntry{0, 0, 0})) << "ID " << id;
    EXPECT_TRUE(IsEmptyEntry(entry));
    EXPECT_FALSE(IsDeletedEntry(entry));
    EXPECT_EQ(archive.SlotName(id), u"No sound");
  }
}

TEST(SoundArchive, NameOfARecordRunningPastTheDataReadsZerosForTheMissingBytes) {
  TSoundArchive archive;
  Fill(archive.DataImage, Concat({NameField("first-name-is-rather-long-0123456789"), Bytes{'a', 'b', 'c'}}));
  EXPECT_EQ(archive.ReadSoundName({0, 100, 0}), u"first-name-is-rather-long-0123456789");
  // The record starts at 40 and the data ends at 43, so 37 of the name's 40 bytes are missing; the
  // zeros read for them end the name after "abc".
  EXPECT_EQ(archive.ReadSoundName({40, 43, 0}), u"abc");
  EXPECT_EQ(archive.ReadSoundName({500, 43, 0}), u"");
}

TEST(SoundArchive, SlotNameIsTheRecordsNameOrNoSound) {
  TSoundArchive archive;
  // Slot 1 points at byte 42, behind the first name's 40 bytes and its two sound bytes. Its name
  // is blank, yet the slot holds a sound, so the result is an empty text and not "No sound".
  Fill(archive.IndexImage, IndexBytes({{0, {0, 42, 0}}, {1, {42, 41, 0}}, {2, {0, 42, 0}}, {3, {-1, 0, 0}}}));
  Fill(archive.DataImage, Concat({NameField("gate_open"), Bytes{1, 2}, NameField(""), Bytes{3}}));
  EXPECT_EQ(archive.SlotName(0), u"gate_open");
  EXPECT_EQ(archive.SlotName(1), u"");
  EXPECT_EQ(archive.SlotName(2), u"gate_open");  // two slots share one record
  EXPECT_EQ(archive.SlotName(3), u"No sound");
  EXPECT_EQ(archive.SlotName(4), u"No sound");
}

struct DecodeCase {
  const char* name;
  Bytes field;
  std::u16string text;
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


class DecodeSoundNameTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSoundNameTest, StopsAtTheFirstZeroByte) {
  TSoundNameField field{};
  // The field starts zeroed, so a case lists only its leading bytes. It may list at most 40,
  // because the copy does not check for room.
  std::copy(GetParam().field.begin(), GetParam().field.end(), field.begin());
  EXPECT_EQ(DecodeSoundName(field), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeSoundNameTest,
    testing::Values(DecodeCase{"Abc", {0x61, 0x62, 0x63, 0x00, 0x64, 0x65}, u"abc"},
                    DecodeCase{"StartsWithZero", {0x00, 0x61}, u""},
                    DecodeCase{"FortyBytesNoZero", Bytes(40, 'x'), std::u16string(40, u'x')},
                    // Upper half through Windows-1252; unassigned bytes keep their value.
                    DecodeCase{"CodePage", {0x80, 0x8A, 0x81, 0x9F, 0xA0, 0xE9, 0xFF}, u"\u20AC\u0160\u0081\u0178\u00A0\u00E9\u00FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeSoundName, ShortNameEndsWithAZeroByte) {
  TSoundNameField field = EncodeSoundName(u"door_bel");
  EXPECT_EQ(Bytes(field.begin(), field.begin() + 9), (Bytes{'d', 'o', 'o', 'r', '_', 'b', 'e', 'l', 0}));
}

TEST(EncodeSoundName, LongTextKeepsItsFirstFortyUnitsAndNoZero) {
  std::u16string text;
  for (int i = 0; i < 45; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  TSoundNameField field = EncodeSoundName(text);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(field[static_cast<size_t>(i)], 'a' + i % 26);
  // With all 40 bytes used there is no zero to stop at, so decoding has to end at the field's own
  // end.
  EXPECT_EQ(DecodeSoundName(field), text.substr(0, 40));
}

TEST(EncodeSoundName, EveryNonZeroByteRoundTrips) {
  // Byte b at position b % 40: all 255 values, in fields of 40.
  for (int first = 1; first < 256; first += SoundNameSize) {
    TSoundNameField field{};
    // The last field starts at 241 and takes only the 15 values up to 255; the rest of it stays
    // zero.
    for (int b = first; b < std::min(first + SoundNameSize, 256); ++b) field[static_cast<size_t>(b - first)] = static_cast<uint8_t>(b);
    EXPECT_EQ(EncodeSoundName(DecodeSoundName(field)), field) << "bytes from " << first;
  }
}

struct EncodeCase {
  const char* name;
  std::u16string text;
  Bytes bytes;  // the start of the field
  // Equal to the text's length when every unit can be stored.
  size_t unstorableAt;  // FirstUnstorableCharacter: the first unit stored otherwise than as given
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeSoundNameTest : public testing::TestWithParam<EncodeCase> {};

// And a text is told storable exactly when its name field decodes back to it.
TEST_P(EncodeSoundNameTest, StoresWindows1252Bytes) {
  TSoundNameField field = EncodeSoundName(GetParam().text);
  EXPECT_EQ(Bytes(field.begin(), field.begin() + static_cast<long>(GetParam().bytes.size())), GetParam().bytes);
  EXPECT_EQ(FirstUnstorableCharacter(GetParam().text), GetParam().unstorableAt);
  // Both sides must agree: either the text comes back unchanged and no unit was reported, or it
  // comes back different and one was. For U+0080 the byte 0x80 is stored but decodes to U+20AC, so
  // the unit is reported.
  EXPECT_EQ(DecodeSoundName(field) == GetParam().text, GetParam().unstorableAt == GetParam().text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeSoundNameTest,
    testing::Values(
        // The characters Windows-1252 puts above U+00FF go back to their bytes.
        EncodeCase{"CodePage", u"\u2019\u20AC\u0178\u2122", {0x92, 0x80, 0x9F, 0x99, 0x00}, 4},
        // Any other character keeps its low byte; U+00E9 stays 0xE9.
        EncodeCase{"LowByte", u"\u00E9\u0141", {0xE9, 0x41, 0x00}, 1},
        // A unit whose low byte is zero would end the name: it is stored as '?'.
        EncodeCase{"ZeroLowByte", u"A\u0100B", {'A', '?', 'B', 0x00}, 1},
        EncodeCase{"ZeroCharacter", std::u16string(u"ab\0c", 4), {'a', 'b', '?', 'c', 0x00}, 2},
        EncodeCase{"SurrogatePair", u"\U0001F600!", {0x3D, '?', '!', 0x00}, 0},
        // The five bytes that Windows-1252 leaves unassigned read as the C1
        // controls of their value, and store back; U+0080 is no such one.
        EncodeCase{"UnassignedBytes", u"\u0081\u008D\u008F\u0090\u009D", {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x00}, 5},
        EncodeCase{"AssignedByteAsC1", u"x\u0080", {'x', 0x80, 0x00}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatSoundId, DecimalThenUpperCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(FormatSoundId(0), u"0 (0x0)");
  EXPECT_EQ(FormatSoundId(10), u"10 (0xA)");
  EXPECT_EQ(FormatSoundId(255), u"255 (0xFF)");
  EXPECT_EQ(FormatSoundId(4095), u"4095 (0xFFF)");
}

}  // namespace
