#pragma once
// The table of commit records found beside a pair that the core, soundmul
// and the window are all put through: a save of the pair died past its
// commit point, and then its record or its new files were changed, planted,
// moved or given to another user. An opening must read the old pair or the
// new one, or refuse, naming the record; and no file outside the pair may
// change.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/CommitRecord.h"
#include "support/ChildProcess.h"
#include "support/DeadSave.h"
#include "support/TestSupport.h"

// A step of building a scene that must not fail; a failure ends the test,
// under either test framework.
inline void Require(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("cannot " + what);
}

// Users of the scene when the tests run as root: the pair's owner, who opens
// it, and another user. Otherwise both are the one user the tests run as.
inline const uid_t PairOwner = ::geteuid() == 0 ? 12346 : ::geteuid();
inline const uid_t AnotherUser = 12345;

// The old pair (slot 0 named "old") and the one the dead save wrote ("new").
inline Bytes OldIndex() { return IndexBytes({{0, {0, 45, 0}}}); }
inline Bytes OldData() { return Concat({NameField("old"), Pattern(5, 1)}); }
inline Bytes NewIndex() { return IndexBytes({{0, {0, 47, 0}}}); }
inline Bytes NewData() { return Concat({NameField("new"), Pattern(7, 2)}); }

// A folder "pair" holding the pair and the save that died there before its
// first rename, and a folder "victim" of files that the pair's owner may
// change too, and that nothing may touch.
class TRecordScene {
 public:
  explicit TRecordScene(TDeath death = TDeath::BeforeIndex) {
    std::filesystem::create_directory(root_ / "pair");
    std::filesystem::create_directory(root_ / "victim");
    WriteFile(Index(), OldIndex());
    WriteFile(Data(), OldData());
    WriteFile(Victim("data.mul"), Pattern(30, 7));
    WriteFile(Victim(".bashrc"), Pattern(20, 8));
    Made = MakeDeadSave(Index(), Data(), NewIndex(), NewData(), death);
    ::chmod(root_.Path().c_str(), 0755);
    GiveTo(PairOwner);
  }

  std::string Folder() const { return root_ / "pair"; }
  std::string Index() const { return root_ / "pair/soundidx.mul"; }
  std::string Data() const { return root_ / "pair/sound.mul"; }
  std::string Record() const { return PlacesOf(Index(), Data()).Record; }
  std::string Victim(const std::string& name) const { return root_ / ("victim/" + name); }
  const TempDir& Root() const { return root_; }
  // The new file of the record beside its target.
  std::string NewFile(bool index) const {
    const TCommitRecord record = ReadRecord();
    return Folder() + "/" + (index ? record.Index.NewFile : record.Data.NewFile);
  }

  TCommitRecord ReadRecord() const {
    std::string why;
    const Bytes bytes = ReadFile(Record());
    return *ParseRecord(std::string(bytes.begin(), bytes.end()), why);
  }
  // A record of the right form and checksum, so that only what it says can
  // be refused.
  void WriteRecord(const TCommitRecord& record) const {
    const std::string bytes = RecordBytes(record);
    WriteFile(Record(), Bytes(bytes.begin(), bytes.end()));
  }

  // Every name under the root with its bytes (a link with its target).
  std::map<std::string, std::string> Snapshot() const { return SnapshotTree(root_.Path()); }
  // The names of a snapshot that are outside the pair's folder.
  static std::map<std::string, std::string> OutsideOf(std::map<std::string, std::string> names) {
    std::erase_if(names, [](const auto& item) { return item.first.starts_with("pair"); });
    return names;
  }
  std::map<std::string, std::string> Outside() const { return OutsideOf(Snapshot()); }

  // Makes every file of the scene the user's, as files a user wrote are,
  // but those given to another user.
  void GiveTo(uid_t user) const { GiveTo(root_.Path(), user); }
  static void GiveTo(const std::filesystem::path& folder, uid_t user) {
    if (::geteuid() != 0) return;
    Require(::lchown(folder.c_str(), user, user) == 0, "give " + folder.string() + " away");
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
      struct stat st {};
      if (::lstat(item.path().c_str(), &st) == 0 && st.st_uid == AnotherUser) continue;
      Require(::lchown(item.path().c_str(), user, user) == 0, "give " + item.path().string() + " away");
    }
  }

  bool Made = false;

 private:
  TempDir root_;
};

// What an opening of the pair must come to.
enum class TRecordOutcome { Refused, OldPair, NewPair };

struct THostileRecord {
  const char* Name;
  std::function<void(TRecordScene&)> Plant;
  TRecordOutcome Outcome;
  const char* Reason = "";  // the refusal's reason, the start of it
  bool NeedsRoot = false;   // another user's files can be made by root only
  // The index path the pair is opened by, from the scene's root; empty: the
  // index itself.
  const char* OpenedThrough = "";
};

// The index path by which an opening of the scene's pair names the index.
inline std::string OpenedIndex(const TRecordScene& scene, const THostileRecord& hostile) {
  return *hostile.OpenedThrough ? scene.Root() / hostile.OpenedThrough : scene.Index();
}
inline void PrintTo(const THostileRecord& c, std::ostream* out) { *out << c.Name; }

// Puts the hostile record in the scene, every file the pair owner's but
// those given to another user.
inline void Plant(TRecordScene& scene, const THostileRecord& hostile) {
  hostile.Plant(scene);
  scene.GiveTo(PairOwner);
}

// The start of the message of an opening refused because of the record.
inline std::string RefusalStart(const TRecordScene& scene, const std::string& reason) {
  return "Cannot open file \"" + scene.Index() + "\". The save record \"" + scene.Record() +
         "\" beside it cannot be used: " + reason;
}

inline std::vector<THostileRecord> HostileRecords() {
  using S = TRecordScene;
  return {
      {"AsTheSaveLeftIt", [](S&) {}, TRecordOutcome::NewPair},
      {"IndexTargetInAnotherFolder",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Index.Target = "../victim/.bashrc";
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it names files outside its folder"},
      {"DataTargetInAnotherFolder",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Data.Target = "../victim/data.mul";
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it is the record of another pair"},
      {"DataTargetNotTheDataFileOpened",
       [](S& s) {
         WriteFile(s.Folder() + "/other.mul", Pattern(10, 9));
         TCommitRecord r = s.ReadRecord();
         r.Data.Target = "other.mul";
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it is the record of another pair"},
      {"AbsoluteTarget",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Data.Target = s.Victim("data.mul");
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it names files outside its folder"},
      {"NewFileOutsideThePair",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Data.NewFile = "../victim/data.mul";
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it names files outside its folder"},
      {"NewFileIsThePairsOwnFile",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Index.NewFile = "sound.mul";
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it names \"sound.mul\", which is no new file of a save"},
      {"NewFileOfAnotherTarget",
       [](S& s) {
         TCommitRecord r = s.ReadRecord();
         r.Data.NewFile = std::filesystem::path(TemporaryBeside(s.Victim(".bashrc"), TTemporaryKind::Save)).filename();
         s.WriteRecord(r);
       },
       TRecordOutcome::Refused, "it names \""},
      {"SizesPastTheEnd",
       [](S& s) {
         std::string bytes = RecordBytes(s.ReadRecord());
         const size_t at = bytes.find(" 12 ");
         bytes.replace(at, 4, " 4000 ");
         WriteFile(s.Record(), Bytes(bytes.begin(), bytes.end()));
       },
       TRecordOutcome::Refused, "it is damaged"},
      {"OfAnOlderVersion",
       [](S& s) {
         WriteFile(s.Record(), Concat({Bytes{'p', 'e', 'l', 'o', 'r', 'v', 'a', 'n', 'e', ' ', 'p', 'a', 'i', 'r', ' ',
                                             'c', 'o', 'm', 'm', 'i', 't', ' ', '1', '\n'},
                                       Pattern(40, 3)}));
       },
       TRecordOutcome::Refused, "it is no save record of this program's version"},
      {"RecordIsALink",
       [](S& s) {
         std::filesystem::rename(s.Record(), s.Victim("record"));
         std::filesystem::create_symlink(s.Victim("record"), s.Record());
       },
       TRecordOutcome::Refused, "it is no regular file"},
      {"NewFileIsALink",
       [](S& s) {
         const std::string newData = s.NewFile(false);
         std::filesystem::remove(newData);
         std::filesystem::create_symlink(s.Victim("data.mul"), newData);
       },
       TRecordOutcome::Refused, "neither its new file"},
      {"NewFileChanged", [](S& s) { WriteFile(s.NewFile(false), Pattern(60, 4)); }, TRecordOutcome::Refused,
       "neither its new file"},
      {"NewIndexMissing", [](S& s) { std::filesystem::remove(s.NewFile(true)); }, TRecordOutcome::Refused,
       "neither its new file"},
      {"BothNewFilesMissing",
       [](S& s) {
         std::filesystem::remove(s.NewFile(true));
         std::filesystem::remove(s.NewFile(false));
       },
       TRecordOutcome::Refused, "neither its new file"},
      {"RecordBesideALinkToTheIndex",
       [](S& s) {
         // The pair opened through a link in another folder, where a record
         // that names a file of that folder as the index's new file waits:
         // the record that counts is the one beside the index's real file.
         std::filesystem::create_directory(s.Root() / "links");
         std::filesystem::create_symlink(s.Index(), s.Root() / "links/soundidx.mul");
         TCommitRecord r = s.ReadRecord();
         r.Data.Target = "../pair/sound.mul";
         const std::string bytes = RecordBytes(r);
         WriteFile(s.Root() / "links/.soundidx.mul.commit", Bytes(bytes.begin(), bytes.end()));
         WriteFile(s.Root() / ("links/" + r.Index.NewFile), Pattern(49152, 5));
       },
       TRecordOutcome::NewPair, "", false, "links/soundidx.mul"},
      {"UnreadableRecord", [](S& s) { ::chmod(s.Record().c_str(), 0); }, TRecordOutcome::Refused,
       "it cannot be read: Permission denied"},
      {"AnotherUsersRecord",
       [](S& s) {
         // A record of another user's that names the owner's own files and a
         // file of the other user's as its new index.
         Require(::lchown(s.Record().c_str(), AnotherUser, AnotherUser) == 0 &&
                     ::lchown(s.NewFile(true).c_str(), AnotherUser, AnotherUser) == 0,
                 "give the record away");
       },
       TRecordOutcome::OldPair, "", true},
      {"NewFilesOfAnotherUser",
       [](S& s) {
         Require(::lchown(s.NewFile(true).c_str(), AnotherUser, AnotherUser) == 0, "give the new index away");
       },
       TRecordOutcome::Refused, "neither its new file", true},
  };
}

// Runs `open` in a child as the pair's owner (its groups dropped), which
// writes what it comes to on the descriptor it is given: "" or an error.
inline std::string AsPairOwner(const std::function<std::string()>& open) {
  return RunLimited(RLIM_INFINITY, [&](int report) {
           if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(PairOwner) != 0 ||
                                    ::setuid(PairOwner) != 0)) {
             return 3;
           }
           WriteAll(report, open());
           return 0;
         }).Output;
}
