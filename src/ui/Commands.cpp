// The editing commands, Save and the two searches of the main window.
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <algorithm>
#include <stdexcept>

#include "archive/ArchivePair.h"
#include "files/ArchiveError.h"
#include "files/Paths.h"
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

bool IsSearchIdCharacter(char16_t c) {
  return c == 8 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'x';
}

// The decimal text as a signed 32-bit number; leading zeros are allowed.
int ToInteger(const QString& digits) {
  int64_t value = 0;
  for (QChar c : digits) {
    value = value * 10 + (c.unicode() - u'0');
    if (value > INT32_MAX) {
      // Wrong input, not an archive's fault; the window shows it as it shows every error.
      throw std::invalid_argument(QStringLiteral("''%1'' is not a valid integer value").arg(digits).toStdString());
    }
  }
  return static_cast<int>(value);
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

}  // namespace

void TForm1::ListViewDragDrop(int row, const QStringList& paths) { ImportSoundFiles(model_->Row(row).Id, paths); }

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
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  sound_.StopSound();
  TEditHistory::TAction action(History, Archive, "Drop into");
  int firstRow = -1;
  for (int i = 0; i < paths.size(); ++i) {
    const int id = firstId + i;
    const QString fileName = QFileInfo(paths[i]).fileName();
    try {
      // Converted as it is read, or, already in the stored form under either
      // header, stored bit for bit.
      const TSoundImport sound(LocalPath(paths[i]), {TPcmHeaders::PlainOrExtensible, true});
      const TSoundNameField name = EncodeSoundName(fileName.toStdU16String());
      action.Edit(id, [&] {
        TArchiveAppender target(Archive);
        sound.Into(target, id, name);
      });
      QString line = QStringLiteral("ID %1: imported \"%2\"").arg(id).arg(fileName);
      if (replaced[i]) line += QStringLiteral(", replacing \"%1\"").arg(*replaced[i]);
      AppendLine(line);
      if (const int row = model_->RowOf(id); row >= 0) {
        model_->SetName(row, QString::fromStdU16String(DecodeSoundName(name)));
        if (firstRow < 0) firstRow = row;
      }
    } catch (const std::exception& error) {
      AppendLine(QStringLiteral("ID %1: not imported: %2").arg(id).arg(QString::fromUtf8(error.what())));
    }
    ProcessMessages();
  }
  ListView->viewport()->update();
  if (firstRow >= 0) SelectRow(firstRow);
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
  int first = -1;
  for (int id : step->Ids) {
    const int row = model_->RowOf(id);
    if (row < 0) continue;  // not among the rows a search found
    model_->SetName(row, QString::fromStdU16String(Archive.SlotName(id)));
    if (first < 0) first = row;
  }
  ListView->viewport()->update();
  if (first >= 0) SelectRow(first);
}

void TForm1::SelectRow(int row) {
  const QModelIndex index = model_->index(row, 0);
  ListView->scrollTo(index);
  if (SelectedRow() == row) return ListViewSelectItem(row, true);
  ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Save.

void TForm1::btnSaveClick() {
  QString indexPath, dataPath;
  if (auto path = dialogs_.SaveFile(QStringLiteral("Sound index|soundidx.mul"), QStringLiteral("soundidx.mul"),
                                    saveDefaultExt_)) {
    if (path->isEmpty()) return;
    indexPath = *path;
  }
  if (auto path = dialogs_.SaveFile(QStringLiteral("Sound mul|sound.mul"), QStringLiteral("sound.mul"),
                                    saveDefaultExt_)) {
    if (path->isEmpty()) return;
    dataPath = *path;
  }
  if (indexPath.isEmpty() || dataPath.isEmpty()) return;
  SaveArchive(indexPath, dataPath);
}

namespace {

// Why a save to one file for both halves is refused, naming the file.
QString OneFileForBothText(const std::string& index, const std::string& data) {
  const QString indexPath = QFile::decodeName(AbsolutePath(index).c_str());
  const QString dataPath = QFile::decodeName(AbsolutePath(data).c_str());
  const QString chosen =
      indexPath == dataPath
          ? QStringLiteral("\"%1\" was chosen for both the index file and the data file").arg(indexPath)
          : QStringLiteral("the index file \"%1\" and the data file \"%2\" are one file").arg(indexPath, dataPath);
  return QStringLiteral("Cannot save: %1, which would end up holding the data file alone. Nothing was written. "
                        "Choose two different files, such as soundidx.mul and sound.mul in one folder")
      .arg(chosen);
}

}  // namespace

void TForm1::SaveArchive(const QString& indexPath, const QString& dataPath) {
  const std::string index = LocalPath(indexPath), data = LocalPath(dataPath);
  // The data file would replace the index file just written: refused, by
  // any spelling, through a link, or as two names of a file not there yet.
  if (AreSameFile(index, data)) return ShowError(OneFileForBothText(index, data));
  // Another program's change to a file that the save replaces is not undone
  // unasked; cancelled, nothing is logged or written.
  QStringList changed;
  for (const std::string& path : known_.ChangedOnDisk(index, data)) changed << QFile::decodeName(path.c_str());
  if (!changed.isEmpty() &&
      !dialogs_.ConfirmBox(QStringLiteral("Another program has changed the archive on disk since this window loaded "
                                          "or saved it:\n\n%1\n\nSaving replaces those changes with the archive as "
                                          "this window holds it. To keep them, cancel and save to other files, or "
                                          "load the archive again.")
                               .arg(changed.join(u'\n')),
                           QStringLiteral("Save anyway"))) {
    return;
  }
  AppendLine(QStringLiteral("Creating files ..."));
  ProcessMessages();
  const bool reindex = chkIndex->isChecked();
  // Both forms write the two files side by side and put them in place only
  // when both are written, so a failure leaves the old files as they were.
  auto progress = [this](TSaveStep step) {
    AppendLine(step == TSaveStep::IndexFile ? QStringLiteral("Saving soudidx.mul ...")
                                            : QStringLiteral("Saving sound.mul ..."));
    ProcessMessages();
  };
  // Each step locks its file right after its line is logged, without a
  // wait: a file that another program holds ends the save on that line.
  ::SaveArchive(Archive, reindex ? TSaveForm::Reindexed : TSaveForm::Plain, index, data, progress);
  AppendLine(QStringLiteral("Done"));
  History.MarkSaved();
  known_.Remember(index, data);
}

// Search.

bool TForm1::IsDigits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void TForm1::btnSearchClick() {
  btnSearch->setEnabled(false);
  ProcessMessages();
  const QString text = searchName->text();
  const bool complete = RebuildSlotList([&text](const QString& name) {
    return text.isEmpty() || text == u"Search name" || name.contains(text, Qt::CaseSensitive);
  });
  if (complete) AppendLine(QStringLiteral("Found: %1").arg(model_->rowCount()));
  btnSearch->setEnabled(true);
}

void TForm1::searchNameKeyPress(QChar& key) {
  if (key != u'\r') return;
  key = QChar();
  btnSearchClick();
}

void TForm1::searchIDChange() {
  const QString text = searchID->text();
  if (!IsDigits(text) || text.isEmpty() || model_->rowCount() == 0) return;
  const int id = ToInteger(text);
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->Row(row).Id != id) continue;
    const QModelIndex index = model_->index(row, 0);
    // A row that is already partly visible causes no scrolling; the view's
    // own scrolling to a new current row would show it whole.
    const bool visible = ListView->viewport()->rect().intersects(ListView->visualRect(index));
    ListView->setAutoScroll(false);
    ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    ListView->setAutoScroll(true);
    if (!visible) ListView->scrollTo(index, QAbstractItemView::EnsureVisible);
    return;
  }
}

void TForm1::searchIDKeyPress(QChar& key) {
  if (!IsSearchIdCharacter(key.unicode())) key = QChar();
}
