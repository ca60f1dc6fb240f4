// Replacing both files of a pair as one transaction, and the opening that
// completes a save that died past its commit point.
#include "files/PairCommit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "archive/ArchivePair.h"
#include "files/FileCalls.h"
#include "support/DeadSave.h"
#include "support/TestSupport.h"

namespace {

// Faults put into the calls of the table.
struct TFileFaults {
  std::string FailRenameTo;  // a rename onto this path fails with EIO
  bool NoExchange = false;   // the file system cannot swap two names
  std::string FailUnlinkOf;  // removing this path fails with EROFS
  int FolderFlushError = 0;  // a folder's flush fails with this
  bool FailReads = false;    // every read fails with EIO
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

int FaultyUnlink(const char* path) {
  if (path == Faults.FailUnlinkOf) {
    errno = EROFS;
    return -1;
  }
  return SystemFileCalls.Unlink(path);
}

ssize_t FaultyPread(int fd, void* buffer, size_t n, off_t offset) {
  if (Faults.FailReads) {
    errno = EIO;
    return -1;
  }
  return SystemFileCalls.Pread(fd, buffer, n, offset);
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
    FileCalls.Unlink = FaultyUnlink;
    FileCalls.Fsync = FaultyFsync;
    FileCalls.Pread = FaultyPread;
    Faults = {};
    WriteFile(IndexPath(), OldIndex());
    WriteFile(DataPath(), OldData());
  }
  void TearDown() override { FileCalls = SystemFileCalls; }

  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  static Bytes OldIndex() { return Pattern(300, 1); }
  static Bytes OldData() { return Pattern(400, 2); }
  static Bytes NewIndex() { return Pattern(500, 3); }
  static Bytes NewData() { return Pattern(600, 4); }
  // Replaces the two files with the new bytes; the error's message, if any.
  std::string ReplaceBoth() {
    return ErrorOf([&] {
      TReplacingFile index(IndexPath()), data(DataPath());
      index.Write(NewIndex().data(), NewIndex().size());
      data.Write(NewData().data(), NewData().size());
      CommitPair(index, data, {});
    });
  }
  // The pair as an opening reads it: both files byte for byte, and nothing
  // else left in the folder.
  void ExpectPair(const Bytes& index, const Bytes& data) const {
    EXPECT_EQ(ReadFile(IndexPath()), index);
    EXPECT_EQ(ReadFile(DataPath()), data);
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }
  bool Open() const { return TArchivePair(IndexPath(), DataPath(), TLockKind::Shared, {}).CompletedInterruptedSave(); }

  TempDir dir;
};

TEST_F(CommitPairTest, PutsBothInPlaceAndLeavesNothingBeside) {
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  ExpectPair(NewIndex(), NewData());
}

// The save reads its new index back for the record's checksum: a read that
// fails there is the disk failing under the save, which stops before its
// record, removes its new files and keeps the old pair.
TEST_F(CommitPairTest, AFailedReadOfTheNewIndexStopsTheSave) {
  Faults.FailReads = true;
  EXPECT_EQ(ReplaceBoth(), "Cannot read file \"" + IndexPath() + "\". " + std::strerror(EIO));
  Faults.FailReads = false;
  ExpectPair(OldIndex(), OldData());
  EXPECT_FALSE(Open());
}

// The data file's rename fails after the index is in place: where the two
// names were swapped, the old index comes back and the record is withdrawn;
// where the file system cannot swap, the save is past its commit point and
// the next opening completes it.
TEST_F(CommitPairTest, SecondRenameFailingIsUndoneOrCompletedAtTheNextOpening) {
  Faults.FailRenameTo = DataPath();
  EXPECT_EQ(ReplaceBoth(), "Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO));
  ExpectPair(OldIndex(), OldData());

  Faults.NoExchange = true;
  EXPECT_EQ(ReplaceBoth(), "Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO) +
                               ". The save is completed when the archive is next opened.");
  Faults.FailRenameTo.clear();
  EXPECT_TRUE(Open());
  ExpectPair(NewIndex(), NewData());
}

// A first save: neither file is there yet, so there is no old index to swap
// back. When the data file's rename fails, the new index is already in place
// past the commit point: the save is rolled forward at the next opening,
// never left as half a pair.
TEST_F(CommitPairTest, AFirstSaveCutBetweenItsRenamesIsCompletedAtTheNextOpening) {
  std::filesystem::remove(IndexPath());
  std::filesystem::remove(DataPath());
  Faults.FailRenameTo = DataPath();
  const std::string message = ReplaceBoth();
  EXPECT_EQ(message.rfind("Cannot create file \"" + DataPath() + "\". " + std::strerror(EIO), 0), 0u) << message;
  Faults.FailRenameTo.clear();
  EXPECT_TRUE(Open());
  ExpectPair(NewIndex(), NewData());
}

// A file system that cannot flush a folder keeps its names without: the
// save succeeds. Any other failure of the flush fails it, before its commit
// point, and the old pair stays.
TEST_F(CommitPairTest, FolderFlushRefusedAsUnsupportedCountsAsDone) {
  Faults.FolderFlushError = EIO;
  EXPECT_EQ(ReplaceBoth(), "Cannot write file \"" + IndexPath() + "\". " + std::strerror(EIO));
  ExpectPair(OldIndex(), OldData());
  for (int error : {EINVAL, ENOTSUP}) {
    Faults.FolderFlushError = error;
    EXPECT_EQ(ReplaceBoth(), "(no error)");
  }
  ExpectPair(NewIndex(), NewData());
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

// A save made through a link to the index keeps its record beside the
// index's real file, where an opening by either path finds it.
TEST_F(CommitPairTest, TheRecordLiesBesideTheIndexsRealFile) {
  std::filesystem::create_directory(dir / "links");
  std::filesystem::create_symlink(IndexPath(), dir / "links/soundidx.mul");
  ASSERT_TRUE(MakeDeadSave(dir / "links/soundidx.mul", DataPath(), NewIndex(), NewData()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "links"), {}), 1);
  EXPECT_TRUE(Open());
  std::filesystem::remove_all(dir / "links");
  ExpectPair(NewIndex(), NewData());
}

// Whoever may read the archive may read its record: it takes the index's
// permissions whatever the saving user's umask.
TEST_F(CommitPairTest, TheRecordTakesTheIndexsPermissions) {
  ::chmod(IndexPath().c_str(), 0644);
  const mode_t oldMask = ::umask(077);
  ASSERT_TRUE(MakeDeadSave(IndexPath(), DataPath(), NewIndex(), NewData()));
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat(PlacesOf(IndexPath(), DataPath()).Record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// ---- recovery on opening --------------------------------------------------

void PrintTo(TDeath death, std::ostream* out) {
  *out << (death == TDeath::BeforeIndex  ? "BeforeIndex"
           : death == TDeath::BeforeData ? "BeforeData"
                                         : "BeforeRecordRemoval");
}

class RecoveryTest : public CommitPairTest, public testing::WithParamInterface<TDeath> {};

// Wherever past its commit point a save died, the next opening reads the
// new pair, completing the save once; where both files were in place
// already, only the record goes, and nothing was completed.
TEST_P(RecoveryTest, OpeningCompletesADeadSaveOnce) {
  ASSERT_TRUE(MakeDeadSave(IndexPath(), DataPath(), NewIndex(), NewData(), GetParam()));
  EXPECT_EQ(Open(), GetParam() != TDeath::BeforeRecordRemoval);
  ExpectPair(NewIndex(), NewData());
  EXPECT_FALSE(Open());
}

// Where the folder cannot be written (a read-only disk, a folder of another
// user's), an opening that would have to rename files fails clearly, naming
// the record and what to do, and reads no mixed pair; a save that is complete
// on disk, with only its record left, is read as it is. Once the folder can
// be written, the save is completed.
TEST_P(RecoveryTest, WhereTheFolderCannotBeWrittenOnlyAWholePairIsRead) {
  ASSERT_TRUE(MakeDeadSave(IndexPath(), DataPath(), NewIndex(), NewData(), GetParam()));
  const std::string record = PlacesOf(IndexPath(), DataPath()).Record;
  Faults.FailRenameTo = GetParam() == TDeath::BeforeIndex ? IndexPath() : DataPath();
  Faults.FailUnlinkOf = record;
  if (GetParam() == TDeath::BeforeRecordRemoval) {
    EXPECT_FALSE(Open());
    EXPECT_TRUE(std::filesystem::exists(record));
  } else {
    const std::string message = ErrorOf([&] { Open(); });
    EXPECT_EQ(message.rfind("Cannot open file \"" + IndexPath() +
                                "\". An interrupted save of this archive cannot be completed: " +
                                std::strerror(EIO) + ". Its record is \"" + record + "\"",
                            0),
              0u)
        << message;
  }
  Faults = {};
  Open();
  ExpectPair(NewIndex(), NewData());
}

INSTANTIATE_TEST_SUITE_P(Deaths, RecoveryTest,
                         testing::Values(TDeath::BeforeIndex, TDeath::BeforeData, TDeath::BeforeRecordRemoval),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// Readers never wait behind readers. Readers that find a dead save's record
// wait for the pair's exclusive lock to complete it; when another process
// completes it meanwhile and goes on reading under its shared lock, they stop
// waiting and read too, instead of waiting for that reader to finish.
TEST_F(CommitPairTest, ReadersThatMeetADeadSaveNeverWaitBehindAReader) {
  ASSERT_TRUE(MakeDeadSave(IndexPath(), DataPath(), NewIndex(), NewData()));
  const TPairPlaces places = PlacesOf(IndexPath(), DataPath());
  auto holder = TLockedPair::ForReplacing(IndexPath(), DataPath(), {});  // another process completing it
  constexpr int Readers = 3;
  std::atomic<int> waiting{0};
  std::vector<std::future<Bytes>> readers;
  for (int i = 0; i < Readers; ++i) {
    readers.push_back(std::async(std::launch::async, [&] {
      TLockWait wait{std::chrono::seconds{60}, [&](const std::string&) { ++waiting; }};
      TArchivePair pair(IndexPath(), DataPath(), TLockKind::Shared, wait);
      TByteImage index;
      pair.LoadIndex(index);
      return BytesOf(index);
    }));
  }
  while (waiting < Readers) std::this_thread::yield();
  EXPECT_TRUE(RecoverPair(places, {}, true)) << "the save is completed";
  // The holder goes on reading the new pair: its locks become shared.
  auto newPair = std::make_unique<TLockedPair>(IndexPath(), DataPath(), TLockKind::Shared, TLockWait{});
  holder.reset();
  for (auto& reader : readers) {
    ASSERT_EQ(reader.wait_for(std::chrono::seconds{60}), std::future_status::ready) << "a reader waited behind one";
    EXPECT_EQ(reader.get(), NewIndex());
  }
}

// New files that a live writer holds are left alone, and so are the files of
// users that look like ours and the new files of another pair's dead save
// (one that shares the data file); once the writer is gone, the next save
// removes what it left.
TEST_F(CommitPairTest, TheNextSaveRemovesOnlyDeadNewFilesOfItsOwn) {
  WriteFile(dir / "other.idx", Pattern(10, 1));
  ASSERT_TRUE(MakeDeadSave(dir / "other.idx", DataPath(), Pattern(20, 3), Pattern(20, 4)));
  auto live = std::make_unique<TReplacingFile>(DataPath());
  const std::vector<std::string> strangers{
      ".sound.mul.deadbeef.tmp",           // an older program's form
      ".soundidx.mul.20261216.old",        // a user's backup
      ".sound.mul.backup01.tmp",           // a user's backup
      ".sound.mul.pelorvane-save-x.tmp"};  // not quite our form
  for (const std::string& name : strangers) WriteFile(dir / name, Pattern(10));
  const std::string dead = TemporaryBeside(DataPath(), TTemporaryKind::Save);
  WriteFile(dead, Pattern(10));
  const size_t before = dir.FileNames().size();

  EXPECT_EQ(ReplaceBoth(), "(no error)");
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_EQ(dir.FileNames().size(), before - 1) << "only the dead new file goes";
  for (const std::string& name : strangers) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  live.reset();
  EXPECT_TRUE(TArchivePair(dir / "other.idx", DataPath(), TLockKind::Shared, {}).CompletedInterruptedSave());
  EXPECT_EQ(ReadFile(DataPath()), Pattern(20, 4));
}

// The swap keeps the old index under the new one's name; it is removed only
// once the renames are flushed, so that no order in which a power cut keeps
// folder changes can keep its removal and lose the swap.
std::vector<std::string> CallLog;
TEST_F(CommitPairTest, TheOldIndexGoesOnlyAfterTheRenamesAreFlushed) {
  CallLog.clear();
  FileCalls.Exchange = [](const char* first, const char* second) {
    CallLog.push_back(std::string("swap ") + first);
    return SystemFileCalls.Exchange(first, second);
  };
  FileCalls.Rename = [](const char* from, const char* to) {
    CallLog.push_back(std::string("rename ") + to);
    return SystemFileCalls.Rename(from, to);
  };
  FileCalls.Fsync = [](int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) CallLog.push_back("flush folder");
    return SystemFileCalls.Fsync(fd);
  };
  FileCalls.Unlink = [](const char* path) {
    CallLog.push_back(std::string("remove ") + path);
    return SystemFileCalls.Unlink(path);
  };
  EXPECT_EQ(ReplaceBoth(), "(no error)");
  auto at = [](const std::string& start) {
    return std::find_if(CallLog.begin(), CallLog.end(), [&](const std::string& call) { return call.starts_with(start); });
  };
  const auto swap = at("swap ");
  ASSERT_NE(swap, CallLog.end());
  const std::string oldIndex = "remove " + swap->substr(5);
  const auto dataRename = at("rename " + DataPath());
  const auto removal = at(oldIndex);
  ASSERT_LT(swap, dataRename);
  ASSERT_LT(dataRename, removal);
  EXPECT_NE(std::find(dataRename, removal, "flush folder"), removal) << "no folder flush between the renames and "
                                                                      "the removal of the old index";
  ExpectPair(NewIndex(), NewData());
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
    ExpectPair(OldIndex(), OldData());
  }
}

}  // namespace
