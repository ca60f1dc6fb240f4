#pragma once
// The editor's one window: the slot list, the log panel and the commands.
// Its code lies in four files, each by one rule:
//   main.cpp          the window itself: construction, the layout, what every
//                     command shares (Run, the log, the boxes), closing, and
//                     the list's rows, colours and selection
//   FileCommands.cpp  the archive's files and the sounds written from it:
//                     Load, Save, Export WAV, a row dragged out
//   EditCommands.cpp  the edits of the archive in memory and their undo:
//                     Change, Delete, Import WAV, a drop, undo, redo
//   ViewCommands.cpp  what only shows the archive: Play, Stop, the searches
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "archive/EditHistory.h"
#include "files/KnownFiles.h"
#include "files/OpenFile.h"
#include "files/SignalCleanup.h"
#include "archive/SoundArchive.h"
#include "ui/FilePaths.h"
#include "wave/SoundOutput.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTemporaryDir;
class IDialogs;
class TKeyFilterEdit;
class TSlotListModel;
class TSlotListView;

class TForm1 : public QWidget {
 public:
  // The dialogs and the sound output are the window's only ways out; both
  // must outlive it.
  TForm1(IDialogs& dialogs, ISoundOutput& sound, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, in declaration order.
  QPlainTextEdit* memo;
  QTableView* ListView;
  QPushButton* btnLoad;
  QPushButton* btnSave;
  TKeyFilterEdit* Edit;
  QPushButton* btnStop;
  QPushButton* btnPlay;
  QLabel* Label1;
  QMenu* PopupMenu;
  QAction* mnImport;
  QAction* mnExport;
  QCheckBox* chkIndex;
  QAction* mnDelete;
  QCheckBox* chkPlay;
  TKeyFilterEdit* searchID;
  TKeyFilterEdit* searchName;
  QPushButton* btnSearch;
  QPushButton* btnName;
  // The list's undo and redo keys; no menu shows them.
  QAction* acUndo;
  QAction* acRedo;

  // The state of the run.
  TSoundArchive Archive;
  // The edits since the Load, to undo and redo, and whether they are saved.
  TEditHistory History;
  TByteImage WaveBuffer;
  QString IndexFileName;
  QString DataFileName;

  // Commands. Each handler that asks for a path hands it to the method that
  // does the work.
  void btnLoadClick();
  void LoadArchive(const QString& indexPath, const QString& dataPath);
  void ListViewSelectItem(int row, bool selected);
  void btnPlayClick();
  void btnStopClick();
  void mnExportClick();
  void EditKeyPress(QChar& key);
  void btnNameClick();
  void mnDeleteClick();
  void mnImportClick();
  void ImportWave(const QString& path);
  // Files dropped onto a row: imported into its slot and the ones after it
  // once the drop event has returned (ImportDroppedFiles), so that the
  // program they came from is not held in its drag until they are.
  void ListViewDragDrop(int row, const QStringList& paths);
  // Imports the files, converted to the stored form, in the order of their
  // names into the slot and the ones after it, as one action to undo; each
  // named as Import WAV names it. Refused whole when they would run past the
  // last slot; a file that cannot be read or converted changes nothing, and
  // the others still go in. One log line for each file. After about half a
  // second a progress box shows how far it has come; its Cancel stops the
  // drop and takes back every file of it, so that the archive is byte for
  // byte as before, as unsaved or not, with nothing of the drop to undo or
  // redo, and one log line says so.
  void ImportSoundFiles(int firstId, QStringList paths);
  void btnSaveClick();
  void SaveArchive(const QString& indexPath, const QString& dataPath);
  void btnSearchClick();
  void searchNameKeyPress(QChar& key);
  void searchIDChange();
  void searchIDKeyPress(QChar& key);
  void acUndoExecute();
  void acRedoExecute();
  // A row dragged out of the list: its slot's WAVE file, as Export WAV
  // writes it and named as export-all names it, for a file manager to copy.
  // Null for a row without a sound, which cannot be dragged.
  QMimeData* ListViewStartDrag(int row);
  bool CanDragOut(int id) const;

  // The colour of a row's text, read from the slot's entry whenever the row
  // is painted: pure red for a deleted slot, else the list's own colour.
  QVariant ListViewAdvancedCustomDrawItem(int id);

  static bool IsDigits(const QString& text);

  // Shared facilities of the commands.
  void AppendLine(const QString& line);
  void ProcessMessages();
  void ShowMessage(const QString& text);
  void ShowError(const QString& message);

  // The slot list's model, for reading its rows.
  const TSlotListModel& SlotList() const { return *model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The close button, Alt+F4 and the window manager's close: the window
  // closes, and the program ends, only once unsaved edits may go, and never
  // while a command runs (a drop behind its progress box).
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class TWaveMode { Play, Save };
  enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
  struct TAnchored {
    QWidget* Control;
    QRect Design;
    int Anchors;
  };

  void CreateControls();
  void ConnectHandlers();
  void Place(QWidget* control, const QRect& design, int anchors);
  void FormResize();
  // Centred on the screen, frame included, when first shown.
  void Centre();
  // The duration label grows to the right to fit its text, never below its
  // designed width.
  void SetDurationText(const QString& text);
  // Runs a command of the user's, catching its failure for the error box.
  // Commands may run one inside another (a selection made by a command);
  // once the last has ended, a drop that waits is started.
  void Run(const std::function<void()>& command);
  // Imports the files of the drop that waits, unless a command runs: its
  // end starts them. A drop is never imported while another command runs.
  void ImportDroppedFiles();
  // True when the archive holds no unsaved edits, or the user chose to
  // discard them; the question says what would lose them.
  bool MayDiscardEdits(const QString& consequence);

  void PrepareWave(int id, TWaveMode mode);
  // Export WAV's dialog and file: WaveBuffer written where the user chooses,
  // but never over a file of the archive.
  void SaveWave();

  // The selected row of the slot list, or -1.
  int SelectedRow() const;
  // Fills the slot list with the slots whose names pass the test. On a
  // failure the rows built so far stay, "Reading error !!!" is logged and the
  // result is false.
  bool RebuildSlotList(const std::function<bool(const QString& name)>& accepts);
  // Makes the edit of the slot through the history, as an action of its own.
  void RecordEdit(const char* what, int id, const std::function<void()>& edit);
  // Logs what an undo or a redo did, shows the rows of its slots as the
  // archive now holds them and selects the first.
  void ShowHistoryStep(const std::optional<TEditHistory::TActionInfo>& step, const QString& done,
                       const QString& none);
  // Shows the rows of the slots (those the list holds) with the names the
  // archive holds, and returns the first row, or -1.
  int ShowSlotNames(const std::vector<int>& ids);
  // Writes the slot's WAVE file into the window's private folder for drags
  // and returns its path. The folder is made on the first drag, and goes,
  // with every file in it, when the window closes or the program is ended by
  // a signal: a file manager may copy a file some time after the drop.
  QString WriteDragFile(int id);
  // Selects the row as a click would; a row already selected is selected
  // again, so that the name box, the buttons and autoplay follow its slot.
  void SelectRow(int row);

  IDialogs& dialogs_;
  ISoundOutput& sound_;
  TSlotListModel* model_;
  TSlotListView* slotListView_;  // the list, ListView
  int running_ = 0;              // the commands running, one inside another
  // Files dropped, waiting to be imported, and the slot of their row.
  struct TDrop {
    int FirstId;
    QStringList Paths;
  };
  std::optional<TDrop> droppedFiles_;
  std::vector<TAnchored> anchored_;
  // The archive's files as this window last read or wrote them: Load
  // remembers the two it read, and each Save the two it wrote.
  TKnownFiles known_;
  // The save dialog's default extension: none until an export sets ".wav".
  QString saveDefaultExt_;
  std::unique_ptr<QTemporaryDir> dragFolder_;
  // The folder and its files, by path, removed at a signal.
  std::map<std::string, TTemporaryRegistration> dragCleanup_;
  bool centred_ = false;
  bool framed_ = false;
};
