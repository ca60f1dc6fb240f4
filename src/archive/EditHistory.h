#pragma once
// The edits made to an archive in memory since it was loaded, to undo and
// redo them.
//
// An edit of a slot (RenameSound, DeleteSound, a record appended by an import
// through TArchiveAppender or AppendSound) changes at most two places in
// place: the slot's 12-byte entry and the 40-byte name field of the record
// the entry pointed at; beyond those it only grows the images at their ends
// (an appended record, a name field or an entry past the end).
// Each step keeps those two places before and after the edit, and the sizes
// of both images: never the bytes of a sound. An undo writes the old bytes
// back and cuts the images to their old sizes, so undoing every edit leaves
// both images byte for byte as loaded. The bytes it cuts off (an undone
// import's record) stay in the image's memory (TByteImage::Truncate), and a
// redo brings them back (TByteImage::Regrow): nothing writes past an image's
// end in between, since a new edit first drops what could be redone.
//
// A user's action is one edit or several (a drop of many files onto the
// list), undone and redone as one, or taken back whole while it is made (a
// drop that the user stops).
//
// The history also knows whether the archive holds unsaved edits: whether
// it is anywhere but at the point of the last Load or successful Save. Undo
// or redo back to that point and the archive is clean again; once that point
// is beyond reach (a new edit dropped the redo it lay in, or an action went
// on past it) no undo or redo leads back there. An edit that changes nothing
// is no edit; one that puts back by hand what an earlier one changed still
// counts, as in other editors.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/SoundArchive.h"

class TEditHistory {
 public:
  // An action as an undo or a redo reports it.
  struct TActionInfo {
    std::string What;      // the caller's words for the action
    std::vector<int> Ids;  // the slots it changed, in the order they were edited
  };

  // Records the edits made through it as one action, under the caller's
  // words for it. The action joins the history with its first edit that
  // changes the archive.
  class TAction {
   public:
    TAction(TEditHistory& history, TSoundArchive& archive, std::string what)
        : history_(history), archive_(archive), what_(std::move(what)) {}

    // Makes the edit of slot id (a call of RenameSound, DeleteSound, or an
    // import into that slot) and records what it changed; an edit that
    // changes nothing is not recorded. An edit that fails is rethrown, and
    // drops what could be redone: its failure may have written past an
    // image's end before it put the archive back.
    void Edit(int id, const std::function<void()>& edit);

    // Undoes every edit made through the action and forgets it, so that
    // nothing of it is left to undo or redo: the archive is byte for byte,
    // and holds unsaved edits or not, as before the action's first edit.
    // What could be redone before that edit stays dropped. For an action
    // that is still the last one done (a stopped drop); one that anything
    // followed is left to undo like any other.
    void TakeBack();

   private:
    TEditHistory& history_;
    TSoundArchive& archive_;
    std::string what_;
    bool recorded_ = false;
    size_t index_ = 0;  // the action's place in the history, once recorded
  };

  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < actions_.size(); }

  // Puts back the last action done, or does again the last one undone;
  // nothing when there is none.
  std::optional<TActionInfo> Undo(TSoundArchive& archive);
  std::optional<TActionInfo> Redo(TSoundArchive& archive);

  // Forgets every action: for an archive newly loaded, which is clean.
  void Clear();

  // The archive as it stands is the one on disk: it was just saved.
  void MarkSaved() { saved_ = done_; }
  bool HasUnsavedEdits() const { return saved_ != done_; }

 private:
  // One place of an image (none when Offset is negative) and the image's
  // size, before and after an edit.
  template <size_t N>
  struct TPlace {
    int64_t Offset = -1;
    std::array<uint8_t, N> Bytes[2]{};
    int32_t Size[2]{};

    void Take(const TByteImage& image, int state);
    void Put(TByteImage& image, int state) const;
    bool Changed() const { return Bytes[0] != Bytes[1] || Size[0] != Size[1]; }
  };

  struct TStep {
    int Id = 0;
    TPlace<IndexEntrySize> Entry;
    TPlace<SoundNameSize> Name;
  };

  struct TStoredAction {
    std::string What;
    std::vector<TStep> Steps;
  };

  static TActionInfo InfoOf(const TStoredAction& action);
  void DropRedo();

  std::vector<TStoredAction> actions_;
  size_t done_ = 0;  // the actions done; those after them can be redone
  // How many actions were done when the archive was last loaded or saved;
  // nothing once that point cannot be reached again.
  std::optional<size_t> saved_ = 0;
};
