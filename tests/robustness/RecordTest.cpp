// The commit record as input: whatever record an opening of the pair finds
// beside it (damaged, planted, another user's, moved or copied with its
// folder, on a disk it cannot write), it reads the old pair or the new one,
// or refuses naming the record, and changes nothing outside the pair.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "HostileRecords.h"
#include "archive/ArchivePair.h"

namespace {

// Opens the pair as its owner; "" or the error's message.
std::string OpenPair(const std::string& index, const std::string& data) {
  return AsPairOwner([&]() -> std::string {
    try {
      TArchivePair(index, data, TLockKind::Shared, {});
      return "";
    } catch (const EArchiveError& error) {
      return error.what();
    }
  });
}

class HostileRecordTest : public testing::TestWithParam<THostileRecord> {};

TEST_P(HostileRecordTest, AnOpeningReadsAWholePairOrRefusesNamingTheRecord) {
  if (GetParam().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  TRecordScene scene;
  ASSERT_TRUE(scene.Made);
  Plant(scene, GetParam());
  const auto before = scene.Snapshot();
  const std::string outcome = OpenPair(OpenedIndex(scene, GetParam()), scene.Data());
  switch (GetParam().Outcome) {
    case TRecordOutcome::Refused:
      EXPECT_EQ(outcome.rfind(RefusalStart(scene, GetParam().Reason), 0), 0u) << outcome;
      EXPECT_EQ(scene.Snapshot(), before) << "a refused opening changes nothing";
      break;
    case TRecordOutcome::OldPair:
      EXPECT_EQ(outcome, "");
      EXPECT_EQ(scene.Snapshot(), before) << "another user's record is left alone";
      break;
    case TRecordOutcome::NewPair:
      EXPECT_EQ(outcome, "");
      EXPECT_EQ(ReadFile(scene.Index()), NewIndex());
      EXPECT_EQ(ReadFile(scene.Data()), NewData());
      EXPECT_EQ(scene.Outside(), TRecordScene::OutsideOf(before));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, HostileRecordTest, testing::ValuesIn(HostileRecords()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A record's checksum covers every byte: one byte changed anywhere, and the
// record is refused with nothing changed. The pair's owner changes the bytes
// and opens the pair, all in one child.
TEST(SaveRecord, OneByteChangedAnywhereIsRefused) {
  TRecordScene scene;
  ASSERT_TRUE(scene.Made);
  const Bytes good = ReadFile(scene.Record());
  const auto before = scene.Snapshot();
  const std::string refused = RefusalStart(scene, "");
  const std::string failures = AsPairOwner([&] {
    std::string found;
    for (size_t i = 0; i < good.size(); ++i) {
      Bytes bad = good;
      bad[i] ^= 0x04;
      WriteFile(scene.Record(), bad);
      std::string outcome = "(opened)";
      try {
        TArchivePair(scene.Index(), scene.Data(), TLockKind::Shared, {});
      } catch (const EArchiveError& error) {
        outcome = error.what();
      }
      if (outcome.rfind(refused, 0) != 0) found += "byte " + std::to_string(i) + ": " + outcome + "\n";
      WriteFile(scene.Record(), good);
    }
    return found;
  });
  EXPECT_EQ(failures, "");
  EXPECT_EQ(scene.Snapshot(), before);
}

// A pending save whose folder was moved, copied (to this disk or another),
// or is opened through another path reads the new pair where it is opened,
// and a copy's original is left as it was.
struct TMovedFolder {
  const char* Name;
  // Moves or copies the folder; returns the folder to open.
  std::function<std::string(const TRecordScene&)> Move;
  bool OriginalStays;
};
void PrintTo(const TMovedFolder& c, std::ostream* out) { *out << c.Name; }

class MovedFolderTest : public testing::TestWithParam<TMovedFolder> {};

TEST_P(MovedFolderTest, ThePendingSaveIsCompletedWhereTheFolderIsOpened) {
  TRecordScene scene;
  ASSERT_TRUE(scene.Made);
  const auto before = scene.Snapshot();
  const std::string folder = GetParam().Move(scene);
  if (folder.empty()) GTEST_SKIP() << "no other file system at hand";
  scene.GiveTo(PairOwner);
  EXPECT_EQ(OpenPair(folder + "/soundidx.mul", folder + "/sound.mul"), "");
  EXPECT_EQ(ReadFile(folder + "/soundidx.mul"), NewIndex());
  EXPECT_EQ(ReadFile(folder + "/sound.mul"), NewData());
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
  if (GetParam().OriginalStays) {
    auto original = scene.Snapshot();
    std::erase_if(original, [](const auto& item) { return item.first.starts_with("copy"); });
    EXPECT_EQ(original, before);
  }
  if (folder.starts_with("/dev/shm/")) std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
}

std::string CopyOf(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  return to;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MovedFolderTest,
    testing::Values(
        TMovedFolder{"Moved",
                     [](const TRecordScene& s) {
                       std::filesystem::rename(s.Folder(), s.Root() / "moved");
                       return s.Root() / "moved";
                     },
                     false},
        TMovedFolder{"Copied", [](const TRecordScene& s) { return CopyOf(s.Folder(), s.Root() / "copy"); }, true},
        TMovedFolder{"CopiedToAnotherDisk",
                     [](const TRecordScene& s) -> std::string {
                       std::string shm = "/dev/shm/pelorvane-test-XXXXXX";
                       if (::access("/dev/shm", W_OK) != 0 || ::mkdtemp(shm.data()) == nullptr) return "";
                       ::chmod(shm.c_str(), 0755);
                       CopyOf(s.Folder(), shm + "/pair");
                       TRecordScene::GiveTo(shm + "/pair", PairOwner);
                       return shm + "/pair";
                     },
                     true},
        TMovedFolder{"OpenedThroughALinkToItsFolder",
                     [](const TRecordScene& s) {
                       std::filesystem::create_directory_symlink(s.Folder(), s.Root() / "link");
                       return s.Root() / "link";
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.Name); });

// On a disk the opener cannot write (a read-only mount where one can be
// made, else a folder that is not the opener's), a save that is complete
// on disk with only its record left is read as it is; one that needs its
// renames is refused, naming the record and what to do; nothing changes.
class ReadOnlyTest : public testing::TestWithParam<TDeath> {};

TEST_P(ReadOnlyTest, OnlyACompleteSaveIsReadAndNothingChanges) {
  TRecordScene scene(GetParam());
  ASSERT_TRUE(scene.Made);
  const auto before = scene.Snapshot();
  std::string folder = scene.Folder();
  const std::string outcome = AsPairOwner([&]() -> std::string {
    // A read-only view of the folder, in a mount namespace of this child's.
    const std::string view = scene.Root() / "view";
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        std::filesystem::create_directory(view) &&
        ::mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
      folder = view;
    } else {
      ::chmod(folder.c_str(), 0555);  // a folder the opener cannot write
    }
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(PairOwner) != 0 || ::setuid(PairOwner) != 0)) {
      return "(no user)";
    }
    try {
      TArchivePair pair(folder + "/soundidx.mul", folder + "/sound.mul", TLockKind::Shared, {});
      TSoundArchive archive;
      pair.Load(archive);
      return BytesOf(archive.IndexImage) == NewIndex() && BytesOf(archive.DataImage) == NewData() ? "" : "(mixed)";
    } catch (const EArchiveError& error) {
      return error.what();
    }
  });
  ::chmod(scene.Folder().c_str(), 0755);
  if (std::filesystem::exists(scene.Root() / "view")) std::filesystem::remove(scene.Root() / "view");
  if (GetParam() == TDeath::BeforeRecordRemoval) {
    EXPECT_EQ(outcome, "");
  } else {
    EXPECT_NE(outcome.find("An interrupted save of this archive cannot be completed: "), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(".soundidx.mul.commit\": open the archive once where its folder can be written"),
              std::string::npos)
        << outcome;
  }
  EXPECT_EQ(scene.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Deaths, ReadOnlyTest,
                         testing::Values(TDeath::BeforeIndex, TDeath::BeforeData, TDeath::BeforeRecordRemoval),
                         [](const auto& info) {
                           return info.param == TDeath::BeforeIndex  ? std::string("BeforeIndex")
                                  : info.param == TDeath::BeforeData ? std::string("BeforeData")
                                                                     : std::string("BeforeRecordRemoval");
                         });

}  // namespace
