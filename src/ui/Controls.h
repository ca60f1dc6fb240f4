#pragma once
// Small pieces the main window builds its controls from.
#include <functional>

#include <QIcon>
#include <QLineEdit>
#include <QTableView>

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
class TSlotListView : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

// The 16 x 16 pictures of the Stop and Play buttons: a white square on a red
// disc, a white triangle on a blue disc, on a transparent background.
QIcon StopGlyph();
QIcon PlayGlyph();
