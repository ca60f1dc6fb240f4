// Loading and saving whole files: messages, odd files, and never a damaged file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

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

TEST(LoadWholeFile, OneImageLoadingFileAfterFileHoldsEachExactly) {
  TempDir dir;
  TByteImage image;
  for (const Bytes& bytes : {Pattern(100000, 1), Pattern(10, 2), Bytes{}, Pattern(300000, 3)}) {
    WriteFile(dir / "next.wav", bytes);
    image.Seek(5, TSeekOrigin::FromStart);
    image.LoadWholeFile(dir / "next.wav");
    EXPECT_EQ(BytesOf(image), bytes);
    EXPECT_EQ(image.Position(), 0);
  }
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

// Targets that cannot be created: the message names the path and the
// system's reason, and the folder holds what it held.
struct SaveFailureCase {
  const char* name;
  std::function<std::string(const TempDir&)> makePath;
  const char* systemText;
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

class SaveWholeFileFailure : public testing::TestWithParam<SaveFailureCase> {};

TEST_P(SaveWholeFileFailure, GivesCannotCreateAndLeavesTheFolderAlone) {
  TempDir dir;
  const std::string path = GetParam().makePath(dir);
  const std::vector<std::string> names = dir.FileNames();
  TByteImage image;
  Fill(image, Pattern(10));
  EXPECT_EQ(ErrorOf([&] { image.SaveWholeFile(path); }),
            "Cannot create file \"" + path + "\". " + GetParam().systemText);
  EXPECT_EQ(dir.FileNames(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveWholeFileFailure,
    testing::Values(SaveFailureCase{"FolderThatDoesNotExist", [](const TempDir& d) { return d / "missing/out.wav"; },
                                    "No such file or directory"},
                    SaveFailureCase{"DirectoryAsTarget",
                                    [](const TempDir& d) {
                                      mkdir((d / "out.wav").c_str(), 0755);
                                      return d / "out.wav";
                                    },
                                    "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(SaveWholeFile, CommitAfterAFailedWriteFailsAndLeavesTheOldFile) {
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

// ---- replacing a pair ------------------------------------------------------

// Faults put into the link and rename calls of the replacing files.
struct TFileFaults {
  bool RefuseLink = false;
  std::string FailRenameTo;     // a rename onto this path fails
  bool FailRestore = false;     // a rename of a kept old file fails
};
TFileFaults Faults;

int FaultyLink(const char* from, const char* to) {
  if (Faults.RefuseLink) {
    errno = EMLINK;
    return -1;
  }
  return ::link(from, to);
}

int FaultyRename(const char* from, const char* to) {
  std::string source = from;
  if (to == Faults.FailRenameTo || (Faults.FailRestore && source.ends_with(".old"))) {
    errno = EIO;
    return -1;
  }
  return ::rename(from, to);
}

class CommitBothTest : public testing::Test {
 protected:
  void SetUp() override {
    FileCalls = {FaultyLink, FaultyRename};
    Faults = {};
    WriteFile(First(), Pattern(300, 1));
    WriteFile(Second(), Pattern(400, 2));
  }
  void TearDown() override { FileCalls = {::link, ::rename}; }

  std::string First() const { return dir / "sound.mul"; }
  std::string Second() const { return dir / "soundidx.mul"; }
  // Replaces the two files with new bytes; the error's message, if any.
  std::string ReplaceBoth() {
    return ErrorOf([&] {
      TReplacingFile first(First()), second(Second());
      first.Write(Pattern(500, 3).data(), 500);
      second.Write(Pattern(600, 4).data(), 600);
      CommitBoth(first, second);
    });
  }

  TempDir dir;
};

// ---- locking the pair ------------------------------------------------------

class LockedPair : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(IndexPath(), Pattern(100, 1));
    WriteFile(DataPath(), Pattern(300, 2));
  }
  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  static Bytes ReadWhole(const TFileForLoading& file) {
    Bytes bytes(static_cast<size_t>(file.Size()));
    file.ReadAt(0, bytes.data(), bytes.size());
    return bytes;
  }

  TempDir dir;
};

// A reader that waits while a save renames a new pair into place ends up
// with the new pair, both files of it, not the old files it first opened.
TEST_F(LockedPair, AReaderThatWaitedThroughASaveHoldsTheNewPair) {
  auto writer = std::make_unique<TLockedPair>(IndexPath(), DataPath(), TLockKind::Exclusive, TLockWait{});
  std::promise<void> waiting;
  Bytes index, data;
  std::thread reader([&] {
    TLockedPair pair(IndexPath(), DataPath(), TLockKind::Shared,
                     {std::chrono::seconds{60}, [&](const std::string&) { waiting.set_value(); }});
    index = ReadWhole(pair.Index());
    data = ReadWhole(pair.Data());
  });
  waiting.get_future().wait();
  TReplacingFile newIndex(IndexPath()), newData(DataPath());
  newIndex.Write(Pattern(120, 3).data(), 120);
  newData.Write(Pattern(320, 4).data(), 320);
  CommitBoth(newIndex, newData);
  writer.reset();
  reader.join();
  EXPECT_EQ(index, Pattern(120, 3));
  EXPECT_EQ(data, Pattern(320, 4));
}

TEST_F(LockedPair, AWaitThatRunsOutNamesTheLockedFileAndSaysOnceThatItWaits) {
  TLockedPair reader(IndexPath(), DataPath(), TLockKind::Shared, {});
  TLockedPair another(IndexPath(), DataPath(), TLockKind::Shared, {});  // readers share
  std::vector<std::string> told;
  const std::string expected =
      "Cannot open file \"" + AbsolutePath(IndexPath()) + "\". The file is locked by another program";
  EXPECT_EQ(ErrorOf([&] {
              TLockedPair(IndexPath(), DataPath(), TLockKind::Exclusive,
                          {std::chrono::milliseconds{30}, [&](const std::string& path) { told.push_back(path); }});
            }),
            expected);
  EXPECT_EQ(told, std::vector<std::string>{IndexPath()});
  EXPECT_EQ(ErrorOf([&] { TLockedPair(IndexPath(), DataPath(), TLockKind::Exclusive, {}); }), expected);
}

// A caller that passes the time between tries itself (a window handling its
// events) waits on its own thread; the pauses are short, and the wait ends
// as soon as the lock is let go.
TEST_F(LockedPair, AWaitPassesItsPausesToTheCaller) {
  auto writer = std::make_unique<TLockedPair>(IndexPath(), DataPath(), TLockKind::Exclusive, TLockWait{});
  std::vector<std::chrono::milliseconds> pauses;
  TLockWait wait{std::chrono::seconds{60}, {}, [&](std::chrono::milliseconds pause) {
                   pauses.push_back(pause);
                   if (pauses.size() == 8) writer.reset();
                 }};
  TLockedPair reader(IndexPath(), DataPath(), TLockKind::Shared, wait);
  EXPECT_EQ(ReadWhole(reader.Data()), Pattern(300, 2));
  ASSERT_EQ(pauses.size(), size_t{8});
  for (auto pause : pauses) EXPECT_TRUE(pause.count() >= 1 && pause.count() <= 50) << pause.count();
}

// A save that may not lock a file to replace it cannot create it.
TEST_F(LockedPair, ALockRefusedForReplacingSaysCannotCreate) {
  TLockedPair reader(IndexPath(), DataPath(), TLockKind::Shared, {});
  EXPECT_EQ(ErrorOf([&] { TLockedPair::ForReplacing(IndexPath(), DataPath(), {}); }),
            "Cannot create file \"" + AbsolutePath(IndexPath()) + "\". The file is locked by another program");
}

// Two paths of one file (the same name, or a link) share one lock: an
// exclusive lock on it does not wait for itself.
TEST_F(LockedPair, PathsOfOneFileShareOneLock) {
  std::filesystem::create_symlink("sound.mul", dir / "link.mul");
  for (const std::string& second : {DataPath(), dir / "link.mul"}) {
    TLockedPair pair(DataPath(), second, TLockKind::Exclusive, {});
    EXPECT_EQ(&pair.Index(), &pair.Data());
    EXPECT_EQ(ReadWhole(pair.Data()), Pattern(300, 2));
    EXPECT_THROW(TLockedPair(DataPath(), DataPath(), TLockKind::Shared, {}), EArchiveError);
  }
}

TEST_F(CommitBothTest, WithoutHardLinksTheNewPairIsSavedAndNoCopyIsLeft) {
  Faults.RefuseLink = true;
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  EXPECT_EQ(ReadFile(First()), Pattern(500, 3));
  EXPECT_EQ(ReadFile(Second()), Pattern(600, 4));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

// The second rename fails after the first went through: the first file gets
// its old bytes back from the hard link or, where links are refused, the copy.
TEST_F(CommitBothTest, SecondRenameFailingLeavesBothOldFiles) {
  for (bool refuseLink : {false, true}) {
    SCOPED_TRACE(refuseLink ? "link refused" : "link made");
    Faults.RefuseLink = refuseLink;
    Faults.FailRenameTo = Second();
    EXPECT_EQ(ReplaceBoth(), "Cannot create file \"" + Second() + "\". " + std::strerror(EIO));
    EXPECT_EQ(ReadFile(First()), Pattern(300, 1));
    EXPECT_EQ(ReadFile(Second()), Pattern(400, 2));
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }
}

// A first save: neither file is there yet. When the second rename fails,
// the first new file is removed again, there being no old file to put back.
TEST_F(CommitBothTest, SecondRenameFailingInAnEmptyFolderLeavesItEmpty) {
  std::filesystem::remove(First());
  std::filesystem::remove(Second());
  Faults.FailRenameTo = Second();
  EXPECT_EQ(ReplaceBoth(), "Cannot create file \"" + Second() + "\". " + std::strerror(EIO));
  EXPECT_TRUE(dir.FileNames().empty());
}

TEST_F(CommitBothTest, FailedRestoreNamesWhereTheOldFileIsKept) {
  Faults = {true, Second(), true};
  const std::string message = ReplaceBoth();
  const std::string kept = "The old file is kept as \"";
  const size_t at = message.find(kept);
  ASSERT_NE(at, std::string::npos) << message;
  EXPECT_EQ(message.rfind("Cannot create file \"" + Second() + "\". ", 0), 0u) << message;
  EXPECT_NE(message.find("Cannot restore file \"" + First() + "\". "), std::string::npos) << message;
  const size_t from = at + kept.size();
  const std::string keptPath = message.substr(from, message.find('"', from) - from);
  EXPECT_EQ(std::filesystem::path(keptPath).parent_path(), dir.Path());
  EXPECT_EQ(ReadFile(keptPath), Pattern(300, 1));
  EXPECT_EQ(ReadFile(Second()), Pattern(400, 2));
}

// Temporary and kept names have a bounded length, so a name near the file
// system's limit (255 bytes) can be replaced.
TEST_F(CommitBothTest, NamesOf250CharactersAreReplaced) {
  const std::string first = dir / std::string(250, 'd'), second = dir / std::string(250, 'i');
  WriteFile(first, Pattern(10, 5));
  WriteFile(second, Pattern(10, 6));
  TReplacingFile firstFile(first), secondFile(second);
  firstFile.Write(Pattern(20, 7).data(), 20);
  secondFile.Write(Pattern(30, 8).data(), 30);
  CommitBoth(firstFile, secondFile);
  EXPECT_EQ(ReadFile(first), Pattern(20, 7));
  EXPECT_EQ(ReadFile(second), Pattern(30, 8));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{std::string(250, 'd'), std::string(250, 'i'), "sound.mul",
                                                       "soundidx.mul"}));
}

// The batch options: a missing target written in place, a link replaced
// rather than written through.
TEST(ReplacingFile, CreatesAMissingTargetInPlaceAndRemovesItWhenNotCommitted) {
  TempDir dir;
  const TReplacingFile::TOptions inPlace{.FlushToDisk = false, .FollowLink = false, .CreateMissingInPlace = true};
  const Bytes bytes = Pattern(300, 4);
  {
    TReplacingFile file(dir / "new.wav", inPlace);
    file.Write(bytes.data(), bytes.size());
    EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"new.wav"}) << "written in place, with no temporary file";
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
    const TFileForLoading oldFile(source);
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

TEST(FileForLoading, ReadAtReadsWhereAskedAndStopsAtTheEnd) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(100));
  const TFileForLoading file(dir / "sound.mul");
  Bytes bytes(30, 0xEE);
  EXPECT_EQ(file.ReadAt(50, bytes.data(), 20), 20u);
  EXPECT_EQ(Slice(bytes, 0, 20), Slice(Pattern(100), 50, 20));
  EXPECT_EQ(file.ReadAt(90, bytes.data(), 30), 10u);
  EXPECT_EQ(Slice(bytes, 0, 10), Slice(Pattern(100), 90, 10));
  EXPECT_EQ(file.ReadAt(500, bytes.data(), 30), 0u);
}

}  // namespace
