// diff: every kind of difference, the sample bytes compared wherever the
// records lie, and the exit codes.
#include <functional>

#include "SoundmulTestSupport.h"

namespace {

class DiffTest : public TempDirTest {
 protected:
  TRunResult Diff(const std::string& a, const std::string& b) {
    return RunSoundmulProgram({"diff", PathOf(a + ".idx"), PathOf(a + ".mul"), PathOf(b + ".idx"), PathOf(b + ".mul")});
  }
  void Write(const TFixtureArchive& archive, const std::string& name) {
    archive.Write(PathOf(name + ".idx"), PathOf(name + ".mul"));
  }
};

// Two archives built side by side, and the report of diff between them: exit
// code 1, nothing on standard error.
struct TDiffCase {
  const char* Label;
  std::function<void(TFixtureArchive& a, TFixtureArchive& b)> Build;
  std::string Out;
};
void PrintTo(const TDiffCase& c, std::ostream* out) { *out << c.Label; }

class DiffReportTest : public DiffTest, public ::testing::WithParamInterface<TDiffCase> {};

TEST_P(DiffReportTest, ReportsTheSlotsThatDiffer) {
  TFixtureArchive a, b;
  GetParam().Build(a, b);
  Write(a, "a");
  Write(b, "b");

  TRunResult run = Diff("a", "b");
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Out, GetParam().Out);
  EXPECT_EQ(run.Err, "");
}

const TDiffCase DiffCases[] = {
    {"EveryKindOfDifference",
     [](TFixtureArchive& a, TFixtureArchive& b) {
       b.Data = Bytes(7, 0xAB);  // B's records all lie elsewhere than A's
       a.AddRecord(0, "same", Pattern(50, 1));
       b.AddRecord(0, "same", Pattern(50, 1));
       b.AddRecord(1, "new", Pattern(20, 2));  // deleted in A
       a.AddRecord(2, "gone", Pattern(20, 3));
       b.SetEntry(2, {0, 0, 0});
       a.AddRecord(3, "dropped", Pattern(20, 4));  // the deleted marker in B
       a.AddRecord(4, "old name", Pattern(30, 5));
       b.AddRecord(4, "new name", Pattern(30, 5));
       a.AddRecord(5, "tune", Pattern(30, 6));
       b.AddRecord(5, "tune", Pattern(30, 7));  // as long, other bytes
       a.AddRecord(6, "was", Pattern(30, 8));
       b.AddRecord(6, "is", Pattern(32, 8));
       a.AddRecord(8, "tail", Pattern(30, 9));
       b.AddRecord(8, "tail", Pattern(28, 9));  // shorter, same start
       b.SetEntry(9, {0, 0, 0});  // empty in B, deleted in A: neither has a sound
     },
     "1\tadded\t\tnew\n"
     "2\tremoved\tgone\t\n"
     "3\tdeleted\tdropped\t\n"
     "4\trenamed\told name\tnew name\n"
     "5\tsound\ttune\ttune\n"
     "6\trenamed+sound\twas\tis\n"
     "8\tsound\ttail\ttail\n"
     "Slots that differ: 7 (added 1, removed 1, deleted 1, renamed 1, sound 2, renamed+sound 1)\n"},
    // Records are read a piece at a time (64 KiB), the name with the first samples.
    {"LongRecordsToTheirLastByte",
     [](TFixtureArchive& a, TFixtureArchive& b) {
       const Bytes longSamples = Pattern(size_t{3} << 19, 1);  // 1.5 MiB
       Bytes changedAtTheEnd = longSamples;
       changedAtTheEnd.back() ^= 1;
       b.Data = Bytes(3, 0xAB);  // B's records all lie elsewhere than A's
       a.AddRecord(0, "long", longSamples);
       b.AddRecord(0, "long", longSamples);
       a.AddRecord(1, "long", longSamples);
       b.AddRecord(1, "long", changedAtTheEnd);
     },
     "1\tsound\tlong\tlong\n"
     "Slots that differ: 1 (added 0, removed 0, deleted 0, renamed 0, sound 1, renamed+sound 0)\n"},
    // One byte changed in each of slots 1 to 8, at a record byte (name field
    // included) about the boundaries of the 64 KiB pieces: the first piece's
    // last byte, the second piece's first 40 bytes (where the first piece
    // holds the name), and on into the third piece. Slot 0 is the same in both.
    {"AChangeInEveryPieceOfALongRecord",
     [](TFixtureArchive& a, TFixtureArchive& b) {
       const Bytes samples = Pattern(140000, 1);
       b.Data = Bytes(3, 0xAB);  // B's records all lie elsewhere than A's
       a.AddRecord(0, "long", samples);
       b.AddRecord(0, "long", samples);
       int id = 1;
       for (size_t recordByte : {65535, 65536, 65555, 65575, 65576, 131071, 131072, 140039}) {
         Bytes changed = samples;
         changed.at(recordByte - SoundNameSize) ^= 0x40;
         a.AddRecord(id, "long", samples);
         b.AddRecord(id++, "long", changed);
       }
     },
     "1\tsound\tlong\tlong\n"
     "2\tsound\tlong\tlong\n"
     "3\tsound\tlong\tlong\n"
     "4\tsound\tlong\tlong\n"
     "5\tsound\tlong\tlong\n"
     "6\tsound\tlong\tlong\n"
     "7\tsound\tlong\tlong\n"
     "8\tsound\tlong\tlong\n"
     "Slots that differ: 8 (added 0, removed 0, deleted 0, renamed 0, sound 8, renamed+sound 0)\n"},
    // A name ends at its first zero byte: what follows it is no part of the
    // name, so slot 0 is not renamed.
    {"NamesThatDifferOnlyAfterTheirZeroByte",
     [](TFixtureArchive& a, TFixtureArchive& b) {
       a.AddRecord(0, std::string("bell\0one", 8), Pattern(20, 1));
       b.AddRecord(0, std::string("bell\0two", 8), Pattern(20, 1));
       a.AddRecord(1, std::string("bell\0one", 8), Pattern(20, 2));
       b.AddRecord(1, std::string("bells\0ne", 8), Pattern(20, 2));
     },
     "1\trenamed\tbell\tbells\n"
     "Slots that differ: 1 (added 0, removed 0, deleted 0, renamed 1, sound 0, renamed+sound 0)\n"},
};

INSTANTIATE_TEST_SUITE_P(Archives, DiffReportTest, ::testing::ValuesIn(DiffCases),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(DiffTest, ACompactedCopyShowsNoDifference) {
  TFixtureArchive a;
  a.AddRecord(5, "five", Pattern(40, 1));
  a.AddRecord(2, "two", Pattern(60, 2));
  a.Data.resize(a.Data.size() + 33, 0x11);  // bytes no slot uses
  a.AddRecord(9, "", Pattern(2, 3));
  a.SetEntry(11, EntryOf(a.Index, 5));  // two slots on one record
  a.SetEntry(12, {0, 0, 0});
  Write(a, "a");
  ASSERT_EQ(RunSoundmulProgram({"reindex", PathOf("a.idx"), PathOf("a.mul"), PathOf("c.idx"), PathOf("c.mul")}).ExitCode, 0);
  ASSERT_NE(ReadFile(PathOf("c.mul")), ReadFile(PathOf("a.mul")));

  for (const auto& [from, to] : {std::pair{"a", "c"}, {"c", "a"}, {"a", "a"}}) {
    TRunResult run = Diff(from, to);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "Slots that differ: 0 (added 0, removed 0, deleted 0, renamed 0, sound 0, renamed+sound 0)\n");
  }
}

// A record that runs past the end of its data file cannot be read: neither
// a difference nor the same, whichever side is cut and however the other
// side looks; the slots that can be read are still compared.
TEST_F(DiffTest, ASlotCutShortIsUnreadableNeverARename) {
  TFixtureArchive a;
  a.AddRecord(0, "same", Pattern(50, 1));
  a.AddRecord(1, "tail", Pattern(60, 2));
  a.AddRecord(2, "last", Pattern(60, 3));
  a.AddRecord(3, "other", Pattern(20, 4));
  TFixtureArchive b = a;
  b.AddRecord(3, "other", Pattern(20, 5));
  Write(a, "a");
  Write(b, "b");
  // Both data files cut inside slot 1's record; in B even slot 3's new record is gone.
  const size_t cut = static_cast<size_t>(EntryOf(a.Index, 1).Offset) + SoundNameSize + 10;
  WriteFile(PathOf("b.mul"), Slice(b.Data, 0, cut));
  WriteFile(PathOf("c.mul"), Slice(a.Data, 0, cut));
  WriteFile(PathOf("c.idx"), a.Index);

  TRunResult run = Diff("a", "b");
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_EQ(run.Out,
            "1\tunreadable\ttail\ttail\n"
            "2\tunreadable\tlast\t\n"
            "3\tunreadable\tother\t\n"
            "Slots that differ: 0 (added 0, removed 0, deleted 0, renamed 0, sound 0, renamed+sound 0)\n"
            "Slots that cannot be read: 3\n");
  EXPECT_EQ(run.Err, "");
  // The same cut archive on both sides is no more readable.
  TRunResult same = Diff("c", "c");
  EXPECT_EQ(same.ExitCode, 2) << same.Err;
  EXPECT_EQ(SplitLines(same.Out).back(), "Slots that cannot be read: 3");
}

TEST_F(DiffTest, AnArchiveThatCannotBeReadIsNotADifference) {
  TFixtureArchive a;
  a.AddRecord(0, "x", Pattern(10, 1));
  Write(a, "a");
  TRunResult run = Diff("a", "missing");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(run.Err.starts_with("soundmul: Cannot open file \"")) << run.Err;
}

}  // namespace
