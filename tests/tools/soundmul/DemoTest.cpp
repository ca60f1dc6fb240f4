// demo: a usable archive of synthesized sounds, the same on every run.
#include "SoundmulTestSupport.h"

namespace {

// Runs the demo command into a new folder, has verify and list judge the pair it wrote, then
// compares that pair with a second run's.
class DemoTest : public TempDirTest {};

TEST_F(DemoTest, WritesASoundArchiveWithEveryKindOfSlot) {
  TRunResult run = RunSoundmulProgram({"demo", PathOf("demo")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string index = PathOf("demo/soundidx.mul");
  const std::string data = PathOf("demo/sound.mul");

  TRunResult verify = RunSoundmulProgram({"verify", index, data});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Out;

  std::vector<std::string> lines = SplitLines(RunSoundmulProgram({"list", index, data}).Out);
  // Slots without a sound get a line too; a shorter list must stop the test here, before the fixed
  // subscripts below.
  ASSERT_EQ(lines.size(), 4096u);
  // Length 44140 is the 40-byte name field plus 44100 sample bytes: 22050 16-bit samples, one
  // second at 22050 Hz.
  EXPECT_TRUE(lines[0].starts_with("0\t0\t44140\t0\tpresent\ttone_440")) << lines[0];
  EXPECT_TRUE(lines[2].ends_with("\tpresent\tchirp_up")) << lines[2];
  EXPECT_TRUE(lines[4].ends_with("\tpresent\tnoise_burst")) << lines[4];
  EXPECT_TRUE(lines[6].ends_with("\tdeleted\tNo sound")) << lines[6];
  EXPECT_TRUE(lines[9].ends_with("\tempty\tNo sound")) << lines[9];

  // A second run writes the same bytes.
  ASSERT_EQ(RunSoundmulProgram({"demo", PathOf("again")}).ExitCode, 0);
  EXPECT_EQ(ReadFile(PathOf("again/sound.mul")), ReadFile(data));
  EXPECT_EQ(ReadFile(PathOf("again/soundidx.mul")), ReadFile(index));
}

}  // namespace
