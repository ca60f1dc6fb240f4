// The export names: both name rules, and the "NNNN-NAME.wav" name that
// export-all writes read back by import-all's parse.
#include <gtest/gtest.h>

#include "archive/ExportNames.h"

namespace {

struct TNameCase {
  const char* Label;
  int Id;
  std::u16string SoundName, Proposed, Portable;
  std::string FileName;  // what export-all writes
};

void PrintTo(const TNameCase& c, std::ostream* out) { *out << c.Label; }

class ExportNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(ExportNameTest, NeitherRuleLeadsOutOfTheFolderAndTheFileNameReadsBack) {
  const TNameCase& c = GetParam();
  EXPECT_EQ(ProposedFileName(c.SoundName), c.Proposed);
  EXPECT_EQ(PortableFileName(c.SoundName), c.Portable);
  EXPECT_EQ(ExportFileName(c.Id, c.SoundName), c.FileName);
  const std::string portable(c.Portable.begin(), c.Portable.end());  // ASCII
  EXPECT_EQ(ParseExportFileName(c.FileName), (TExportFileName{c.Id, portable}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportNameTest,
    testing::Values(
        TNameCase{"Plain", 42, u"door_open-2.wav", u"door_open-2.wav", u"door_open-2.wav", "0042-door_open-2.wav.wav"},
        TNameCase{"Separators", 7, u"../a\\b", u".._a_b", u".._a_b", "0007-.._a_b.wav"},
        TNameCase{"Dots", 0, u"..", u"__", u"..", "0000-...wav"},
        TNameCase{"Letters", 4095, u"caf\u00E9 \u2019", u"caf\u00E9 \u2019", u"caf___", "4095-caf___.wav"},
        TNameCase{"Empty", 12, u"", u"", u"", "0012-.wav"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Names of another form are no exported file; the digits may still be out of range.
TEST(ParseExportFileName, TakesOnlyFourDigitsThenADashOrTheExtension) {
  EXPECT_EQ(ParseExportFileName("0042.wav"), (TExportFileName{42, ""}));
  EXPECT_EQ(ParseExportFileName("0004-Loud.WAV"), (TExportFileName{4, "Loud"}));
  EXPECT_EQ(ParseExportFileName("9999-x.wav"), (TExportFileName{9999, "x"}));
  for (const char* other : {"notes.txt", "00050-five.wav", "042-x.wav", "0042_x.wav", "0042-x.wave", "0042", ".wav",
                            "x042-a.wav"}) {
    EXPECT_EQ(ParseExportFileName(other), std::nullopt) << other;
  }
}

// Other extensions are taken where they are given (import-all --convert).
TEST(ParseExportFileName, TakesTheExtensionsGiven) {
  constexpr std::string_view sounds[] = {"wav", "flac", "mp3"};
  EXPECT_EQ(ParseExportFileName("0042-door.FLAC", sounds), (TExportFileName{42, "door"}));
  EXPECT_EQ(ParseExportFileName("0007.mp3", sounds), (TExportFileName{7, ""}));
  EXPECT_EQ(ParseExportFileName("0042-door.wav", sounds), (TExportFileName{42, "door"}));
  EXPECT_EQ(ParseExportFileName("0042-door.flac"), std::nullopt);
  EXPECT_EQ(ParseExportFileName("0042-door.ogg", sounds), std::nullopt);
}

}  // namespace
