// The edits of the archive in memory and their undo: Change, Delete, Import
// WAV, files dropped onto the list, undo and redo.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/FilePaths.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "wave/WaveImport.h"

namespace {

bool IsNameCharacter(char16_t c) {
  return c == 8 || c == u'-' || c == u'.' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
         (c >= u'a' && c <= u'z');
}

}  // namespace

// Change and Delete.

void TForm1::EditKeyPress(QChar& key) {
  if (key == u'\r') {
    key = QChar();
    btnNameClick();
  } else if (!IsNameCharacter(key.unicode())) {
    key = QChar();
  }
}

void TForm1::btnNameClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  const QString name = Edit->text();
  const int id = model_->Row(row).Id;
  // RenameSound stores nothing in a record too short for the name field;
  // the user is told so, and the row keeps the name that the archive holds.
  if (const std::string refusal = ShortRecordRefusal(Archive.ReadEntry(id)); !refusal.empty()) {
    return ShowError(QStringLiteral("The name cannot be stored: ") + QString::fromStdString(refusal));
  }
  model_->SetName(row, name);
  RecordEdit("Change of", id, [&] { Archive.RenameSound(id, name.toStdU16String()); });
}

void TForm1::mnDeleteClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  sound_.StopSound();
  model_->SetName(row, QString::fromStdU16String(NoSoundName));
  const int id = model_->Row(row).Id;
  RecordEdit("Delete of", id, [&] { Archive.DeleteSound(id); });
  ListView->viewport()->update();
}

// Import WAV.

void TForm1::mnImportClick() {
  if (SelectedRow() < 0) return;
  const auto path = dialogs_.OpenFile(QStringLiteral("WAVE Audio File|*.wav"), true);
  if (path && !path->isEmpty()) ImportWave(*path);
}

void TForm1::ImportWave(const QString& path) {
  sound_.StopSound();
  AppendLine(QStringLiteral("Importing sound ..."));
  ProcessMessages();
  const int row = SelectedRow();
  if (row < 0) return;
  const int id = model_->Row(row).Id;

  // Import WAV takes the plain PCM header alone: an extensible one is "Wrong
  // file format".
  const TSoundImport sound(LocalPath(path), {TPcmHeaders::PlainOnly, false});
  if (sound.Check() != TWaveCheckResult::wcAccepted) {
    AppendLine(QString::fromStdString(WaveCheckMessage(sound.Check())));
    return;
  }
  const TSoundNameField name = EncodeSoundName(QFileInfo(path).fileName().toStdU16String());
  try {
    // A failed import leaves the archive as it was.
    RecordEdit("Import WAV into", id, [&] {
      TArchiveAppender target(Archive);
      sound.Into(target, id, name);
    });
  } catch (const std::exception&) {
    AppendLine(QStringLiteral("Importing error"));
    return;
  }
  model_->SetName(row, QString::fromStdU16String(DecodeSoundName(name)));
  AppendLine(QStringLiteral("Done"));
  ListView->viewport()->update();
  if (chkPlay->isChecked()) PrepareWave(id, TWaveMode::Play);
}

// Files dropped onto the list.

namespace {

// What a drop of several files asks before it replaces sounds: the IDs and
// names of the sounds, by the file's place, that it would replace. Empty
// when it replaces none.
QString ReplacedSoundsQuestion(int firstId, const std::vector<std::optional<QString>>& replaced) {
  constexpr int MaxListed = 10;  // a longer list shows one line fewer, then how many more
  QStringList lines;
  for (size_t i = 0; i < replaced.size(); ++i) {
    if (replaced[i]) lines << QStringLiteral("ID %1 \"%2\"").arg(firstId + static_cast<int>(i)).arg(*replaced[i]);
  }
  if (lines.isEmpty()) return {};
  const qsizetype count = lines.size();
  if (count > MaxListed) {
    lines.resize(MaxListed - 1);
    lines << QStringLiteral("and %1 more").arg(count - (MaxListed - 1));
  }
  return QStringLiteral("The %1 files dropped go into IDs %2 to %3, where they replace %4:\n\n%5")
      .arg(replaced.size())
      .arg(firstId)
      .arg(firstId + static_cast<int>(replaced.size()) - 1)
      .arg(count == 1 ? QStringLiteral("1 sound") : QStringLiteral("%1 sounds").arg(count))
      .arg(lines.join(u'\n'));
}

// How far a drop has come, shown while it runs: the wait cursor at first;
// once it has run for half a second, a progress box with the file, of how
// many, its name and how far into it, and the busy cursor, whose arrow shows
// that the box's Cancel takes a click. A report comes every few
// milliseconds; the window repaints, and the box moves on, every 50 ms and
// at the end of each file.
class TDropProgress {
 public:
  TDropProgress(IDialogs& dialogs, std::function<void()> processMessages, int files)
      : dialogs_(dialogs), processMessages_(std::move(processMessages)), files_(files) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    started_.start();
  }
  ~TDropProgress() {
    box_.reset();
    QApplication::restoreOverrideCursor();
  }
  TDropProgress(const TDropProgress&) = delete;
  TDropProgress& operator=(const TDropProgress&) = delete;

  void StartFile(int index, const QString& name) {
    file_ = index;
    name_ = name;
  }

  // Bytes of the file read, as TImportProgress reports them; false once the
  // box's Cancel was pressed.
  bool Report(int64_t done, int64_t total) {
    if (shown_.isValid() && shown_.elapsed() < RepaintMs && done < total) return true;
    shown_.start();
    if (!box_ && started_.elapsed() >= BoxDelayMs) {
      box_ = dialogs_.ProgressBox();
      QApplication::changeOverrideCursor(Qt::BusyCursor);
    }
    // Until the box shows, the window only repaints. Once it shows, every
    // pass goes through the box, whose Cancel must take clicks and keys: a
    // pass that held input back would keep them queued until the drop ended.
    if (!box_) {
      processMessages_();
      return true;
    }
    // In millionths, so that the bar moves on a file of gigabytes too.
    const auto millionths = static_cast<int>(total > 0 ? done * BarSteps / total : BarSteps);
    return box_->Show(QStringLiteral("Importing file %1 of %2: \"%3\"").arg(file_ + 1).arg(files_).arg(name_),
                      millionths, BarSteps);
  }

 private:
  static constexpr qint64 BoxDelayMs = 500;
  static constexpr qint64 RepaintMs = 50;
  static constexpr int BarSteps = 1000000;
  IDialogs& dialogs_;
  std::function<void()> processMessages_;
  int files_;
  int file_ = 0;
  QString name_;
  QElapsedTimer started_;
  QElapsedTimer shown_;  // since the window last repainted
  std::unique_ptr<IProgressBox> box_;
};

}  // namespace

void TForm1::ListViewDragDrop(int row, const QStringList& paths) {
  droppedFiles_ = TDrop{model_->Row(row).Id, paths};
}

void TForm1::ImportDroppedFiles() {
  if (running_ > 0 || !droppedFiles_) return;
  const TDrop drop = std::move(*droppedFiles_);
  droppedFiles_.reset();
  Run([&] { ImportSoundFiles(drop.FirstId, drop.Paths); });
}

void TForm1::ImportSoundFiles(int firstId, QStringList paths) {
  std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const QString nameA = QFileInfo(a).fileName(), nameB = QFileInfo(b).fileName();
    return nameA != nameB ? nameA < nameB : a < b;
  });
  const int lastId = firstId + static_cast<int>(paths.size()) - 1;
  if (lastId >= SoundSlotCount) {
    return AppendLine(QStringLiteral("Nothing imported: %1 files from ID %2 on would run past ID %3")
                          .arg(paths.size())
                          .arg(firstId)
                          .arg(SoundSlotCount - 1));
  }
  // The sound each file replaces, if its slot holds one. One file replaces
  // its row's sound unasked, as Import WAV does; several ask first, since
  // the slots after the row may lie out of sight.
  std::vector<std::optional<QString>> replaced(paths.size());
  for (int i = 0; i < paths.size(); ++i) {
    const int id = firstId + i;
    if (!IsEmptyEntry(Archive.ReadEntry(id))) replaced[i] = QString::fromStdU16String(Archive.SlotName(id));
  }
  if (paths.size() > 1) {
    const QString question = ReplacedSoundsQuestion(firstId, replaced);
    if (!question.isEmpty() && !dialogs_.ConfirmBox(question, QStringLiteral("Replace"))) return;
  }
  TDropProgress progress(dialogs_, [this] { ProcessMessages(); }, static_cast<int>(paths.size()));
  sound_.StopSound();
  TEditHistory::TAction action(History, Archive, "Drop into");
  std::vector<int> imported;  // the slots filled, in order
  for (int i = 0; i < paths.size(); ++i) {
    const int id = firstId + i;
    const QString fileName = QFileInfo(paths[i]).fileName();
    progress.StartFile(i, fileName);
    try {
      // Converted as it is read, or, already in the stored form under either
      // header, stored bit for bit.
      const TSoundImport sound(LocalPath(paths[i]), {TPcmHeaders::PlainOrExtensible, true});
      const TSoundNameField name = EncodeSoundName(fileName.toStdU16String());
      action.Edit(id, [&] {
        TArchiveAppender target(Archive);
        sound.Into(target, id, name, [&](int64_t done, int64_t total) { return progress.Report(done, total); });
      });
      QString line = QStringLiteral("ID %1: imported \"%2\"").arg(id).arg(fileName);
      if (replaced[i]) line += QStringLiteral(", replacing \"%1\"").arg(*replaced[i]);
      AppendLine(line);
      imported.push_back(id);
      if (const int row = model_->RowOf(id); row >= 0) {
        model_->SetName(row, QString::fromStdU16String(DecodeSoundName(name)));
      }
    } catch (const EImportStopped&) {
      // Cancelled, which is no failure of the file: the files imported
      // before it are taken back too, and their rows show their slots again.
      action.TakeBack();
      ShowSlotNames(imported);
      return AppendLine(QStringLiteral("Drop cancelled at \"%1\": no file of it was kept, the archive is as before it")
                            .arg(fileName));
    } catch (const std::exception& error) {
      AppendLine(QStringLiteral("ID %1: not imported: %2").arg(id).arg(QString::fromUtf8(error.what())));
    }
    // The file's line shows; a Cancel meanwhile stops the next file.
    progress.Report(1, 1);
  }
  if (const int firstRow = ShowSlotNames(imported); firstRow >= 0) SelectRow(firstRow);
}

void TForm1::RecordEdit(const char* what, int id, const std::function<void()>& edit) {
  TEditHistory::TAction(History, Archive, what).Edit(id, edit);
}

// Undo and redo, of whole actions: a Change, a Delete, an import, a drop.

namespace {

// "Delete of ID 4", "Drop into IDs 10 to 12".
QString ActionText(const TEditHistory::TActionInfo& action) {
  const QString what = QString::fromStdString(action.What);
  if (action.Ids.size() == 1) return QStringLiteral("%1 ID %2").arg(what).arg(action.Ids.front());
  return QStringLiteral("%1 IDs %2 to %3").arg(what).arg(action.Ids.front()).arg(action.Ids.back());
}

}  // namespace

void TForm1::acUndoExecute() {
  ShowHistoryStep(History.Undo(Archive), QStringLiteral("Undone: "), QStringLiteral("Nothing to undo"));
}

void TForm1::acRedoExecute() {
  ShowHistoryStep(History.Redo(Archive), QStringLiteral("Redone: "), QStringLiteral("Nothing to redo"));
}

void TForm1::ShowHistoryStep(const std::optional<TEditHistory::TActionInfo>& step, const QString& done,
                             const QString& none) {
  if (!step) return AppendLine(none);
  AppendLine(done + ActionText(*step));
  if (const int first = ShowSlotNames(step->Ids); first >= 0) SelectRow(first);
}

int TForm1::ShowSlotNames(const std::vector<int>& ids) {
  int first = -1;
  for (int id : ids) {
    const int row = model_->RowOf(id);
    if (row < 0) continue;  // not among the rows a search found
    model_->SetName(row, QString::fromStdU16String(Archive.SlotName(id)));
    if (first < 0) first = row;
  }
  ListView->viewport()->update();
  return first;
}
