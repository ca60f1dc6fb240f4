// Loading and saving whole files: messages, odd files, and never a damaged file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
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

// Faults put into the calls of the table.
struct TFileFaults {
  std::string FailRenameTo;   // a rename onto this path fails with EIO
  bool NoExchange = false;    // the file system cannot swap two names
  int FolderFlushError = 0;   // a folder's flush fails with this
};
TFileFaults Faults;

int FaultyRename(const char* from, const char* to) {
  if (to == Faults.FailRenameTo) {
    errno = EIO;
    return -1;
  }
  return SystemFileCalls.Rename(from, to);
}

int FaultyExchange(const char* first, const char* second) {
  if (Faults.NoExchange) {
    errno = EINVAL;
    return -1;
  }
  return SystemFileCalls.Exchange(first, second);
}

int FaultyFsync(int fd) {
  struct stat st {};
  if (Faults.FolderFlushError != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = Faults.FolderFlushError;
    return -1;
  }
  return SystemFileCalls.Fsync(fd);
}

class CommitPairTest : public testing::Test {
 protected:
  void SetUp() override {
    FileCalls.Rename = FaultyRename;
    FileCalls.Exchange = FaultyExchange;
    FileCalls.Fsync = FaultyFsync;
    Faults = {};
    WriteFile(IndexPath(), Pattern(300, 1));
    WriteFile(DataPath(), Pattern(400, 2));
  }
  void TearDown() override { FileCalls = SystemFileCalls; }

  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  // Replaces the two files with new bytes; the error's message, if any.
  std::string ReplaceBoth() {
    return ErrorOf([&] {
      TReplacingFile index(IndexPath()), data(DataPath());
      index.Write(Pattern(500, 3).data(), 500);
      data.Write(Pattern(600, 4).data(), 600);
      CommitPair(index, data, {});
    });
  }
  void ExpectPair(const Bytes& index, const Bytes& data) const {
    EXPECT_EQ(ReadFile(IndexPath()), index);
    EXPECT_EQ(ReadFile(DataPath()), data);
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }

  TempDir dir;
};

TEST_F(CommitPairTest, PutsBothInPlaceAndLeavesNothingBeside) {
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// The data file's rename fails after the index is in place: where the two
// names were swapped, the old index comes back; where the file system cannot
// swap, the save is past its commit point and the next opening completes it.
TEST_F(CommitPairTest, SecondRenameFailingIsUndoneOrCompletedAtTheNextOpening) {
  Faults.FailRenameTo = DataPath();
  EXPECT_EQ(ReplaceBoth(), "Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO));
  ExpectPair(Pattern(300, 1), Pattern(400, 2));

  Faults.NoExchange = true;
  const std::string message = ReplaceBoth();
  EXPECT_EQ(message, "Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO) +
                         ". The save is completed when the archive is next opened.");
  Faults.FailRenameTo.clear();
  TLockedPair pair(IndexPath(), DataPath(), TLockKind::Shared, {});
  EXPECT_TRUE(pair.CompletedInterruptedSave());
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// A first save: neither file is there yet, so there is no old index to swap
// back. When the data file's rename fails, the new index is already in place
// past the commit point: the save is rolled forward at the next opening, never
// left as half a pair.
TEST_F(CommitPairTest, SecondRenameFailingInAnEmptyFolderIsCompletedAtTheNextOpening) {
  std::filesystem::remove(IndexPath());
  std::filesystem::remove(DataPath());
  Faults.FailRenameTo = DataPath();
  const std::string message = ReplaceBoth();
  EXPECT_EQ(message.rfind("Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO), 0), 0u) << message;
  Faults.FailRenameTo.clear();
  TLockedPair pair(IndexPath(), DataPath(), TLockKind::Shared, {});
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// A file system that cannot flush a folder keeps its names without: the
// save succeeds. Any other failure of the flush fails it.
TEST_F(CommitPairTest, FolderFlushRefusedAsUnsupportedCountsAsDone) {
  for (int error : {EINVAL, ENOTSUP}) {
    Faults.FolderFlushError = error;
    EXPECT_EQ(ReplaceBoth(), "(no error)");
  }
  Faults.FolderFlushError = EIO;
  EXPECT_EQ(ReplaceBoth(), "Cannot write file \"" + IndexPath() + "\". " + std::strerror(EIO));
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// Temporary names and the record's have a bounded length, so a name near the
// file system's limit (255 bytes) can be replaced.
TEST_F(CommitPairTest, NamesOf250CharactersAreReplaced) {
  const std::string index = dir / std::string(250, 'i'), data = dir / std::string(250, 'd');
  WriteFile(index, Pattern(10, 5));
  WriteFile(data, Pattern(10, 6));
  TReplacingFile indexFile(index), dataFile(data);
  indexFile.Write(Pattern(20, 7).data(), 20);
  dataFile.Write(Pattern(30, 8).data(), 30);
  CommitPair(indexFile, dataFile, {});
  EXPECT_EQ(ReadFile(index), Pattern(20, 7));
  EXPECT_EQ(ReadFile(data), Pattern(30, 8));
  EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{std::string(250, 'd'), std::string(250, 'i'), "sound.mul",
                                                       "soundidx.mul"}));
}

// ---- recovery on opening --------------------------------------------------

// A save that died past its commit point: its record and new files beside
// the old pair, as a kill after the record's flush leaves them.
class RecoveryTest : public CommitPairTest {
 protected:
  // Runs the save in a child that dies at the first rename.
  void DieAtTheFirstRename() {
    pid_t child = fork();
    if (child == 0) {
      FileCalls.Exchange = [](const char*, const char*) -> int { _exit(9); };
      ReplaceBoth();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    ASSERT_EQ(dir.FileNames().size(), 5u);  // the old pair, two new files, the record
  }
};

TEST_F(RecoveryTest, OpeningCompletesACommittedSaveOnce) {
  DieAtTheFirstRename();
  TLockedPair pair(IndexPath(), DataPath(), TLockKind::Shared, {});
  EXPECT_TRUE(pair.CompletedInterruptedSave());
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
  EXPECT_FALSE(TLockedPair(IndexPath(), DataPath(), TLockKind::Shared, {}).CompletedInterruptedSave());
}

// A record cut short never reached its commit point: the old pair stands,
// the record goes, and the next save removes the dead new files.
TEST_F(RecoveryTest, ARecordCutShortLeavesTheOldPair) {
  DieAtTheFirstRename();
  const std::string record = CommitRecordPath(IndexPath());
  Bytes bytes = ReadFile(record);
  WriteFile(record, Slice(bytes, 0, bytes.size() - 3));
  EXPECT_FALSE(TLockedPair(IndexPath(), DataPath(), TLockKind::Shared, {}).CompletedInterruptedSave());
  EXPECT_EQ(ReadFile(IndexPath()), Pattern(300, 1));
  EXPECT_EQ(ReadFile(DataPath()), Pattern(400, 2));
  EXPECT_EQ(dir.FileNames().size(), 4u);  // the old pair and the dead new files
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// Where the renames cannot be made (a folder this process cannot write), the
// opening fails clearly and reads no mixed pair.
TEST_F(RecoveryTest, ASaveThatCannotBeCompletedFailsTheOpeningClearly) {
  DieAtTheFirstRename();
  Faults.FailRenameTo = IndexPath();
  EXPECT_EQ(ErrorOf([&] { TLockedPair(IndexPath(), DataPath(), TLockKind::Shared, {}); }),
            "Cannot open file \"" + AbsolutePath(IndexPath()) +
                "\". An interrupted save of this archive cannot be completed: " + std::strerror(EIO));
  Faults.FailRenameTo.clear();
  EXPECT_TRUE(TLockedPair(IndexPath(), DataPath(), TLockKind::Shared, {}).CompletedInterruptedSave());
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// New files that a live writer holds are left alone; once it is gone, the
// next save removes them.
TEST_F(CommitPairTest, TheNextSaveRemovesDeadNewFilesAndKeepsLiveOnes) {
  auto live = std::make_unique<TReplacingFile>(DataPath());
  WriteFile(dir / ".sound.mul.deadbeef.tmp", Pattern(10));
  WriteFile(dir / ".soundidx.mul.abcd1234.old", Pattern(10));
  WriteFile(dir / ".sound.mul.notours.tmp", Pattern(10));  // not a name of ours
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  EXPECT_EQ(dir.FileNames().size(), 4u);  // the pair, the live new file, and the stranger
  live.reset();
  std::filesystem::remove(dir / ".sound.mul.notours.tmp");
  ExpectPair(Pattern(500, 3), Pattern(600, 4));
}

// A save ended by SIGINT or SIGTERM before its commit point removes its new
// files on the way out.
TEST_F(CommitPairTest, ASignalDuringTheSaveRemovesItsNewFiles) {
  for (int signal : {SIGINT, SIGTERM}) {
    pid_t child = fork();
    if (child == 0) {
      static int stopSignal;
      stopSignal = signal;
      FileCalls.Fsync = [](int) -> int {
        raise(stopSignal);
        return 0;
      };
      ReplaceBoth();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    ExpectPair(Pattern(300, 1), Pattern(400, 2));
  }
}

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
  CommitPair(newIndex, newData, {writer.get(), {}});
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

// ---- a batch --------------------------------------------------------------

// export-all's files: all put in place at once, the dead batch's new files
// removed by the next batch, a live batch's kept; a link in the folder is
// replaced rather than written through.
TEST(ReplacingBatch, PutsEveryFileInPlaceAndRemovesWhatADeadBatchLeft) {
  TempDir dir;
  WriteFile(dir / "0001-a.wav", Pattern(50, 1));
  WriteFile(dir / "sound.mul", Pattern(10));
  ASSERT_EQ(symlink((dir / "sound.mul").c_str(), (dir / "0003-c.wav").c_str()), 0);
  {
    TReplacingBatch live(dir.Path().string());  // another batch, still running
    WriteFile(dir / ".0002-b.wav.deadbeef.tmp", Pattern(10));
    TReplacingBatch blocked(dir.Path().string());
    EXPECT_EQ(dir.FileNames().size(), 4u) << "a live batch's folder is not cleaned";
  }
  TReplacingBatch batch(dir.Path().string());
  EXPECT_EQ(dir.FileNames().size(), 3u);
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
