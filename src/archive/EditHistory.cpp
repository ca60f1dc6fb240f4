#include "archive/EditHistory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int Before = 0;
constexpr int After = 1;

// How many of n bytes at offset lie inside an image of `size` bytes.
size_t BytesInside(int64_t offset, size_t n, int32_t size) {
  if (offset < 0 || offset >= size) return 0;
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset));
}

}  // namespace

template <size_t N>
void TEditHistory::TPlace<N>::Take(const TByteImage& image, int state) {
  Size[state] = image.Size();
  Bytes[state].fill(0);
  if (Offset >= 0) image.ReadAt(Offset, Bytes[state].data(), static_cast<int32_t>(N));
}

// Brings the image to the state: back (its old bytes, then its old size) or
// forth (its size after the edit, with the bytes cut off, then the new bytes).
template <size_t N>
void TEditHistory::TPlace<N>::Put(TByteImage& image, int state) const {
  if (state == After) image.Regrow(Size[After]);
  if (const size_t n = BytesInside(Offset, N, Size[state]); n > 0) {
    std::memcpy(image.Bytes() + Offset, Bytes[state].data(), n);
  }
  if (state == Before) image.Truncate(Size[Before]);
}

void TEditHistory::TAction::Edit(int id, const std::function<void()>& edit) {
  TStep step;
  step.Id = id;
  step.Entry.Offset = int64_t{id} * IndexEntrySize;
  step.Entry.Take(archive_.IndexImage, Before);
  step.Name.Offset = archive_.ReadEntry(id).Offset;
  step.Name.Take(archive_.DataImage, Before);
  // Room for the step is made first, so that once the edit is made its
  // record cannot fail.
  std::vector<TStoredAction>& actions = history_.actions_;
  // The action goes on as the last one done; after anything else it starts anew.
  if (recorded_ && !(history_.done_ == index_ + 1 && actions.size() == history_.done_)) recorded_ = false;
  TStoredAction fresh{what_, {}};
  actions.reserve(history_.done_ + 1);
  std::vector<TStep>& steps = recorded_ ? actions[index_].Steps : fresh.Steps;
  steps.reserve(steps.size() + 1);

  try {
    edit();
  } catch (...) {
    history_.DropRedo();
    throw;
  }
  step.Entry.Take(archive_.IndexImage, After);
  step.Name.Take(archive_.DataImage, After);
  if (!step.Entry.Changed() && !step.Name.Changed()) return;

  // An action that goes on past the saved point leaves it inside itself,
  // where no undo or redo stops.
  if (recorded_ && history_.saved_ == history_.done_) history_.saved_.reset();
  steps.push_back(step);
  if (!recorded_) {
    history_.DropRedo();
    actions.push_back(std::move(fresh));
    index_ = history_.done_++;
    recorded_ = true;
  }
}

void TEditHistory::TAction::TakeBack() {
  if (!recorded_ || history_.done_ != index_ + 1 || history_.actions_.size() != history_.done_) return;
  history_.Undo(archive_);
  history_.actions_.pop_back();
  recorded_ = false;
}

std::optional<TEditHistory::TActionInfo> TEditHistory::Undo(TSoundArchive& archive) {
  if (!CanUndo()) return std::nullopt;
  const TStoredAction& action = actions_[done_ - 1];
  for (auto step = action.Steps.rbegin(); step != action.Steps.rend(); ++step) {
    step->Name.Put(archive.DataImage, Before);
    step->Entry.Put(archive.IndexImage, Before);
  }
  --done_;
  return InfoOf(action);
}

std::optional<TEditHistory::TActionInfo> TEditHistory::Redo(TSoundArchive& archive) {
  if (!CanRedo()) return std::nullopt;
  const TStoredAction& action = actions_[done_];
  for (const TStep& step : action.Steps) {
    step.Entry.Put(archive.IndexImage, After);
    step.Name.Put(archive.DataImage, After);
  }
  ++done_;
  return InfoOf(action);
}

void TEditHistory::Clear() {
  actions_.clear();
  done_ = 0;
  saved_ = 0;
}

void TEditHistory::DropRedo() {
  if (saved_ > done_) saved_.reset();  // the saved point was among the actions dropped
  actions_.resize(done_);
}

TEditHistory::TActionInfo TEditHistory::InfoOf(const TStoredAction& action) {
  TActionInfo info{action.What, {}};
  for (const TStep& step : action.Steps) info.Ids.push_back(step.Id);
  return info;
}
