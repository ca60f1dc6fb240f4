// The files of an archive as a program last read or wrote them: which file
// an output would write over, whatever its spelling, and which of them
// another program has changed since.
#include "files/KnownFiles.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "files/ArchiveError.h"
#include "support/TestSupport.h"

namespace {

class KnownFilesTest : public testing::Test {
 protected:
  KnownFilesTest() {
    WriteFile(Index(), Pattern(12, 1));
    WriteFile(Data(), Pattern(40, 2));
    known.Remember(Index(), Data());
  }
  std::string Index() const { return dir / "soundidx.mul"; }
  std::string Data() const { return dir / "sound.mul"; }
  // "index", "data", or "" for no known file.
  std::string KnownAt(const std::string& path) const {
    const TKnownFiles::TKnownFile* file = known.FileAt(path);
    return file == nullptr ? "" : file->IsIndex ? "index" : "data";
  }

  TempDir dir;
  TKnownFiles known;
};

// An output names a known file by any spelling: relative, through a link, a
// hard link; a new file beside them or a file of another archive is none.
TEST_F(KnownFilesTest, AnOutputNamesAKnownFileByAnySpelling) {
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(Index(), dir / "link.idx");
  std::filesystem::create_hard_link(Data(), dir / "hard.mul");
  WriteFile(dir / "other.mul", Pattern(40, 2));
  EXPECT_EQ(KnownAt(dir / "sub/../soundidx.mul"), "index");
  EXPECT_EQ(KnownAt(dir / "link.idx"), "index");
  EXPECT_EQ(KnownAt(dir / "hard.mul"), "data");
  EXPECT_EQ(KnownAt(dir / "other.mul"), "");
  EXPECT_EQ(KnownAt(dir / "new.wav"), "");
}

// A save to the same path twice leaves the data file there.
TEST_F(KnownFilesTest, ThePathTwiceHoldsTheDataFile) {
  known.Clear();
  known.Remember(Data(), Data());
  EXPECT_EQ(KnownAt(Data()), "data");
  EXPECT_EQ(KnownAt(Index()), "");
}

struct TDiskChange {
  const char* Name;
  std::function<void(const std::string& path)> Change;
};
void PrintTo(const TDiskChange& change, std::ostream* out) { *out << change.Name; }

class ChangedOnDiskTest : public KnownFilesTest, public testing::WithParamInterface<TDiskChange> {};

// Another program's change to a known file shows on a save over it, and on
// no save to other files; once the pair is remembered again, it no longer
// shows.
TEST_P(ChangedOnDiskTest, ShowsOnASaveOverTheFileUntilRememberedAgain) {
  EXPECT_EQ(known.ChangedOnDisk(Index(), Data()), std::vector<std::string>{});
  GetParam().Change(Data());
  EXPECT_EQ(known.ChangedOnDisk(Index(), Data()), std::vector<std::string>{AbsolutePath(Data())});
  EXPECT_EQ(known.ChangedOnDisk(Index(), dir / "sub"), std::vector<std::string>{});
  known.Remember(Index(), Data());
  EXPECT_EQ(known.ChangedOnDisk(Index(), Data()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedOnDiskTest,
    testing::Values(
        // A save of another program's: another file renamed into place, the same bytes.
        TDiskChange{"ReplacedByAnotherFile",
                    [](const std::string& path) {
                      WriteFile(path + ".new", ReadFile(path));
                      std::filesystem::rename(path + ".new", path);
                    }},
        TDiskChange{"WrittenInPlace",
                    [](const std::string& path) {
                      Bytes bytes = ReadFile(path);
                      bytes.push_back(7);
                      WriteFile(path, bytes);
                    }},
        TDiskChange{"Removed", [](const std::string& path) { std::filesystem::remove(path); }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
