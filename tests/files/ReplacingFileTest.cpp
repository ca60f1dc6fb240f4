// Replacing one file, or a batch of them: the old file stays whole until the
// new one is whole and flushed.
#include "files/ReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "files/OpenFile.h"
#include "support/TestSupport.h"

namespace {

TEST(ReplacingFile, CommitAfterAFailedWriteFailsAndLeavesTheOldFile) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(3000, 7));
  EXPECT_EQ(RunWithFileSizeLimit(1000, [&] {
              TReplacingFile file(dir / "sound.mul");
              try {
                file.Write(Pattern(5000).data(), 5000);
              } catch (const EArchiveError&) {
              }
              file.Commit();
            }),
            1);
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(3000, 7));
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"sound.mul"});
}

// export-all's files: all put in place at once, the dead batch's new files
// removed by the next batch, a live batch's kept, and nothing else of the
// folder's; a link in the folder is replaced rather than written through.
TEST(ReplacingBatch, PutsEveryFileInPlaceAndRemovesWhatADeadBatchLeft) {
  TempDir dir;
  WriteFile(dir / "0001-a.wav", Pattern(50, 1));
  WriteFile(dir / "sound.mul", Pattern(10));
  ASSERT_EQ(symlink((dir / "sound.mul").c_str(), (dir / "0003-c.wav").c_str()), 0);
  {
    TReplacingBatch live(dir.Path().string());  // another batch, still running
    WriteFile(TemporaryBeside(dir / "0002-b.wav", TTemporaryKind::Export), Pattern(10));
    TReplacingBatch blocked(dir.Path().string());
    EXPECT_EQ(dir.FileNames().size(), 4u) << "a live batch's folder is not cleaned";
  }
  // A user's files that look like temporaries are no batch's.
  WriteFile(dir / ".profile.backup01.tmp", Pattern(10));
  WriteFile(dir / ".0001-a.wav.20261216.old", Pattern(10));
  TReplacingBatch batch(dir.Path().string());
  EXPECT_EQ(dir.FileNames().size(), 5u);
  std::filesystem::remove(dir / ".profile.backup01.tmp");
  std::filesystem::remove(dir / ".0001-a.wav.20261216.old");
  for (const char* name : {"0001-a.wav", "0002-b.wav", "0003-c.wav"}) batch.Add(dir / name, Pattern(30, 7).data(), 30);
  EXPECT_EQ(ReadFile(dir / "0001-a.wav"), Pattern(50, 1)) << "nothing is in place before Commit";
  EXPECT_TRUE(batch.Commit().empty());
  for (const char* name : {"0001-a.wav", "0002-b.wav", "0003-c.wav"}) EXPECT_EQ(ReadFile(dir / name), Pattern(30, 7));
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(10));
  EXPECT_EQ(dir.FileNames().size(), 4u);
}

TEST(ReplacingBatch, AFileThatCannotBeWrittenLeavesNothingAndTheOthersGoOn) {
  TempDir dir;
  const Bytes big = Pattern(5000, 2);
  EXPECT_EQ(RunWithFileSizeLimit(1000, [&] {
              TReplacingBatch batch(dir.Path().string());
              if (ErrorOf([&] { batch.Add(dir / "0001-big.wav", big.data(), big.size()); }) !=
                  "Cannot write file \"" + (dir / "0001-big.wav") + "\". File too large") {
                _exit(3);
              }
              batch.Add(dir / "0002-small.wav", big.data(), 100);
              batch.Commit();
            }),
            0);
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"0002-small.wav"});
}

TEST(ReplacingFile, NotFollowingReplacesTheLinkAndLeavesItsTargetAlone) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  chmod((dir / "sound.mul").c_str(), 0600);
  ASSERT_EQ(symlink((dir / "sound.mul").c_str(), (dir / "out.wav").c_str()), 0);
  TReplacingFile file(dir / "out.wav", {.FollowLink = false});
  const Bytes bytes = Pattern(20, 3);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(10));
  EXPECT_EQ(ReadFile(dir / "out.wav"), bytes);
  struct stat st {};
  ASSERT_EQ(lstat((dir / "out.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(st.st_mode & 07777, 0600u) << "the link's target passes nothing on";
}

// A new file that starts as a copy of the old one: copied inside the kernel
// within one file system, through memory from another one (tmpfs).
TEST(ReplacingFile, CopiesTheStartOfAnOpenFileThenTakesMoreBytes) {
  TempDir dir;
  std::vector<std::string> sources = {dir / "old.mul"};
  if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
    std::string pattern = "/dev/shm/pelorvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) sources.push_back(pattern + "/old.mul");
  }
  const Bytes old = Pattern(300000, 2), more = Pattern(10, 9);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    WriteFile(source, old);
    const TOpenFile oldFile(source);
    TReplacingFile file(dir / "sound.mul", {.DropOldPages = false});
    file.CopyFrom(oldFile, 200000);
    file.Write(more.data(), more.size());
    file.Commit();
    Bytes expected = Slice(old, 0, 200000);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(ReadFile(dir / "sound.mul"), expected);

    TReplacingFile tooMuch(dir / "sound.mul");
    EXPECT_EQ(ErrorOf([&] { tooMuch.CopyFrom(oldFile, 300001); }), "Stream read error");
  }
  if (sources.size() > 1) std::filesystem::remove_all(std::filesystem::path(sources[1]).parent_path());
}

}  // namespace
