// The lock protocol of the pair: index first, then data, both paths checked
// once both are held; a save's own lock, at once or file by file.
#include "files/PairLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "files/PairCommit.h"
#include "support/TestSupport.h"

namespace {

class LockedPair : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(IndexPath(), Pattern(100, 1));
    WriteFile(DataPath(), Pattern(300, 2));
  }
  std::string IndexPath() const { return dir / "soundidx.mul"; }
  std::string DataPath() const { return dir / "sound.mul"; }
  static Bytes ReadWhole(const TOpenFile& file) {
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

// A save that locks the pair it replaces file by file: each lock is refused
// on its own step, a missing file is no failure, and the same file twice is
// locked once.
TEST_F(LockedPair, ASaveLocksFileByFile) {
  {
    TLockedPair reader(IndexPath(), IndexPath(), TLockKind::Shared, {});
    TLockedPair save;
    EXPECT_EQ(ErrorOf([&] { save.LockIndexForReplacing(IndexPath(), {}); }),
              "Cannot create file \"" + IndexPath() + "\". The file is locked by another program");
    save.LockIndexForReplacing(dir / "new.idx", {});
    save.LockDataForReplacing(DataPath(), {});
  }
  {
    TLockedPair reader(DataPath(), DataPath(), TLockKind::Shared, {});
    TLockedPair save;
    save.LockIndexForReplacing(IndexPath(), {});
    EXPECT_EQ(ErrorOf([&] { save.LockDataForReplacing(DataPath(), {}); }),
              "Cannot create file \"" + DataPath() + "\". The file is locked by another program");
  }
  TLockedPair save;
  save.LockIndexForReplacing(DataPath(), {});
  save.LockDataForReplacing(DataPath(), {});
  EXPECT_TRUE(save.Names(DataPath(), DataPath()));
  EXPECT_THROW(TLockedPair(DataPath(), DataPath(), TLockKind::Shared, {}), EArchiveError);
}

}  // namespace
