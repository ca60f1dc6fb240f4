/*
 * These tests pin down the contract of TByteImage, a growable byte buffer with a signed position:
 * reads, writes, seeks, copies between images, truncation, and loading or saving whole files. Most
 * behaviour is driven by tables, where a case struct goes through a parameterised fixture and
 * carries both the input and the state expected afterwards. Tests build their own images, and
 * those that put files on disk use a TempDir of their own, so no order among tests matters. Many
 * failures are checked by comparing the full message text through ErrorOf, so rewording a message
 * means changing it here too.
 */
#include "archive/ByteImage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/TestSupport.h"

namespace {

struct ReadCase {
  const char* name;
  int32_t size;
  // 64 bits wide, unlike size and count, so that a case can lie beyond the 32-bit range: 1 << 40
  // cut to 32 bits would be 0, and the read would wrongly deliver 12 bytes.
  int64_t offset;
  int32_t count;
  int32_t expectedRead;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }


class ByteImageReadAt : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteImageReadAt, CopiesWhatIsThereAndLeavesTheRestOfTheBufferAndThePositionAlone) {
  const ReadCase& c = GetParam();
  TByteImage image;
  Fill(image, Pattern(static_cast<size_t>(c.size), 1));
  // A position that is neither 0 nor the offset of a case shows up a ReadAt that reads from the
  // position or moves it.
  image.Seek(7, TSeekOrigin::FromStart);

  // Four bytes longer than the largest count, 12, so that a read running over its count is noticed
  // as well.
  Bytes buffer(16, 0xEE);
  EXPECT_EQ(image.ReadAt(c.offset, buffer.data(), c.count), c.expectedRead);
  EXPECT_EQ(image.Position(), 7);
  for (int32_t i = 0; i < 16; ++i) {
    // For FiveLeft, size 20 and offset 15, buffer bytes 0 to 4 must be pattern bytes 15 to 19, and
    // bytes 5 to 15 must still be 0xEE. Cases that read nothing take the 0xEE branch throughout,
    // so a negative or far offset never indexes the pattern.
    uint8_t expected = i < c.expectedRead ? Pattern(static_cast<size_t>(c.size), 1)[static_cast<size_t>(c.offset + i)] : 0xEE;
    EXPECT_EQ(buffer[static_cast<size_t>(i)], expected) << "buffer byte " << i;
  }
}

// The count returned is what lies between the offset and the end, at most the count asked for. A
// negative offset is not clipped to the start: 12 bytes from -3 would reach image bytes 0 to 8,
// yet the result is 0.
INSTANTIATE_TEST_SUITE_P(Cases, ByteImageReadAt,
                         testing::Values(ReadCase{"AllThere", 20, 4, 12, 12},
                                         ReadCase{"FiveLeft", 20, 15, 12, 5},
                                         ReadCase{"AtTheEnd", 20, 20, 12, 0},
                                         ReadCase{"PastTheEnd", 20, 30, 12, 0},
                                         ReadCase{"FarPastTheEnd", 20, int64_t{1} << 40, 12, 0},
                                         ReadCase{"BeforeTheStart", 20, -3, 12, 0},
                                         ReadCase{"NegativeCount", 20, 0, -1, 0},
                                         ReadCase{"EmptyImage", 0, 0, 12, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write at a position: past the end it grows with a zero gap, before the
// start it writes nothing, inside it overwrites and grows across the end.
struct WriteCase {
  const char* name;
  Bytes before;
  int32_t position;
  Bytes written;
  int32_t expectedWritten;
  Bytes after;
  // The position moves by the bytes written, from where it was, not from the old end: 18 + 12 =
  // 30. A write that is refused leaves it, even at -5.
  int32_t positionAfter;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ByteImageWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ByteImageWrite, WritesAtThePosition) {
  const WriteCase& c = GetParam();
  TByteImage image;
  Fill(image, c.before);
  image.Seek(c.position, TSeekOrigin::FromStart);
  EXPECT_EQ(image.Write(c.written.data(), static_cast<int32_t>(c.written.size())), c.expectedWritten);
  EXPECT_EQ(BytesOf(image), c.after);
  EXPECT_EQ(image.Position(), c.positionAfter);
}

// In the first case the old data ends at 8 and the write starts at 18, so bytes 8 to 17 become ten
// zeros and the size becomes 30. In the last, a write of four bytes at 6 replaces bytes 6 and 7
// and adds 8 and 9, giving a size of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteImageWrite,
    testing::Values(WriteCase{"PastTheEndGrowsWithAZeroGap", Bytes(8, 0xAB), 18, Bytes(12, 0x5A), 12,
                              Concat({Bytes(8, 0xAB), Bytes(10, 0), Bytes(12, 0x5A)}), 30},
                    WriteCase{"BeforeTheStartWritesNothing", Bytes(8, 0xAB), -5, Bytes{1}, 0, Bytes(8, 0xAB), -5},
                    WriteCase{"OverwritesInsideAndGrowsAcrossTheEnd", Bytes(8, 0), 6, Bytes{1, 2, 3, 4}, 4,
                              Bytes{0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteImageSeek, EachOriginAcceptsAnyPosition) {
  TByteImage image;
  Fill(image, Bytes(100, 0));
  EXPECT_EQ(image.Seek(30, TSeekOrigin::FromStart), 30);
  // Counts from the 30 set by the line before, so these calls depend on their order. The result,
  // -10, is neither clamped to 0 nor refused; reads and writes deal with such a position
  // themselves.
  EXPECT_EQ(image.Seek(-40, TSeekOrigin::FromCurrent), -10);
  EXPECT_EQ(image.Seek(5, TSeekOrigin::FromEnd), 105);
  EXPECT_EQ(image.Seek(0, TSeekOrigin::FromEnd), 100);
}

// Copying from a source image at its position to the target's position, in
// steps of 61440 bytes; a step that runs short fails, keeping the whole steps.
struct CopyCase {
  const char* name;
  size_t sourceSize;        // Pattern bytes
  int32_t sourcePosition;
  Bytes target;             // the copy goes to its end
  uint64_t count;           // 0: the whole source from its first byte
  int64_t expectedCopied;   // -1: "Stream read error"
  Bytes after;              // the target
  // After a success this is the start plus the bytes copied, where count 0 starts at 0 and not at
  // sourcePosition. After a failure it shows how far the short step read: from 60 in a source of
  // 100 it ends at 100, though the target got nothing.
  int32_t sourcePositionAfter;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class ByteImageCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(ByteImageCopy, CopiesFromTheSourcePositionToTheTargetPosition) {
  const CopyCase& c = GetParam();
  TByteImage source, target;
  Fill(source, Pattern(c.sourceSize));
  source.Seek(c.sourcePosition, TSeekOrigin::FromStart);
  Fill(target, c.target);
  target.Seek(0, TSeekOrigin::FromEnd);
  // No copy can return a negative count, so -1 is free to mark the cases that must throw.
  if (c.expectedCopied < 0) {
    EXPECT_EQ(ErrorOf([&] { target.CopyBytesFrom(source, c.count); }), "Stream read error");
  } else {
    EXPECT_EQ(target.CopyBytesFrom(source, c.count), c.expectedCopied);
  }
  // Checked after a failure too: a copy that throws is not rolled back, and the whole steps before
  // the short one stay in the target.
  EXPECT_EQ(BytesOf(target), c.after);
  EXPECT_EQ(source.Position(), c.sourcePositionAfter);
}

// For the count of 150001, two steps move 122880 bytes, and the third asks for 27121 where only
// 27120 are left. The target keeps 122880 bytes, while the source has been read to 150000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteImageCopy,
    testing::Values(CopyCase{"CountZeroCopiesTheWholeSourceFromItsFirstByte", 70000, 500, {}, 0, 70000, Pattern(70000),
                             70000},
                    CopyCase{"FromThePositionToTheEndOfTheTarget", 300, 100, Bytes(10, 0xCC), 150, 150,
                             Concat({Bytes(10, 0xCC), Slice(Pattern(300), 100, 150)}), 250},
                    // Two steps of 61440 get through, the third runs short.
                    CopyCase{"ShortSourceKeepsTheWholeSteps", 150000, 0, {}, 150001, -1,
                             Slice(Pattern(150000), 0, 2 * 61440), 150000},
                    CopyCase{"ShortFirstStepWritesNothing", 100, 60, {}, 41, -1, {}, 100},
                    CopyCase{"SourceBeforeItsStartSuppliesNothing", 100, -1, {}, 10, -1, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteImage, ClearEmptiesAndResetsThePosition) {
  TByteImage image;
  Fill(image, Pattern(10));
  image.Seek(7, TSeekOrigin::FromStart);
  image.Clear();
  EXPECT_EQ(image.Size(), 0);
  EXPECT_EQ(image.Position(), 0);
}

TEST(ByteImage, ManySmallAppendsKeepEveryByte) {
  TByteImage image;
  Bytes expected;
  for (int i = 0; i < 5000; ++i) {
    // Chunk sizes run from 1 to 37 and start over, and the seed wraps at 256. No Seek comes
    // between the writes, so each one relies on the position the last one left at the end.
    Bytes chunk = Pattern(static_cast<size_t>(i % 37 + 1), static_cast<uint8_t>(i));
    image.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(BytesOf(image), expected);
}

// The bytes a Truncate cuts off come back with Regrow, in steps, until the
// image grows again: then they are gone, and Regrow refuses rather than show
// bytes written over.
TEST(ByteImage, RegrowBringsBackWhatTruncateCutUntilTheImageGrows) {
  TByteImage image;
  Fill(image, Pattern(50000));
  image.Truncate(30000);
  // A second cut must not forget the first: the bytes from 30000 to 50000 have to survive both, as
  // the two Regrow steps below prove.
  image.Truncate(100);
  EXPECT_EQ(image.Size(), 100);
  image.Regrow(30000);
  EXPECT_EQ(BytesOf(image), Pattern(30000));
  image.Regrow(50000);
  EXPECT_EQ(BytesOf(image), Pattern(50000));
  // One byte more than the image ever held. Only the fact of an error is checked here, not its
  // text.
  EXPECT_NE(ErrorOf([&] { image.Regrow(50001); }), "(no error)");

  image.Truncate(100);
  image.Seek(0, TSeekOrigin::FromEnd);
  // This byte lands at offset 100, where the first cut-off byte was. A Regrow to 50000 would now
  // show "x" in the middle of the old data, so it must fail and leave the size at 101.
  image.Write("x", 1);
  EXPECT_NE(ErrorOf([&] { image.Regrow(50000); }), "(no error)");
  EXPECT_EQ(image.Size(), 101);
}

// A file past the largest image is refused before a byte is read (a sparse
// file takes no disk), in the form of every "Cannot ..." message.
TEST(ByteImageLoad, AFileLargerThanAnImageIsRefusedByItsSize) {
  TempDir dir;
  const std::string path = dir / "huge.mul";
  WriteFile(path, {1});
  // Widened to 64 bits before 1 is added, since 2147483647 + 1 does not fit a signed 32-bit
  // integer.
  std::filesystem::resize_file(path, uint64_t{TByteImage::MaxSize} + 1);
  TByteImage image;
  Fill(image, Pattern(10));  // what it held goes too
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile(path); }),
            "Cannot load file \"" + path + "\". It is larger than 2147483647 bytes, the largest file this editor can hold");
  EXPECT_EQ(image.Size(), 0);
}

// ---- whole files ------------------------------------------------------------

// A path whose file cannot be loaded or saved, and the system's reason.
struct TFailingPath {
  const char* name;
  // A function rather than a string because the cases are built before any test has its TempDir.
  // It may also create the obstacle itself, a directory or a FIFO, so it has to run before the
  // load or save.
  std::function<std::string(const TempDir&)> makePath;
  const char* systemText;
};

void PrintTo(const TFailingPath& c, std::ostream* os) { *os << c.name; }

class LoadWholeFileFailure : public testing::TestWithParam<TFailingPath> {};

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
        TFailingPath{"Missing", [](const TempDir& d) { return d / "soundidx.mul"; }, "No such file or directory"},
        TFailingPath{"Directory",
                        [](const TempDir& d) {
                          // On Linux a directory can be opened for reading without an error, so a
                          // load cannot count on open alone to report this case.
                          mkdir((d / "sound.mul").c_str(), 0755);
                          return d / "sound.mul";
                        },
                        "Is a directory"},
        // A FIFO would block an ordinary open until a writer comes; it must not.
        TFailingPath{"Fifo",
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
  // The folder does not exist, so the absolute path cannot come from resolving it on disk; it is
  // the working directory joined with the path as given.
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
  // The sizes shrink, drop to nothing and then grow past the first, so bytes left over from a
  // longer file would show up in the next comparison.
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
  // A flock lock belongs to the open file description, not to the process, so the load's own open
  // conflicts with this one even within the same test.
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  TByteImage image;
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile(dir / "sound.mul"); }),
            "Cannot open file \"" + AbsolutePath(dir / "sound.mul") + "\". The file is locked by another program");
  // Closing the only descriptor releases the lock, so it has to come before the second load, which
  // must succeed.
  close(writer);
  image.LoadWholeFile(dir / "sound.mul");
  EXPECT_EQ(image.Size(), 10);
}

TEST(SaveWholeFile, EmptyImageReplacesAFileWithAnEmptyOne) {
  TempDir dir;
  WriteFile(dir / "out.wav", Pattern(500));
  TByteImage image;
  image.SaveWholeFile(dir / "out.wav");
  EXPECT_TRUE(ReadFile(dir / "out.wav").empty());
  // The file name list also proves that no temporary file stays behind after a successful save.
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"out.wav"});
}

TEST(SaveWholeFile, WritesEveryByteWhateverThePosition) {
  TempDir dir;
  TByteImage image;
  Fill(image, Pattern(70000));
  // A Write at this position would store nothing; saving must neither use the image's position nor
  // move it.
  image.Seek(-3, TSeekOrigin::FromStart);
  image.SaveWholeFile(dir / "out.wav");
  EXPECT_EQ(ReadFile(dir / "out.wav"), Pattern(70000));
  EXPECT_EQ(image.Position(), -3);
}

// Targets that cannot be created: the message names the path and the
// system's reason, and the folder holds what it held.
class SaveWholeFileFailure : public testing::TestWithParam<TFailingPath> {};

TEST_P(SaveWholeFileFailure, GivesCannotCreateAndLeavesTheFolderAlone) {
  TempDir dir;
  const std::string path = GetParam().makePath(dir);
  // Taken after makePath, because DirectoryAsTarget creates out.wav itself, and a list taken
  // earlier would never match.
  const std::vector<std::string> names = dir.FileNames();
  TByteImage image;
  Fill(image, Pattern(10));
  EXPECT_EQ(ErrorOf([&] { image.SaveWholeFile(path); }),
            "Cannot create file \"" + path + "\". " + GetParam().systemText);
  EXPECT_EQ(dir.FileNames(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveWholeFileFailure,
    testing::Values(TFailingPath{"FolderThatDoesNotExist", [](const TempDir& d) { return d / "missing/out.wav"; },
                                    "No such file or directory"},
                    TFailingPath{"DirectoryAsTarget",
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
  // The limit of 1000 bytes stops the save of 5000 part way. The old file, with 3000 bytes, is
  // written before the limit applies, and its different seed tells old content from new.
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
  // The mask drops the file type bits of st_mode and keeps the permissions together with the
  // set-id and sticky bits.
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
  // lstat describes the link itself, where stat would follow it to real.mul. A save that simply
  // renamed a new file over link.mul would leave a regular file here and the old 10 bytes in
  // real.mul.
  ASSERT_EQ(lstat((dir / "link.mul").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
