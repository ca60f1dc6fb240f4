// Saving over an existing archive pair when the writing fails part way: a
// file-size limit that cuts the writes at a series of points through both
// files, and target folders that cannot take a new file. After every failure
// both old files must be byte for byte as they were and no temporary file
// may be left beside them.
#include <gtest/gtest.h>

#include "RobustnessSupport.h"
#include "archive/ArchiveSave.h"
#include "archive/FileIo.h"

namespace {

enum class TSaveForm { Plain, Reindexed };

const char* FormName(TSaveForm form) { return form == TSaveForm::Plain ? "Plain" : "Reindexed"; }
void PrintTo(TSaveForm form, std::ostream* out) { *out << FormName(form); }

void Save(TSoundArchive& archive, TSaveForm form, const std::string& indexPath, const std::string& dataPath) {
  if (form == TSaveForm::Plain) {
    SaveArchivePlain(archive, indexPath, dataPath);
  } else {
    SaveArchiveReindexed(archive, indexPath, dataPath);
  }
}

class SaveFaultBase {
 protected:
  SaveFaultBase() {
    Fill(archive_.IndexImage, ThreeSoundsIndex());
    Fill(archive_.DataImage, ThreeSoundsData());
    WriteFile(IndexPath(), oldIndex_);
    WriteFile(DataPath(), oldData_);
  }

  std::string IndexPath() const { return folder_ / "soundidx.mul"; }
  std::string DataPath() const { return folder_ / "sound.mul"; }

  // Saves in a child process whose files cannot grow past `limit` bytes; the
  // child's output is the error's message, if any.
  TChildOutcome SaveLimited(TSaveForm form, rlim_t limit) {
    return RunLimited(limit, [&](int report) {
      try {
        Save(archive_, form, IndexPath(), DataPath());
        return 0;
      } catch (const EArchiveError& error) {
        WriteAll(report, error.what());
        return 1;
      }
    });
  }

  void ExpectOldFilesKept() const {
    EXPECT_EQ(ReadFile(IndexPath()), oldIndex_);
    EXPECT_EQ(ReadFile(DataPath()), oldData_);
    EXPECT_EQ(folder_.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  }

  TempDir folder_;
  TSoundArchive archive_;
  const Bytes oldIndex_ = Pattern(1000, 11);
  const Bytes oldData_ = Pattern(2000, 12);
};

// ---- writes cut by the file-size limit --------------------------------------

struct TCut {
  rlim_t Limit;  // no file may grow beyond this many bytes
};
void PrintTo(const TCut& cut, std::ostream* out) { *out << "limit " << cut.Limit; }

class SaveCutTest : public SaveFaultBase, public ::testing::TestWithParam<std::tuple<TSaveForm, TCut>> {};

TEST_P(SaveCutTest, FailureKeepsBothOldFiles) {
  auto [form, cut] = GetParam();
  TChildOutcome outcome = SaveLimited(form, cut.Limit);
  ASSERT_EQ(outcome.ExitCode, 1) << outcome.Output;
  // The first file that outgrows the limit is the one named: the index
  // file, or the data file once the whole index fits.
  std::string cutFile = cut.Limit < IndexFileSize ? IndexPath() : DataPath();
  EXPECT_NE(outcome.Output.find("\"" + AbsolutePath(cutFile) + "\""), std::string::npos) << outcome.Output;
  EXPECT_NE(outcome.Output.find(std::strerror(EFBIG)), std::string::npos) << outcome.Output;
  ExpectOldFilesKept();
}

// From no byte at all, through the index file, to one byte short of the
// smaller of the two data files.
const TCut Cuts[] = {{0}, {1}, {12}, {4096}, {IndexFileSize - 1}, {IndexFileSize}, {IndexFileSize + 1},
                     {65536}, {ReindexedDataSize - 1}};

INSTANTIATE_TEST_SUITE_P(Cuts, SaveCutTest,
                         ::testing::Combine(::testing::Values(TSaveForm::Plain, TSaveForm::Reindexed),
                                            ::testing::ValuesIn(Cuts)),
                         [](const auto& info) {
                           return std::string(FormName(std::get<0>(info.param))) + "_Limit" +
                                  std::to_string(std::get<1>(info.param).Limit);
                         });

// The same harness with a limit that every file fits: the save goes through,
// so the failures above come from the cut and not from the harness.
class SaveWithinLimitTest : public SaveFaultBase, public ::testing::TestWithParam<TSaveForm> {};

TEST_P(SaveWithinLimitTest, LimitAtTheLargestFileLetsTheSaveThrough) {
  TSaveForm form = GetParam();
  size_t dataSize = form == TSaveForm::Plain ? PlainDataSize : ReindexedDataSize;
  TChildOutcome outcome = SaveLimited(form, dataSize);
  ASSERT_EQ(outcome.ExitCode, 0) << outcome.Output;
  EXPECT_EQ(ReadFile(IndexPath()).size(), IndexFileSize);
  EXPECT_EQ(ReadFile(DataPath()).size(), dataSize);
  EXPECT_EQ(folder_.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SaveWithinLimitTest, ::testing::Values(TSaveForm::Plain, TSaveForm::Reindexed),
                         [](const auto& info) { return std::string(FormName(info.param)); });

// ---- folders that cannot take the new file ---------------------------------

struct TFolderCase {
  const char* Name;
  // The two paths to save to, made from the scratch folder; which one fails.
  std::function<std::string(const TempDir&)> IndexTarget, DataTarget;
  bool IndexFails;
};
void PrintTo(const TFolderCase& folderCase, std::ostream* out) { *out << folderCase.Name; }

const std::string Missing = "no such folder";
const std::string TooLong(256, 'n');

const TFolderCase FolderCases[] = {
    {"IndexFolderMissing", [](const TempDir& f) { return f / Missing + "/soundidx.mul"; },
     [](const TempDir& f) { return f / "sound.mul"; }, true},
    {"DataFolderMissing", [](const TempDir& f) { return f / "soundidx.mul"; },
     [](const TempDir& f) { return f / Missing + "/sound.mul"; }, false},
    {"DataFolderIsAFile", [](const TempDir& f) { return f / "soundidx.mul"; },
     [](const TempDir& f) { return f / "sound.mul/sound.mul"; }, false},
    {"DataNameTooLong", [](const TempDir& f) { return f / "soundidx.mul"; },
     [](const TempDir& f) { return f / TooLong; }, false},
    {"IndexPathIsAFolder", [](const TempDir& f) { return f.Path().string(); },
     [](const TempDir& f) { return f / "sound.mul"; }, true},
};

class SaveFolderTest : public SaveFaultBase, public ::testing::TestWithParam<std::tuple<TSaveForm, TFolderCase>> {};

TEST_P(SaveFolderTest, FailureKeepsBothOldFiles) {
  auto [form, folderCase] = GetParam();
  std::string indexTarget = folderCase.IndexTarget(folder_), dataTarget = folderCase.DataTarget(folder_);
  std::string failing = folderCase.IndexFails ? indexTarget : dataTarget;
  try {
    Save(archive_, form, indexTarget, dataTarget);
    FAIL() << "the save went through";
  } catch (const EArchiveError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + AbsolutePath(failing) + "\". ", 0), 0u)
        << error.what();
  }
  ExpectOldFilesKept();
}

INSTANTIATE_TEST_SUITE_P(Folders, SaveFolderTest,
                         ::testing::Combine(::testing::Values(TSaveForm::Plain, TSaveForm::Reindexed),
                                            ::testing::ValuesIn(FolderCases)),
                         [](const auto& info) {
                           return std::string(FormName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
                         });

// A folder that even root cannot add a file to: both old files stay, since
// the new ones cannot be made beside them.
class SaveImmutableFolderTest : public SaveFaultBase, public ::testing::TestWithParam<TSaveForm> {};

TEST_P(SaveImmutableFolderTest, FailureKeepsBothOldFiles) {
  ImmutableMark immutable(folder_.Path().string());
  if (!immutable.Set()) GTEST_SKIP() << "this file system or container cannot mark a folder immutable";
  EXPECT_THROW(Save(archive_, GetParam(), IndexPath(), DataPath()), EArchiveError);
  ExpectOldFilesKept();
}

INSTANTIATE_TEST_SUITE_P(Forms, SaveImmutableFolderTest, ::testing::Values(TSaveForm::Plain, TSaveForm::Reindexed),
                         [](const auto& info) { return std::string(FormName(info.param)); });

// A target file that cannot be replaced (immutable, or in a sticky folder and
// owned by another user) is found out only when the new file is renamed over
// it, after both new files are written.
class SaveImmutableFileTest : public SaveFaultBase, public ::testing::TestWithParam<TSaveForm> {
 protected:
  void SaveOverImmutable(const std::string& path) {
    ImmutableMark immutable(path);
    if (!immutable.Set()) GTEST_SKIP() << "this file system or container cannot mark a file immutable";
    EXPECT_THROW(Save(archive_, GetParam(), IndexPath(), DataPath()), EArchiveError);
    ExpectOldFilesKept();
  }
};

TEST_P(SaveImmutableFileTest, IndexFileThatCannotBeReplacedKeepsBothOldFiles) { SaveOverImmutable(IndexPath()); }

// The new index file is already in place when the data file's rename fails;
// it must give way to the old one again.
TEST_P(SaveImmutableFileTest, DataFileThatCannotBeReplacedKeepsBothOldFiles) {
  SaveOverImmutable(DataPath());
}

INSTANTIATE_TEST_SUITE_P(Forms, SaveImmutableFileTest, ::testing::Values(TSaveForm::Plain, TSaveForm::Reindexed),
                         [](const auto& info) { return std::string(FormName(info.param)); });

}  // namespace
