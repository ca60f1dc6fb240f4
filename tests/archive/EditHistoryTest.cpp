#include <gtest/gtest.h>

#include "archive/EditHistory.h"
#include "support/TestSupport.h"
#include "wave/WaveImage.h"

namespace {

using TEdit = std::function<void(TSoundArchive&)>;

// A small archive: slot 5 holds a record of 140 bytes at 1000 in a data
// image of 2000 bytes, slot 6 is deleted, slot 7 empty (0, 0, 0), and slot
// 8's record at 1980 runs past the end, so a rename of it grows the data by
// 20 bytes; the index holds 10 entries only, so an edit of slot 20 grows it.
class EditHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    Fill(archive.IndexImage, IndexBytes({{5, {1000, 140, 0}}, {7, {0, 0, 0}}, {8, {1980, 140, 0}}}, 10));
    Fill(archive.DataImage, Pattern(2000));
    loadedIndex = BytesOf(archive.IndexImage);
    loadedData = BytesOf(archive.DataImage);
  }

  // Makes the edits as one action.
  void Act(const std::string& what, const std::vector<std::pair<int, TEdit>>& edits) {
    TEditHistory::TAction action(history, archive, what);
    for (const auto& [id, edit] : edits) action.Edit(id, [&, id = id] { edit(archive); });
  }

  void ExpectImages(const Bytes& index, const Bytes& data) {
    EXPECT_EQ(BytesOf(archive.IndexImage), index);
    EXPECT_EQ(BytesOf(archive.DataImage), data);
  }

  TSoundArchive archive;
  TEditHistory history;
  Bytes loadedIndex, loadedData;
};

TEdit RenameOf(int id, std::u16string name) {
  return [id, name](TSoundArchive& a) { a.RenameSound(id, name); };
}
TEdit DeleteOf(int id) {
  return [id](TSoundArchive& a) { a.DeleteSound(id); };
}
// An import of `samples` sample bytes, as the window's and soundmul's make it.
TEdit ImportOf(int id, size_t samples, uint8_t seed = 1) {
  return [id, samples, seed](TSoundArchive& a) {
    TByteImage wave;
    Fill(wave, WaveFile(Pattern(samples, seed)));
    a.AppendSound(id, u"imported.wav", wave, static_cast<uint32_t>(samples), WaveHeaderSize);
  };
}

// Each kind of edit, undone: both images byte for byte as before it; redone:
// byte for byte as the edit left them, whatever it grew.
struct TEditCase {
  const char* Label;
  int Id;
  TEdit Edit;
};

void PrintTo(const TEditCase& c, std::ostream* out) { *out << c.Label; }

class EditHistoryEdits : public EditHistoryTest, public testing::WithParamInterface<TEditCase> {};

TEST_P(EditHistoryEdits, UndoPutsBackAndRedoMakesAgainByteForByte) {
  const TEditCase& c = GetParam();
  Act("Edit", {{c.Id, c.Edit}});
  const Bytes editedIndex = BytesOf(archive.IndexImage), editedData = BytesOf(archive.DataImage);
  ASSERT_TRUE(editedIndex != loadedIndex || editedData != loadedData) << "the edit changes the archive";

  const auto undone = history.Undo(archive);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->What, "Edit");
  EXPECT_EQ(undone->Ids, std::vector<int>{c.Id});
  ExpectImages(loadedIndex, loadedData);
  EXPECT_FALSE(history.CanUndo());

  const auto redone = history.Redo(archive);
  ASSERT_TRUE(redone);
  EXPECT_EQ(redone->Ids, std::vector<int>{c.Id});
  ExpectImages(editedIndex, editedData);
  EXPECT_FALSE(history.CanRedo());

  history.Undo(archive);  // and back once more
  ExpectImages(loadedIndex, loadedData);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EditHistoryEdits,
    testing::Values(TEditCase{"RenameInPlace", 5, RenameOf(5, u"bell")},
                    // A record whose name field runs past the end of the data grows it.
                    TEditCase{"RenamePastTheEndOfTheData", 8, RenameOf(8, std::u16string(40, u'n'))},
                    TEditCase{"DeleteOfASound", 5, DeleteOf(5)},
                    TEditCase{"DeleteOfAnEmptySlot", 7, DeleteOf(7)},
                    // An entry past the end of a short index grows it.
                    TEditCase{"DeletePastTheEndOfTheIndex", 20, DeleteOf(20)},
                    TEditCase{"ImportOverASound", 5, ImportOf(5, 300)},
                    TEditCase{"ImportIntoADeletedSlot", 6, ImportOf(6, 300)},
                    TEditCase{"ImportOfNoSamples", 7, ImportOf(7, 0)},
                    TEditCase{"ImportPastTheEndOfTheIndex", 30, ImportOf(30, 64)}),
    [](const auto& info) { return std::string(info.param.Label); });

// Every edit undone, in any mix (a rename of an imported record, two imports
// into one slot, a delete of the import), leaves the archive as loaded; all
// redone, as edited.
TEST_F(EditHistoryTest, EveryEditUndoneLeavesTheArchiveAsLoadedAndRedoneAsEdited) {
  Act("Change", {{8, RenameOf(8, u"far_name_written_past_the_end_of_data!!")}});
  Act("Import", {{5, ImportOf(5, 500)}});
  Act("Change", {{5, RenameOf(5, u"renamed")}});
  Act("Import", {{5, ImportOf(5, 200, 7)}});
  Act("Delete", {{7, DeleteOf(7)}});
  Act("Delete", {{5, DeleteOf(5)}});
  const Bytes editedIndex = BytesOf(archive.IndexImage), editedData = BytesOf(archive.DataImage);
  ASSERT_EQ(editedData.size(), 2000u + 540 + 240 + 20);

  std::vector<std::string> undone;
  while (auto info = history.Undo(archive)) undone.push_back(info->What);
  EXPECT_EQ(undone, (std::vector<std::string>{"Delete", "Delete", "Import", "Change", "Import", "Change"}));
  ExpectImages(loadedIndex, loadedData);

  while (history.Redo(archive)) {
  }
  ExpectImages(editedIndex, editedData);
}

TEST_F(EditHistoryTest, AnActionOfSeveralEditsIsUndoneAndRedoneAsOne) {
  Act("Drop", {{20, ImportOf(20, 100, 1)}, {21, ImportOf(21, 100, 2)}, {22, ImportOf(22, 100, 3)}});
  const Bytes editedIndex = BytesOf(archive.IndexImage), editedData = BytesOf(archive.DataImage);
  const auto undone = history.Undo(archive);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->Ids, (std::vector<int>{20, 21, 22}));
  ExpectImages(loadedIndex, loadedData);
  EXPECT_FALSE(history.CanUndo());
  history.Redo(archive);
  ExpectImages(editedIndex, editedData);
}

// An edit that changes nothing (a delete of a deleted slot, a rename of an
// empty one, a rename to the name it holds) is no step, and an action of
// such edits none: what could be redone stays.
TEST_F(EditHistoryTest, AnEditThatChangesNothingIsNotRecorded) {
  Act("Change", {{8, RenameOf(8, u"same")}});
  Act("Change", {{5, RenameOf(5, u"bell")}});
  history.Undo(archive);
  const Bytes index = BytesOf(archive.IndexImage), data = BytesOf(archive.DataImage);
  Act("Nothing", {{6, DeleteOf(6)}, {7, RenameOf(7, u"x")}, {8, RenameOf(8, u"same")}});
  ExpectImages(index, data);
  ASSERT_TRUE(history.CanRedo());
  EXPECT_EQ(history.Redo(archive)->Ids, std::vector<int>{5});
  history.Undo(archive);
  EXPECT_EQ(history.Undo(archive)->Ids, std::vector<int>{8});
  EXPECT_FALSE(history.CanUndo());
}

// A new edit after an undo drops what could be redone; the history goes on
// from there.
TEST_F(EditHistoryTest, ANewEditAfterAnUndoDropsTheRedo) {
  Act("Import", {{5, ImportOf(5, 400)}});
  Act("Delete", {{5, DeleteOf(5)}});
  history.Undo(archive);
  history.Undo(archive);
  Act("Change", {{5, RenameOf(5, u"new")}});
  EXPECT_FALSE(history.CanRedo());
  EXPECT_FALSE(history.Redo(archive));
  const Bytes renamedData = BytesOf(archive.DataImage);
  EXPECT_EQ(renamedData.size(), 2000u);
  EXPECT_EQ(history.Undo(archive)->What, "Change");
  ExpectImages(loadedIndex, loadedData);
  EXPECT_FALSE(history.Undo(archive));
}

// An import that fails puts the archive back (AppendSound); it is rethrown,
// recorded as nothing, and what could be redone goes, since the failure
// wrote past the end of the data before it was cut back.
TEST_F(EditHistoryTest, AFailedEditIsRethrownAndDropsTheRedo) {
  Act("Delete", {{5, DeleteOf(5)}});
  history.Undo(archive);
  TEditHistory::TAction action(history, archive, "Import");
  const std::string error = ErrorOf([&] {
    action.Edit(5, [&] {
      TByteImage wave;
      Fill(wave, WaveFile(Pattern(100)));
      archive.AppendSound(5, u"short.wav", wave, 200, WaveHeaderSize);  // claims more than it holds
    });
  });
  EXPECT_EQ(error, StreamReadErrorText);
  ExpectImages(loadedIndex, loadedData);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
}

// An action taken back while it is made (a drop stopped at its third file,
// whose import fails half way) leaves the archive as before it, with nothing
// of it to undo or redo; the actions before it stay, and so does what could
// be redone before it if nothing of it was recorded.
TEST_F(EditHistoryTest, AnActionTakenBackLeavesTheArchiveAsBeforeIt) {
  Act("Delete", {{8, DeleteOf(8)}});
  const Bytes index = BytesOf(archive.IndexImage), data = BytesOf(archive.DataImage);
  TEditHistory::TAction drop(history, archive, "Drop");
  drop.Edit(20, [&] { ImportOf(20, 300)(archive); });
  drop.Edit(5, [&] { RenameOf(5, u"renamed")(archive); });
  EXPECT_EQ(ErrorOf([&] { drop.Edit(21, [] { throw EArchiveError("stopped"); }); }), "stopped");
  drop.TakeBack();
  ExpectImages(index, data);
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.Undo(archive)->What, "Delete");
  ExpectImages(loadedIndex, loadedData);
  EXPECT_FALSE(history.CanUndo());

  TEditHistory::TAction nothing(history, archive, "Drop");
  nothing.Edit(6, [&] { DeleteOf(6)(archive); });
  nothing.TakeBack();
  EXPECT_EQ(history.Redo(archive)->What, "Delete");
}

TEST_F(EditHistoryTest, ClearForgetsEveryAction) {
  Act("Delete", {{5, DeleteOf(5)}});
  Act("Delete", {{8, DeleteOf(8)}});
  history.Undo(archive);
  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
  EXPECT_FALSE(history.HasUnsavedEdits());
}

// Unsaved edits: after each step of a script, whether the archive is away
// from the point of the last load (or Clear) or save. The steps: E an edit,
// as an action of its own; + one more edit in the last action; N an edit
// that changes nothing; X an edit that fails; T the last action taken
// back; U undo; R redo; S saved; C cleared, as a new Load does. The
// answers: 1 unsaved, 0 clean.
struct TUnsavedCase {
  const char* Label;
  std::string Steps;
  std::string Unsaved;
};

void PrintTo(const TUnsavedCase& c, std::ostream* out) { *out << c.Label; }

class EditHistoryUnsaved : public EditHistoryTest, public testing::WithParamInterface<TUnsavedCase> {};

TEST_P(EditHistoryUnsaved, TellsWhetherTheArchiveIsAwayFromItsLoadedOrSavedPoint) {
  const TUnsavedCase& c = GetParam();
  ASSERT_EQ(c.Steps.size(), c.Unsaved.size());
  EXPECT_FALSE(history.HasUnsavedEdits());
  std::optional<TEditHistory::TAction> last;
  int edits = 0;
  auto edit = [&] {
    const int id = edits % 2 == 0 ? 5 : 8;  // a rename that always changes the name
    last->Edit(id, [&] { RenameOf(id, u"name" + std::u16string(1, u'a' + edits++))(archive); });
  };
  auto once = [&](int id, const std::function<void()>& change) {
    TEditHistory::TAction(history, archive, "Once").Edit(id, change);
  };
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    switch (c.Steps[i]) {
      case 'E': last.emplace(history, archive, "Edit"); edit(); break;
      case '+': edit(); break;
      case 'N': once(6, [&] { DeleteOf(6)(archive); }); break;
      case 'X': EXPECT_EQ(ErrorOf([&] { once(5, [] { throw EArchiveError("fails"); }); }), "fails"); break;
      case 'T': last->TakeBack(); break;
      case 'U': history.Undo(archive); break;
      case 'R': history.Redo(archive); break;
      case 'S': history.MarkSaved(); break;
      case 'C': history.Clear(); break;
    }
    EXPECT_EQ(history.HasUnsavedEdits(), c.Unsaved[i] == '1') << "after step " << i + 1 << " of " << c.Steps;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EditHistoryUnsaved,
    testing::Values(TUnsavedCase{"EveryEditUndoneIsClean", "EEUUR", "11101"},
                    TUnsavedCase{"AnEditThatChangesNothingIsNoEdit", "NEUN", "0100"},
                    TUnsavedCase{"UndoAndRedoAroundASave", "EESUURR", "1101110"},
                    // The save lay in the redo that a new edit dropped: the
                    // loaded point is reached again, yet the disk holds the save.
                    TUnsavedCase{"ASaveDroppedWithTheRedoIsOutOfReach", "ESUEUR", "101111"},
                    TUnsavedCase{"AnActionGoingOnPastASave", "ES+UR", "10111"},
                    // A failed edit leaves the archive as it was, and drops the redo.
                    TUnsavedCase{"AFailedEditChangesNothing", "ESXUX", "10011"},
                    TUnsavedCase{"ClearedIsClean", "EC", "10"},
                    // Taken back, the archive is as clean or as unsaved as before the action.
                    TUnsavedCase{"AnActionTakenBackAfterASave", "ESE+T", "10110"},
                    TUnsavedCase{"AnActionTakenBackThatDroppedTheSave", "ESUE+T", "101111"}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
