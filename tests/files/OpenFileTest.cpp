// One file of the archive opened for reading: read at offsets, locked, and,
// where asked, never through a link.
#include "files/OpenFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

TEST(OpenFile, ReadAtReadsWhereAskedAndStopsAtTheEnd) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(100));
  const TOpenFile file(dir / "sound.mul");
  Bytes bytes(30, 0xEE);
  EXPECT_EQ(file.ReadAt(50, bytes.data(), 20), 20u);
  EXPECT_EQ(Slice(bytes, 0, 20), Slice(Pattern(100), 50, 20));
  EXPECT_EQ(file.ReadAt(90, bytes.data(), 30), 10u);
  EXPECT_EQ(Slice(bytes, 0, 10), Slice(Pattern(100), 90, 10));
  EXPECT_EQ(file.ReadAt(500, bytes.data(), 30), 0u);
}


TEST(OpenFile, NotFollowingALinkRefusesIt) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  std::filesystem::create_symlink("sound.mul", dir / "link.mul");
  EXPECT_EQ(TOpenFile(dir / "link.mul").Size(), 10);
  EXPECT_EQ(ErrorOf([&] { TOpenFile(dir / "link.mul", false); }),
            "Cannot open file \"" + (dir / "link.mul") + "\". Too many levels of symbolic links");
}

// A wait for a lock ends at once, without the lock, when what it waited for
// is no longer wanted.
TEST(OpenFile, AWaitThatIsNoLongerWantedEndsWithoutTheLock) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(10));
  const int holder = ::open((dir / "sound.mul").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  TOpenFile file(dir / "sound.mul");
  int asked = 0;
  TLockWait wait{std::chrono::minutes{10}, {}, [](std::chrono::milliseconds) {}, [&] { return ++asked < 3; }};
  EXPECT_EQ(file.TakeLock(TLockKind::Shared, wait), TOpenFile::WaitNotWanted);
  EXPECT_EQ(asked, 3);
  ::close(holder);
  EXPECT_EQ(file.TakeLock(TLockKind::Shared, {}), "");
}

}  // namespace
