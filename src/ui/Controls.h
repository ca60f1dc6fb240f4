#pragma once
// Small pieces the main window builds its controls from.
#include <functional>

#include <QIcon>
#include <QLineEdit>
#include <QTableView>

class QMimeData;

// A one-line edit box whose characters pass a handler first, whichever way
// they come in: typed, pasted (by key, context menu or middle click), dropped
// or committed by an input method. The handler may change the character or
// set it to 0 to discard it, whatever modifiers are held. Keys that type no
// character (arrows, Delete, Home, End, the Page keys) and shortcuts (exactly
// Ctrl or Ctrl+Shift) keep the line edit's own behaviour and are not shown to
// it; Ctrl+M, which types character 13, reaches it as Enter does.
class TKeyFilterEdit : public QLineEdit {
 public:
  using TKeyPress = std::function<void(QChar& key)>;

  explicit TKeyFilterEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  void SetKeyPress(TKeyPress handler) { keyPress_ = std::move(handler); }
  // Off: the text is not selected when the box gets the focus by Tab.
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  // The most characters that the user can make the text hold (0: no limit);
  // text set by the program is not cut.
  void SetTypedLimit(int limit) { typedLimit_ = limit; }
  // Inserts the clipboard's text (or the X selection's) as far as the
  // handler and the limit let it in.
  void PasteFiltered(bool selection = false);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // The characters of the text that the handler lets in. A character beyond
  // U+FFFF is shown to the handler as its first UTF-16 unit.
  QString Filtered(const QString& text);
  // The start of the text that fits the limit when `replaced` characters of
  // the box give way to it.
  QString Fitted(const QString& text, int replaced) const;
  void InsertFiltered(const QString& text);

  TKeyPress keyPress_;
  bool autoSelect_ = true;
  int typedLimit_ = 0;
};

// The slot list: a table whose Home and End go to the first and the last
// row, as in any list on the desktop (a table's own go to the first and last
// column of the row, which in a list of rows moves nothing).
//
// Drag and drop, with files as a file manager gives and takes them: a row
// that the model lets be dragged is offered as what the window makes of it
// (a file); files dropped onto a row are handed to the window with the row.
// While files are dragged over the list, the whole row under the pointer is
// framed as the target. A drop is always a copy, so that the other side never
// removes the files it gave, nor keeps only a link to a file the window gave;
// the list's own rows, and what is not files, are refused, and so is a drop
// below the rows.
class TSlotListView : public QTableView {
 public:
  using TDragOut = std::function<QMimeData*(int row)>;
  using TDropFiles = std::function<void(int row, const QStringList& paths)>;

  explicit TSlotListView(QWidget* parent = nullptr);

  // What a drag of the row carries; null: no drag.
  void SetDragOut(TDragOut handler) { dragOut_ = std::move(handler); }
  void SetDropFiles(TDropFiles handler) { dropFiles_ = std::move(handler); }
  // Off: files dragged over the list are refused, as while a command runs.
  void SetTakesDrops(bool on) { takesDrops_ = on; }
  bool TakesDrops() const { return takesDrops_; }

  // The local paths of the files the data offers; empty unless it offers
  // files and nothing else.
  static QStringList DroppedFiles(const QMimeData& data);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool TakesDrop(const QDropEvent& event) const;
  // The row framed as the target of a drop; -1: none.
  void ShowDropRow(int row);
  QRect RowRect(int row) const;

  TDragOut dragOut_;
  TDropFiles dropFiles_;
  bool takesDrops_ = true;
  int dropRow_ = -1;
};

// The 16 x 16 pictures of the Stop and Play buttons: a white square on a red
// disc, a white triangle on a blue disc, on a transparent background.
QIcon StopGlyph();
QIcon PlayGlyph();
