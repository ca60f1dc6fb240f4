#pragma once
// What the window tests share: scripted dialogs, a recording sound output,
// the sample archive on disk and ways to drive the window's controls.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include "support/FixtureArchive.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "wave/WaveImage.h"

// Answers the window's dialogs from a script and records what it was asked.
class TScriptedDialogs : public IDialogs {
 public:
  struct TFileRequest {
    QString Filter;
    QString ProposedName;
    QString DefaultExtension;
    bool Save = false;
    QString Folder;  // where the dialog opens; empty: the toolkit's choice
  };

  // Each answer is a path, an empty text (confirmed with no name) or
  // std::nullopt (cancelled). A dialog with no answer left is cancelled.
  std::deque<std::optional<QString>> Answers;
  // Done while a file dialog is open, before it is answered: the command
  // that opened it is still running.
  std::function<void()> WhileOpen;
  std::vector<TFileRequest> Requests;
  QStringList Messages;
  QStringList Errors;
  // Each confirm box's text and accept button, and the answers to give
  // them: true presses the accept button. A box with no answer left is
  // cancelled.
  struct TConfirmation {
    QString Text;
    QString Accept;
  };
  std::vector<TConfirmation> Confirmations;
  std::deque<bool> ConfirmAnswers;
  // What each progress box showed, update by update, and whether one is
  // open. At each update WhileProgress, if set, is done with the updates so
  // far, while the command runs; false presses Cancel.
  struct TProgress {
    QString Text;
    int Value;
    int Maximum;
  };
  std::vector<std::vector<TProgress>> ProgressBoxes;
  bool ProgressOpen = false;
  std::function<bool(const std::vector<TProgress>& shown)> WhileProgress;
  // Set: progress boxes are the real ones, over this window, and none of
  // the above is done.
  QWidget* RealProgressBoxes = nullptr;

  void MessageBox(const QString& text) override { Messages << text; }
  void ErrorBox(const QString& text) override { Errors << text; }
  bool ConfirmBox(const QString& text, const QString& accept) override {
    Confirmations.push_back({text, accept});
    if (ConfirmAnswers.empty()) return false;
    const bool accepted = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return accepted;
  }
  std::unique_ptr<IProgressBox> ProgressBox() override {
    if (RealProgressBoxes) return TQtDialogs(RealProgressBoxes).ProgressBox();
    QTest::qVerify(!ProgressOpen, "!ProgressOpen", "one progress box at a time", __FILE__, __LINE__);
    ProgressBoxes.emplace_back();
    ProgressOpen = true;
    return std::make_unique<TScriptedProgress>(*this);
  }

 protected:
  std::optional<QString> ShowOpenFile(const QString& filter, bool fileMustExist, const QString& folder) override {
    QTest::qVerify(fileMustExist, "fileMustExist", "open dialogs require an existing file", __FILE__, __LINE__);
    Requests.push_back({filter, {}, {}, false, folder});
    return Next();
  }
  std::optional<QString> ShowSaveFile(const QString& filter, const QString& proposedName,
                                      const QString& defaultExtension, const QString& folder) override {
    Requests.push_back({filter, proposedName, defaultExtension, true, folder});
    return Next();
  }

 private:
  class TScriptedProgress : public IProgressBox {
   public:
    explicit TScriptedProgress(TScriptedDialogs& dialogs) : dialogs_(dialogs) {}
    ~TScriptedProgress() override { dialogs_.ProgressOpen = false; }
    bool Show(const QString& text, int value, int maximum) override {
      // As the real box does: the window repaints.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      std::vector<TProgress>& shown = dialogs_.ProgressBoxes.back();
      shown.push_back({text, value, maximum});
      return !dialogs_.WhileProgress || dialogs_.WhileProgress(shown);
    }

   private:
    TScriptedDialogs& dialogs_;
  };

  std::optional<QString> Next() {
    if (WhileOpen) WhileOpen();
    if (Answers.empty()) return std::nullopt;
    const bool confirmed = Answers.front().has_value();
    const QString path = Answers.front().value_or(QString());
    Answers.pop_front();
    if (!confirmed) return std::nullopt;
    return path;
  }
};

// Records every call, with a copy of each image played.
class TRecordingOutput : public ISoundOutput {
 public:
  QStringList Calls;
  std::vector<Bytes> Played;

  void StopSound() override { Calls << QStringLiteral("stop"); }
  void PlayWaveImage(const TByteImage& image) override {
    Calls << QStringLiteral("play");
    Played.push_back(BytesOf(image));
  }
};

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// Files as a file manager offers them in a drag: their URIs (text/uri-list).
inline std::unique_ptr<QMimeData> FileUris(const std::vector<std::string>& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(Q(path));
  data->setUrls(urls);
  return data;
}

// A WAVE file that takes seconds to convert yet little room on disk: 8-bit
// mono PCM at 1 MHz, whose samples are a hole that the file system does not
// store (zeros, a steady level).
inline void WriteLongWaveFile(const std::string& path, uint32_t sampleBytes) {
  Bytes header = RiffBuilder().Fmt(1, 1, 1000000, 8).Chunk("data", {}, sampleBytes).Build();
  le::WriteU32(&header[4], static_cast<uint32_t>(header.size() - 8 + sampleBytes));
  WriteFile(path, header);
  std::filesystem::resize_file(path, header.size() + sampleBytes);
}

// What a drag over a point of the slot list, and the drop there, came to.
struct TDropResult {
  bool Shown = false;    // the list took the drag at the point: the pointer shows a drop
  bool Dropped = false;  // the list took the drop
  Qt::DropAction Action = Qt::IgnoreAction;
};

// Drags the data over the point of the list, offering copy, move and link as
// a file manager does (with Shift held, it proposes a move), and drops it
// there when the list takes the drag; else the drag leaves.
inline TDropResult DragAndDrop(QTableView* list, QPoint at, const QMimeData& data,
                               Qt::KeyboardModifiers modifiers = {}) {
  QWidget* viewport = list->viewport();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  TDropResult result;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(viewport, &enter);
  if (enter.isAccepted()) {
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
    result.Shown = move.isAccepted();
  }
  if (!result.Shown) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    return result;
  }
  QDropEvent drop(at, offered, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(viewport, &drop);
  result.Dropped = drop.isAccepted();
  result.Action = drop.dropAction();
  return result;
}

// The window with its scripted dialogs and recording output, shown offscreen.
struct TWindowRig {
  TScriptedDialogs Dialogs;
  TRecordingOutput Sound;
  TForm1 Form{Dialogs, Sound};

  TWindowRig() {
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form)) qWarning("the window was not exposed");
  }

  QStringList LogLines() const { return Form.memo->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
  int LogSize() const { return static_cast<int>(LogLines().size()); }
  // The log lines written since the first `line` lines.
  QStringList LogSince(int line) const { return LogLines().mid(line); }

  void Load(const TArchiveOnDisk& archive) { Load(archive.IndexPath, archive.DataPath); }
  void Load(const std::string& indexPath, const std::string& dataPath) {
    Dialogs.Answers = {Q(indexPath), Q(dataPath)};
    QTest::mouseClick(Form.btnLoad, Qt::LeftButton);
  }

  int RowOf(int id) const {
    const TSlotListModel& list = Form.SlotList();
    for (int row = 0; row < list.rowCount(); ++row) {
      if (list.Row(row).Id == id) return row;
    }
    return -1;
  }
  QString NameOnRow(int id) const { return Form.SlotList().Row(RowOf(id)).Name; }

  // Clicks the row of the sound ID, as the user would.
  void ClickRow(int id) { QTest::mouseClick(Form.ListView->viewport(), Qt::LeftButton, {}, RowCentre(id)); }

  // The middle of the row of the sound ID, in the list's viewport.
  QPoint RowCentre(int id) const {
    const QModelIndex index = Form.SlotList().index(RowOf(id), 1);
    Form.ListView->scrollTo(index);
    return Form.ListView->visualRect(index).center();
  }

  // Drags the files onto the row of the sound ID and drops them there, as a
  // file manager would, and waits until the window has imported them.
  TDropResult DropFiles(int id, const std::vector<std::string>& paths) {
    const TDropResult result = DragAndDrop(Form.ListView, RowCentre(id), *FileUris(paths));
    if (result.Dropped) WaitForTheDrop();
    return result;
  }
  // A drop is imported once its event has returned; the list takes files
  // again once it has been.
  void WaitForTheDrop() {
    auto* list = static_cast<TSlotListView*>(Form.ListView);
    if (!QTest::qWaitFor([list] { return list->TakesDrops(); }, 60000)) qWarning("the drop was not imported");
  }

  // Gives the list the focus and presses a key, as for the popup menu's shortcuts.
  void PressInList(int key, Qt::KeyboardModifiers modifiers = {}) {
    Form.ListView->setFocus();
    QTest::keyClick(Form.ListView, static_cast<Qt::Key>(key), modifiers);
  }

  Bytes IndexImage() { return BytesOf(Form.Archive.IndexImage); }
  Bytes DataImage() { return BytesOf(Form.Archive.DataImage); }
};

// A loaded fixture with autoplay off (unless asked for) and the row of `id`
// selected.
struct TEditRig : TWindowRig {
  TArchiveOnDisk Fixture;
  explicit TEditRig(int id = -1, bool autoplay = false) {
    Load(Fixture);
    Form.chkPlay->setChecked(autoplay);
    if (id >= 0) ClickRow(id);
  }
  int SelectedId() const {
    const QModelIndexList rows = Form.ListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : Form.SlotList().Row(rows.first().row()).Id;
  }
  bool IsRed(int id) const {
    return Form.SlotList().index(RowOf(id), 0).data(Qt::ForegroundRole).value<QColor>() == QColor(255, 0, 0);
  }
};

// Runs a Qt Test class offscreen unless another platform is asked for.
#define PELORVANE_WINDOW_TEST_MAIN(TestClass)                                            \
  int main(int argc, char** argv) {                                                      \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication application(argc, argv);                                                \
    QApplication::setApplicationName(QStringLiteral("Pelorvane Sound Editor"));          \
    TestClass test;                                                                      \
    return QTest::qExec(&test, argc, argv);                                              \
  }
