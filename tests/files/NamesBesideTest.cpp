// The names of the files kept beside another file, and the clean-up that
// removes only those that are provably a dead writer's own.
#include "files/NamesBeside.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/TestSupport.h"

namespace {

TEST(NamesBeside, EachTargetHasNamesOfItsOwnOfBoundedLength) {
  const std::string longA = std::string(100, 'a') + "1", longB = std::string(100, 'a') + "2";
  // The 250-character target leaves only 5 of the 255 bytes a file name may have, too few for the
  // dot, the kind and the ending, so the generated name cannot contain it whole.
  for (const std::string& target : {std::string("sound.mul"), std::string(250, 'x'), longA}) {
    for (TTemporaryKind kind : {TTemporaryKind::Save, TTemporaryKind::Export}) {
      const std::string name = std::filesystem::path(TemporaryBeside("dir/" + target, kind)).filename();
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(IsTemporaryName(name, target, kind)) << name;
      // An empty target asks about the kind alone, whichever file the name was made for.
      EXPECT_TRUE(IsTemporaryName(name, "", kind)) << name;
      EXPECT_FALSE(IsTemporaryName(name, target + "x", kind)) << name;
      EXPECT_FALSE(IsTemporaryName(name, target, kind == TTemporaryKind::Save ? TTemporaryKind::Export
                                                                                : TTemporaryKind::Save));
    }
    EXPECT_LE(std::filesystem::path(NameBeside(target, "commit")).filename().string().size(), 255u);
  }
  // Long names that share their start are still told apart.
  const std::string name = std::filesystem::path(TemporaryBeside(longA, TTemporaryKind::Save)).filename();
  EXPECT_FALSE(IsTemporaryName(name, longB, TTemporaryKind::Save));
  EXPECT_EQ(NameBeside("dir/soundidx.mul", "commit"), "dir/.soundidx.mul.commit");
  // The two targets differ only in their 101st character, so cutting them to a common length would
  // give both the same name.
  EXPECT_NE(NameBeside(longA, "commit"), NameBeside(longB, "commit"));
}

// A file in a folder that the clean-up for "sound.mul" meets, and whether it
// may go.
struct TFoundFile {
  // Also chooses the path: a name that starts with a dot is used as the file's name, while for
  // others the test generates a temporary name.
  const char* Name;
  std::function<void(const TempDir&, const std::string& path)> Make;
  bool Removed;
};
void PrintTo(const TFoundFile& f, std::ostream* out) { *out << f.Name; }

class RemoveDeadTemporariesTest : public testing::TestWithParam<TFoundFile> {};

void Plain(const TempDir&, const std::string& path) { WriteFile(path, Pattern(10)); }

int LockedDescriptor = -1;  // a live writer's lock, held until the case ends

// Each case puts one file beside sound.mul, runs the clean-up for saves and checks whether that
// file is gone. The target itself must keep its bytes in every case.
TEST_P(RemoveDeadTemporariesTest, RemovesOnlyADeadWritersOwnFile) {
  TempDir dir;
  WriteFile(dir / "sound.mul", Pattern(5));
  const std::string ours = TemporaryBeside(dir / "sound.mul", TTemporaryKind::Save);
  const std::string path = std::string(GetParam().Name).starts_with(".") ? dir / GetParam().Name : ours;
  GetParam().Make(dir, path);
  RemoveDeadTemporaries(dir.Path().string(), "sound.mul", TTemporaryKind::Save);
  // symlink_status looks at the link itself, so a link counts as present whatever became of the
  // file it points to.
  EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(path)), GetParam().Removed);
  EXPECT_EQ(ReadFile(dir / "sound.mul"), Pattern(5));
  // Only sound.mul is left after a removal, and the kept file makes two. The link case has three,
  // as the file the link points to must survive too.
  EXPECT_EQ(dir.FileNames().size(), GetParam().Removed ? 1u : std::string(GetParam().Name) == "LinkInOurForm" ? 3u : 2u);
  // Closing the descriptor releases the lock; the reset to -1 keeps the next case from closing
  // that number again.
  if (LockedDescriptor >= 0) ::close(LockedDescriptor);
  LockedDescriptor = -1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveDeadTemporariesTest,
    testing::Values(
        TFoundFile{"DeadNewFile", Plain, true},
        TFoundFile{".sound.mul.deadbeef.tmp", Plain, false},
        TFoundFile{".sound.mul.20261216.old", Plain, false},
        TFoundFile{".sound.mul.backup01.tmp", Plain, false},
        TFoundFile{".bashrc.20261216.old", Plain, false},
        TFoundFile{"LiveNewFile",
                   [](const TempDir&, const std::string& path) {
                     WriteFile(path, Pattern(10));
                     // An flock lock belongs to this one opening of the file, so it conflicts with
                     // any other opening, even one made by the same process.
                     LockedDescriptor = ::open(path.c_str(), O_RDONLY);
                     ::flock(LockedDescriptor, LOCK_EX);
                   },
                   false},
        TFoundFile{"LinkInOurForm",
                   [](const TempDir& d, const std::string& path) {
                     WriteFile(d / "elsewhere", Pattern(10));
                     std::filesystem::create_symlink(d / "elsewhere", path);
                   },
                   false},
        TFoundFile{"AnotherUsersFile",
                   [](const TempDir&, const std::string& path) {
                     WriteFile(path, Pattern(10));
                     // Only root may give a file away. For other users it stays their own and is
                     // an ordinary dead file, which is why this case then expects it to be
                     // removed.
                     if (::geteuid() == 0) {
                       EXPECT_EQ(::chown(path.c_str(), 12345, 12345), 0);
                     }
                   },
                   ::geteuid() != 0}),
    [](const auto& info) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores in these names, so
      // ".bashrc.20261216.old" becomes "_bashrc_20261216_old".
      for (char c : std::string(info.param.Name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A new file that a save record in the folder still names is kept.
TEST(RemoveDeadTemporaries, KeepsWhatARecordStillNeeds) {
  TempDir dir;
  const std::string pending = TemporaryBeside(dir / "sound.mul", TTemporaryKind::Save);
  // Made for the same target and kind as the pending file, so only the list of names to keep can
  // tell the two apart. This relies on each call giving a new name.
  const std::string dead = TemporaryBeside(dir / "sound.mul", TTemporaryKind::Save);
  const std::string exported = TemporaryBeside(dir / "sound.mul", TTemporaryKind::Export);
  for (const std::string& file : {pending, dead, exported}) WriteFile(file, Pattern(10));
  // The names to keep are bare file names without their folder, hence filename().
  RemoveDeadTemporaries(dir.Path().string(), "sound.mul", TTemporaryKind::Save,
                        {std::filesystem::path(pending).filename()});
  EXPECT_TRUE(std::filesystem::exists(pending));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(exported)) << "a save's clean-up leaves export-all's files";
}

}  // namespace
