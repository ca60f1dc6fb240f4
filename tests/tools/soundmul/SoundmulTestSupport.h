#pragma once
// What soundmul's tests share: the program run as a child, a temporary
// folder for each test, and a test with an archive pair in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FixtureArchive.h"
#include "support/SoundmulProgram.h"

std::vector<std::string> SplitLines(const std::string& text);

class TempDirTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return temp_ / name; }
  std::vector<std::string> FileNames() const { return temp_.FileNames(); }

 private:
  TempDir temp_;
};

template <typename Param>
class TempDirTestWithParam : public TempDirTest, public ::testing::WithParamInterface<Param> {};

// A test with an archive pair in its temporary folder; WriteArchive keeps the
// bytes written, so a test can tell that a failed command left them alone.
class TArchivePairTest : public TempDirTest {
 protected:
  std::string IndexPath() const { return PathOf("soundidx.mul"); }
  std::string DataPath() const { return PathOf("sound.mul"); }
  void WriteArchive(const TFixtureArchive& archive) {
    archive.Write(IndexPath(), DataPath());
    oldIndex_ = ReadFile(IndexPath());
    oldData_ = ReadFile(DataPath());
  }
  void ExpectFilesAsTheyWere() const {
    EXPECT_EQ(ReadFile(IndexPath()), oldIndex_);
    EXPECT_EQ(ReadFile(DataPath()), oldData_);
  }

  Bytes oldIndex_;
  Bytes oldData_;
};

// Slots 0 to 5 with every damage that verify reports, each slot's own and
// records that share bytes, and 10 bytes of the data that no entry uses.
TFixtureArchive DamagedArchive();
