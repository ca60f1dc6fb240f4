// Saving over an existing archive pair when the target folders or files
// cannot take the new files (writes cut by a file-size limit are in the crash
// test). After every failure both old files must be byte for byte as they
// were and no temporary file may be left beside them.
#include <gtest/gtest.h>

#include "RobustnessSupport.h"
#include "archive/ArchivePair.h"
#include "files/FileCalls.h"

namespace {

const char* FormName(TSaveForm form) { return form == TSaveForm::Plain ? "Plain" : "Reindexed"; }

void Save(TSoundArchive& archive, TSaveForm form, const std::string& indexPath, const std::string& dataPath) {
  SaveArchive(archive, form, indexPath, dataPath);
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
