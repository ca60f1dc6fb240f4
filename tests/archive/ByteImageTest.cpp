#include "archive/ByteImage.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

struct ReadCase {
  const char* name;
  int32_t size;
  int64_t offset;
  int32_t count;
  int32_t expectedRead;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }


class ByteImageReadAt : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteImageReadAt, CopiesWhatIsThereAndLeavesTheRestOfTheBufferAndThePositionAlone) {
  const ReadCase& c = GetParam();
  TByteImage image;
  Fill(image, Pattern(static_cast<size_t>(c.size), 1));
  image.Seek(7, TSeekOrigin::FromStart);

  Bytes buffer(16, 0xEE);
  EXPECT_EQ(image.ReadAt(c.offset, buffer.data(), c.count), c.expectedRead);
  EXPECT_EQ(image.Position(), 7);
  for (int32_t i = 0; i < 16; ++i) {
    uint8_t expected = i < c.expectedRead ? Pattern(static_cast<size_t>(c.size), 1)[static_cast<size_t>(c.offset + i)] : 0xEE;
    EXPECT_EQ(buffer[static_cast<size_t>(i)], expected) << "buffer byte " << i;
  }
}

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

TEST(ByteImageWrite, PastTheEndGrowsWithAZeroGap) {
  TByteImage image;
  Fill(image, Bytes(8, 0xAB));
  image.Seek(10, TSeekOrigin::FromEnd);
  Bytes twelve(12, 0x5A);
  EXPECT_EQ(image.Write(twelve.data(), 12), 12);
  EXPECT_EQ(image.Size(), 8 + 22);
  EXPECT_EQ(image.Position(), 30);
  EXPECT_EQ(BytesOf(image), Concat({Bytes(8, 0xAB), Bytes(10, 0), twelve}));
}

TEST(ByteImageWrite, BeforeTheStartWritesNothing) {
  TByteImage image;
  Fill(image, Bytes(8, 0xAB));
  image.Seek(-5, TSeekOrigin::FromStart);
  uint8_t byte = 1;
  EXPECT_EQ(image.Write(&byte, 1), 0);
  EXPECT_EQ(BytesOf(image), Bytes(8, 0xAB));
  EXPECT_EQ(image.Position(), -5);
}

TEST(ByteImageWrite, OverwritesInsideAndGrowsAcrossTheEnd) {
  TByteImage image;
  Fill(image, Bytes(8, 0));
  image.Seek(6, TSeekOrigin::FromStart);
  Bytes four{1, 2, 3, 4};
  image.Write(four.data(), 4);
  EXPECT_EQ(BytesOf(image), (Bytes{0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(ByteImageSeek, EachOriginAcceptsAnyPosition) {
  TByteImage image;
  Fill(image, Bytes(100, 0));
  EXPECT_EQ(image.Seek(30, TSeekOrigin::FromStart), 30);
  EXPECT_EQ(image.Seek(-40, TSeekOrigin::FromCurrent), -10);
  EXPECT_EQ(image.Seek(5, TSeekOrigin::FromEnd), 105);
  EXPECT_EQ(image.Seek(0, TSeekOrigin::FromEnd), 100);
}

TEST(ByteImageCopy, CountZeroCopiesTheWholeSourceFromItsFirstByte) {
  TByteImage source, target;
  Fill(source, Pattern(70000));
  source.Seek(500, TSeekOrigin::FromStart);
  EXPECT_EQ(target.CopyBytesFrom(source, 0), 70000);
  EXPECT_EQ(BytesOf(target), Pattern(70000));
  EXPECT_EQ(source.Position(), 70000);
}

TEST(ByteImageCopy, CopiesFromTheSourcePositionToTheTargetPosition) {
  TByteImage source, target;
  Fill(source, Pattern(300));
  Fill(target, Bytes(10, 0xCC));
  source.Seek(100, TSeekOrigin::FromStart);
  target.Seek(0, TSeekOrigin::FromEnd);
  EXPECT_EQ(target.CopyBytesFrom(source, 150), 150);
  EXPECT_EQ(BytesOf(target), Concat({Bytes(10, 0xCC), Slice(Pattern(300), 100, 150)}));
  EXPECT_EQ(source.Position(), 250);
}

TEST(ByteImageCopy, ShortSourceKeepsTheWholeStepsAndFails) {
  // 150000 bytes from position 0, asked for one more: two steps of 61440
  // get through, the third runs short.
  TByteImage source, target;
  Fill(source, Pattern(150000));
  EXPECT_EQ(ErrorOf([&] { target.CopyBytesFrom(source, 150001); }), "Stream read error");
  EXPECT_EQ(BytesOf(target), Slice(Pattern(150000), 0, 2 * 61440));
  EXPECT_EQ(source.Position(), 150000);
}

TEST(ByteImageCopy, ShortFirstStepWritesNothing) {
  TByteImage source, target;
  Fill(source, Pattern(100));
  source.Seek(60, TSeekOrigin::FromStart);
  EXPECT_THROW(target.CopyBytesFrom(source, 41), EArchiveError);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(source.Position(), 100);
}

TEST(ByteImageCopy, SourceBeforeItsStartSuppliesNothing) {
  TByteImage source, target;
  Fill(source, Pattern(100));
  source.Seek(-1, TSeekOrigin::FromStart);
  EXPECT_THROW(target.CopyBytesFrom(source, 10), EArchiveError);
  EXPECT_EQ(target.Size(), 0);
}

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
    Bytes chunk = Pattern(static_cast<size_t>(i % 37 + 1), static_cast<uint8_t>(i));
    image.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(BytesOf(image), expected);
}

}  // namespace

// A file past the largest image is refused before a byte is read (a sparse
// file takes no disk), in the form of every "Cannot ..." message.
TEST(ByteImageLoad, AFileLargerThanAnImageIsRefusedByItsSize) {
  TempDir dir;
  const std::string path = dir / "huge.mul";
  WriteFile(path, {1});
  std::filesystem::resize_file(path, uint64_t{TByteImage::MaxSize} + 1);
  TByteImage image;
  EXPECT_EQ(ErrorOf([&] { image.LoadWholeFile(path); }),
            "Cannot load file \"" + path + "\". It is larger than 2147483647 bytes, the largest file this editor can hold");
  EXPECT_EQ(image.Size(), 0);
}
