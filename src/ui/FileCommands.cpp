// The commands of the archive's files and of the sounds written from it:
// Load, Save, Export WAV and a row dragged out.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include "archive/ArchivePair.h"
#include "files/ArchiveError.h"
#include "files/Paths.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/FilePaths.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "wave/WaveImage.h"

// Load.

void TForm1::btnLoadClick() {
  if (auto path = dialogs_.OpenFile(QStringLiteral("Sound index|soundidx.mul"), true)) {
    if (path->isEmpty()) return;
    IndexFileName = *path;
  }
  if (auto path = dialogs_.OpenFile(QStringLiteral("Sound mul|sound.mul"), true)) {
    if (path->isEmpty()) return;
    DataFileName = *path;
  }
  LoadArchive(IndexFileName, DataFileName);
}

void TForm1::LoadArchive(const QString& indexPath, const QString& dataPath) {
  if (!QFileInfo(indexPath).isFile()) return ShowMessage(QStringLiteral("File soundidx.mul not exists !!!"));
  if (!QFileInfo(dataPath).isFile()) return ShowMessage(QStringLiteral("File sound.mul not exists !!!"));
  // Only from here on can a Load replace the archive, so the question comes
  // now, and before the files are locked and read: no lock waits on the
  // user. A read that fails after the edits were given up keeps them all
  // the same, since the archive is replaced only once both files are read.
  if (!MayDiscardEdits(QStringLiteral("Loading replaces the archive"))) return;

  // Both files are read into new images first: a failure on either keeps
  // the archive and the rows that match it.
  // Shared locks on both files keep out another program's save while they are
  // read, so the two are one pair; they go as soon as both are read, since the
  // archive may stay open for hours. A file that another program holds fails
  // the Load at once: the window never waits for a lock.
  TSoundArchive loaded;
  AppendLine(QStringLiteral("Loading soundidx.mul ..."));
  ProcessMessages();
  {
    std::optional<TArchivePair> files;
    std::exception_ptr dataFailure;
    try {
      files.emplace(LocalPath(indexPath), LocalPath(dataPath), TLockKind::Shared, TLockWait{});
    } catch (const EFileError& failure) {
      // The log tells the steps in their order: a failure of the data file
      // shows only once the index is read and counted, the index alone under
      // its own lock; any other failure shows at once.
      if (!AreSameFile(failure.Path(), LocalPath(dataPath))) throw;
      dataFailure = std::current_exception();
    }
    if (files) files->LoadIndex(loaded.IndexImage);
    else loaded.IndexImage.LoadWholeFile(LocalPath(indexPath));
    AppendLine(QStringLiteral("IDs: %1").arg(loaded.EntryCount()));
    AppendLine(QStringLiteral("Loading sound.mul ..."));
    ProcessMessages();
    if (dataFailure) std::rethrow_exception(dataFailure);
    files->LoadData(loaded.DataImage);
    // The files as read, still locked: a Save tells another program's change by them.
    known_.Clear();
    known_.Remember(LocalPath(indexPath), LocalPath(dataPath));
  }
  Archive.IndexImage = std::move(loaded.IndexImage);
  Archive.DataImage = std::move(loaded.DataImage);
  History.Clear();

  if (!RebuildSlotList([](const QString&) { return true; })) return;
  int present = 0;
  for (int id = 0; id < SoundSlotCount; ++id) present += IsEmptyEntry(Archive.ReadEntry(id)) ? 0 : 1;
  AppendLine(QStringLiteral("Sounds: %1").arg(present));
  for (QWidget* control : std::initializer_list<QWidget*>{btnSave, btnPlay, btnStop, btnSearch, btnName, chkIndex,
                                                          searchID, searchName}) {
    control->setEnabled(true);
  }
  AppendLine(QStringLiteral("Done."));
}

// Export WAV.

void TForm1::mnExportClick() {
  const int row = SelectedRow();
  if (row >= 0) PrepareWave(model_->Row(row).Id, TWaveMode::Save);
}

void TForm1::SaveWave() {
  saveDefaultExt_ = QStringLiteral(".wav");
  const int row = SelectedRow();
  const QString name = row < 0 ? QString() : SafeFileName(model_->Row(row).Name);
  const auto path = dialogs_.SaveFile(QStringLiteral("WAVE Audio File|*.wav"), name, saveDefaultExt_);
  if (!path || path->isEmpty()) return;
  // The dialog lets any file be replaced, but for the archive's own.
  const std::string target = LocalPath(*path);
  if (const TKnownFiles::TKnownFile* known = known_.FileAt(target)) {
    const std::string reason = std::string("It is the ") + (known->IsIndex ? "index file" : "data file") + " \"" +
                               AbsolutePath(known->Path) +
                               "\" of the archive loaded in this window, which the export would replace. Choose "
                               "another file";
    return ShowError(QFile::decodeName(CannotText("create file", target, reason).c_str()));
  }
  WaveBuffer.SaveWholeFile(target);
}

// Dragging a row out.

bool TForm1::CanDragOut(int id) const {
  const TIndexEntry entry = Archive.ReadEntry(id);
  return !IsEmptyEntry(entry) && CanBuildWaveImage(entry, Archive.DataSize());
}

QMimeData* TForm1::ListViewStartDrag(int row) {
  const int id = model_->Row(row).Id;
  if (!CanDragOut(id)) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(WriteDragFile(id))});
  return data.release();
}

QString TForm1::WriteDragFile(int id) {
  if (!dragFolder_) {
    // A new folder of the user's own (mode 0700): no other user can plant or
    // read a file there.
    const QString pattern = QDir::tempPath() + QStringLiteral("/pelorvane-sound-editor-XXXXXX");
    auto folder = std::make_unique<QTemporaryDir>(pattern);
    if (!folder->isValid()) {
      const std::string reason = folder->errorString().toStdString();
      throw EArchiveError(CannotText("create folder", LocalPath(pattern), reason));
    }
    dragFolder_ = std::move(folder);
    const std::string path = LocalPath(dragFolder_->path());
    dragCleanup_.try_emplace(path, path);
  }
  TByteImage wave;
  TSoundNameField name;
  BuildWaveImage(Archive, id, wave, &name);
  const QString path = dragFolder_->filePath(QString::fromStdString(ExportFileName(id, DecodeSoundName(name))));
  dragCleanup_.try_emplace(LocalPath(path), LocalPath(path));
  // Written beside and renamed into place: a file manager still copying an
  // earlier drag of the slot keeps reading the file it opened.
  wave.SaveWholeFile(LocalPath(path), false);
  return path;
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
