// Loading and saving whole files: messages, odd files, and never a damaged file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "archive/ByteImage.h"
#include "archive/FileIo.h"
#include "support/TestSupport.h"

namespace {

struct LoadFailureCase {
  const char* name;
  std::function<std::string(const TempDir&)> makePath;
  const char* systemText;
};

void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.name; }


class LoadWholeFileFailure : public testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadWholeFileFailure, NamesTheAbsolutePathAndLeavesTheImageEmpty) {
  TempDir dir;
  std::string path = GetParam().makePath(dir);
  TByteImage image;
  Fill(image, Pattern(100));
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile(path); }), "Cannot open file \"" + AbsolutePath(path) + "\". " + GetParam().systemText);
  EXPECT_EQ(image.Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadWholeFileFailure,
    testing::Values(
        LoadFailureCase{"Missing", [](const TempDir& d) { return d / "soundidx.mul"; }, "No such file or directory"},
        LoadFailureCase{"Directory",
                        [](const TempDir& d) {
                          mkdir((d / "sound.mul").c_str(), 0755);
                          return d / "sound.mul";
                        },
                        "Is a directory"},
        // A FIFO would block an ordinary open until a writer comes; it must not.
        LoadFailureCase{"Fifo",
                        [](const TempDir& d) {
                          mkfifo((d / "fifo").c_str(), 0644);
                          return d / "fifo";
                        },
                        "Not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadWholeFile, RelativePathIsShownAbsolute) {
  TByteImage image;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile("no-such-folder-here/soundidx.mul"); }),
            "Cannot open file \"" + std::string(cwd) + "/no-such-folder-here/soundidx.mul\". No such file or directory");
}

TEST(LoadWholeFile, ReadsEveryByteWithThePositionAtTheStart) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(100000));
  TByteImage image;
  image.LoadWholeFile(dir / "sound.mul");
  EXPECT_EQ(BytesOf(image), Pattern(100000));
  EXPECT_EQ(image.Position(), 0);
}

TEST(LoadWholeFile, FileHeldByAnExclusiveLockIsRefused) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  int writer = open((dir / "sound.mul").c_str(), O_RDWR);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  TByteImage image;
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile(dir / "sound.mul"); }),
            "Cannot open file \"" + AbsolutePath(dir / "sound.mul") + "\". The file is locked by another program");
  close(writer);
  image.LoadWholeFile(dir / "sound.mul");
  EXPECT_EQ(image.Size(), 10);
}

TEST(LoadWholeFile, FileLargerThanTheFormatLimitIsRefusedClearly) {
  TempDir dir;
  std::string path = dir / "sound.mul";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);  // sparse: takes no disk space
  close(fd);
  TByteImage image;
  Fill(image, Pattern(10));
  std::string message = ErrorOf([&] { image.LoadWholeFile(path); });
  EXPECT_NE(message.find(AbsolutePath(path)), std::string::npos) << message;
  EXPECT_NE(message.find("2147483647"), std::string::npos) << message;
  EXPECT_EQ(image.Size(), 0);
}

TEST(SaveWholeFile, EmptyImageReplacesAFileWithAnEmptyOne) {
  TempDir dir;
  WriteFile(dir / "out.wav", Pattern(500));
  TByteImage image;
  image.SaveWholeFile(dir / "out.wav");
  EXPECT_TRUE(ReadFile(dir / "out.wav").empty());
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"out.wav"});
}

TEST(SaveWholeFile, WritesEveryByteWhateverThePosition) {
  TempDir dir;
  TByteImage image;
  Fill(image, Pattern(70000));
  image.Seek(-3, TSeekOrigin::FromStart);
  image.SaveWholeFile(dir / "out.wav");
  EXPECT_EQ(ReadFile(dir / "out.wav"), Pattern(70000));
  EXPECT_EQ(image.Position(), -3);
}

TEST(SaveWholeFile, FolderThatDoesNotExistGivesCannotCreate) {
  TempDir dir;
  std::string path = dir / "missing/out.wav";
  TByteImage image;
  Fill(image, Pattern(10));
  EXPECT_EQ(ErrorOf([&] { image.SaveWholeFile(path); }), "Cannot create file \"" + path + "\". No such file or directory");
}

TEST(SaveWholeFile, DirectoryAsTargetGivesCannotCreateAndIsLeftAlone) {
  TempDir dir;
  mkdir((dir / "out.wav").c_str(), 0755);
  TByteImage image;
  Fill(image, Pattern(10));
  EXPECT_EQ(ErrorOf([&] { image.SaveWholeFile(dir / "out.wav"); }), "Cannot create file \"" + (dir / "out.wav") + "\". Is a directory");
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"out.wav"});
}

TEST(SaveWholeFile, WriteThatFailsPartWayLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(3000, 7));
  TByteImage image;
  Fill(image, Pattern(5000));
  EXPECT_EQ(RunWithFileSizeLimit(1000, [&] { image.SaveWholeFile(dir / "sound.mul"); }), 1);
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(3000, 7));
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"sound.mul"});
}

TEST(SaveWholeFile, ReplacementKeepsTheOldPermissions) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  chmod((dir / "sound.mul").c_str(), 0640);
  TByteImage image;
  Fill(image, Pattern(20));
  image.SaveWholeFile(dir / "sound.mul");
  struct stat st {};
  ASSERT_EQ(stat((dir / "sound.mul").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SaveWholeFile, ThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
  TempDir dir;
  WriteFile(dir / "real.mul", Pattern(10));
  ASSERT_EQ(symlink((dir / "real.mul").c_str(), (dir / "link.mul").c_str()), 0);
  TByteImage image;
  Fill(image, Pattern(20, 3));
  image.SaveWholeFile(dir / "link.mul");
  EXPECT_EQ(ReadFile(dir / "real.mul"), Pattern(20, 3));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "link.mul").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The batch options: a missing target written in place, a link replaced
// rather than written through.
TEST(ReplacingFile, CreatesAMissingTargetInPlaceAndRemovesItWhenNotCommitted) {
  TempDir dir;
  const TReplacingFile::TOptions inPlace{.FlushToDisk = false, .FollowLink = false, .CreateMissingInPlace = true};
  const Bytes bytes = Pattern(300, 4);
  {
    TReplacingFile file(dir / "new.wav", inPlace);
    EXPECT_EQ(file.TemporaryPath(), dir / "new.wav");
    file.Write(bytes.data(), bytes.size());
  }
  EXPECT_TRUE(dir.FileNames().empty()) << "a file never committed is removed";
  EXPECT_EQ(RunWithFileSizeLimit(100, [&] {
              TReplacingFile file(dir / "new.wav", inPlace);
              file.Write(bytes.data(), bytes.size());
              file.Commit();
            }),
            1);
  EXPECT_TRUE(dir.FileNames().empty()) << "a file that could not be written whole is removed";
  TReplacingFile file(dir / "new.wav", inPlace);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
  EXPECT_EQ(ReadFile(dir / "new.wav"), bytes);
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"new.wav"});
}

TEST(ReplacingFile, NotFollowingReplacesTheLinkAndLeavesItsTargetAlone) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  chmod((dir / "sound.mul").c_str(), 0600);
  for (bool inPlace : {false, true}) {
    ASSERT_EQ(symlink((dir / "sound.mul").c_str(), (dir / "out.wav").c_str()), 0);
    TReplacingFile file(dir / "out.wav", {.FollowLink = false, .CreateMissingInPlace = inPlace});
    const Bytes bytes = Pattern(20, 3);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
    EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(10));
    EXPECT_EQ(ReadFile(dir / "out.wav"), bytes);
    struct stat st {};
    ASSERT_EQ(lstat((dir / "out.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(st.st_mode & 07777, 0600u) << "the link's target passes nothing on";
    std::filesystem::remove(dir / "out.wav");
  }
}

TEST(FileForLoading, ReadAtReadsWhereAskedAndStopsAtTheEnd) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(100));
  const TFileForLoading file(dir / "sound.mul");
  Bytes bytes(30, 0xEE);
  EXPECT_EQ(file.ReadAt(bytes.data(), 20, 50), 20u);
  EXPECT_EQ(Slice(bytes, 0, 20), Slice(Pattern(100), 50, 20));
  EXPECT_EQ(file.ReadAt(bytes.data(), 30, 90), 10u);
  EXPECT_EQ(Slice(bytes, 0, 10), Slice(Pattern(100), 90, 10));
  EXPECT_EQ(file.ReadAt(bytes.data(), 30, 500), 0u);
}

}  // namespace
