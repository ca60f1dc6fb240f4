// The commit record's form: what a save writes reads back as the same record,
// and bytes that are not exactly such a record are refused, whatever they
// claim.
#include <gtest/gtest.h>

#include <functional>

#include "files/Checksum.h"
#include "files/CommitRecord.h"
#include "support/TestSupport.h"

namespace {

TCommitRecord SampleRecord() {
  return {{"soundidx.mul", ".soundidx.mul.pelorvane-save-abcdefghijkl.tmp", 49152, 0x0123456789abcdefull},
          {"../data/sound.mul", ".sound.mul.pelorvane-save-0123456789ab.tmp", 1234567, 0}};
}

// The record's text with its checksum line made right again after an edit,
// so that only the edited field can be what is refused.
std::string Resealed(std::string bytes) {
  bytes.resize(bytes.rfind('\n', bytes.size() - 2) + 1);
  char sum[24];
  std::snprintf(sum, sizeof sum, "%016llx\n", static_cast<unsigned long long>(Checksum(bytes)));
  return bytes + sum;
}

TEST(CommitRecord, ReadsBackWhatASaveWrites) {
  std::string why;
  for (TCommitRecord record : {SampleRecord(), TCommitRecord{{"i", ".i.pelorvane-save-aaaaaaaaaaaa.tmp", 0, 0},
                                                             {"d", ".d.pelorvane-save-bbbbbbbbbbbb.tmp", 0, 0}}}) {
    // A name may hold any byte but a zero and a slash, a line end included.
    record.Data.Target = "sub dir/so\nund.mul";
    const auto read = ParseRecord(RecordBytes(record), why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(*read, record);
  }
}

struct TBadRecord {
  const char* Name;
  std::function<std::string(const std::string& good)> Make;
  const char* Why;
};
void PrintTo(const TBadRecord& c, std::ostream* out) { *out << c.Name; }

class CommitRecordRefuses : public testing::TestWithParam<TBadRecord> {};

TEST_P(CommitRecordRefuses, BytesThatAreNoRecordOfOurs) {
  std::string why;
  EXPECT_FALSE(ParseRecord(GetParam().Make(RecordBytes(SampleRecord())), why));
  EXPECT_EQ(why, GetParam().Why);
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  return text.replace(text.find(what), what.size(), with);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitRecordRefuses,
    testing::Values(
        TBadRecord{"Empty", [](const std::string&) { return std::string(); },
                   "it is no save record of this program's version"},
        TBadRecord{"OlderVersion", [](const std::string& g) { return Replace(g, "commit 2", "commit 1"); },
                   "it is no save record of this program's version"},
        TBadRecord{"CutShort", [](const std::string& g) { return g.substr(0, g.size() - 5); }, "it is damaged"},
        TBadRecord{"TrailingBytes", [](const std::string& g) { return g + "x"; }, "it is damaged"},
        TBadRecord{"ChecksumWrong", [](const std::string& g) { return Replace(g, "sound.mul\n", "sound.mux\n"); },
                   "it is damaged"},
        TBadRecord{"LengthPastTheEnd", [](const std::string& g) { return Resealed(Replace(g, " 17 ", " 4000 ")); },
                   "it is damaged"},
        TBadRecord{"LengthPastItsBound",
                   [](const std::string& g) { return Resealed(Replace(g, " 17 ", " 9999999999999999999 ")); },
                   "it is damaged"},
        TBadRecord{"NumberOfTwentyDigits",
                   [](const std::string& g) { return Resealed(Replace(g, " 17 ", " 18446744073709551572 ")); },
                   "it is damaged"},
        TBadRecord{"LeadingZero", [](const std::string& g) { return Resealed(Replace(g, " 12 ", " 012 ")); },
                   "it is damaged"},
        TBadRecord{"SizeWithASign", [](const std::string& g) { return Resealed(Replace(g, "1234567", "-1234567")); },
                   "it is damaged"},
        TBadRecord{"Larger than any record", [](const std::string& g) { return g + std::string(20000, '\n'); },
                   "it is larger than any save record"},
        TBadRecord{"AbsoluteDataTarget",
                   [](const std::string& g) {
                     return Resealed(Replace(Replace(g, " 17 ", " 14 "), "../data/sound.mul", "/etc/sound.mul"));
                   },
                   "it names files outside its folder"},
        TBadRecord{"IndexTargetInAnotherFolder",
                   [](const std::string& g) {
                     return Resealed(Replace(Replace(g, " 12 ", " 15 "), "\nsoundidx.mul\n", "\n../soundidx.mul\n"));
                   },
                   "it names files outside its folder"},
        TBadRecord{"NewFileInAnotherFolder",
                   [](const std::string& g) {
                     return Resealed(Replace(Replace(g, " 42\n", " 45\n"), "\n.sound.mul.", "\n../.sound.mul."));
                   },
                   "it names files outside its folder"}),
    [](const auto& info) {
      std::string name = info.param.Name;
      std::erase(name, ' ');
      return name;
    });

// A record's bytes are only ever read through the bound its header sets: a
// record that claims more than it holds is refused, not read past its end.
TEST(CommitRecord, EveryByteChangedIsRefused) {
  const std::string good = RecordBytes(SampleRecord());
  std::string why;
  for (size_t i = 0; i < good.size(); ++i) {
    for (unsigned char flip : {0x01, 0x20, 0x80}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      EXPECT_FALSE(ParseRecord(bad, why)) << "byte " << i << " ^ " << int(flip);
    }
  }
}

}  // namespace
