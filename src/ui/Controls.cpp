#include "ui/Controls.h"

#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStyleOption>
#include <QUrl>

#include <memory>

void TKeyFilterEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    PasteFiltered();
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QString text = enter ? QStringLiteral("\r") : event->text();
  if (!keyPress_ || text.isEmpty() || event->key() == Qt::Key_Delete) return QLineEdit::keyPressEvent(event);
  // X11 hands Delete over with the text "\x7f" and Ctrl+letter with control
  // characters: those are editing keys and shortcuts, not typed characters.
  // Ctrl+M excepted: its character 13 is Enter's, and acts as Enter does.
  const bool control = text[0].unicode() < 32 || text[0].unicode() == 127;
  const bool ctrlM = !enter && text == u"\r";
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // The line edit takes a key with exactly Ctrl or Ctrl+Shift for a shortcut
  // (a formatting character excepted) and inserts the text of every other
  // key, whatever else is held: Ctrl+Alt (AltGr on some systems), Meta, Alt,
  // Shift. So every text that it would insert passes the filter instead.
  const bool shortcut = (control && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) ||
                        ((modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) &&
                         text[0].category() != QChar::Other_Format);
  if (shortcut && !ctrlM) return QLineEdit::keyPressEvent(event);
  if (control) {
    // Enter, Backspace, Escape: the handler may act on them or discard
    // them; what it lets through the line edit handles as a key.
    QChar key = text[0];
    keyPress_(key);
    if (key.unicode() == 0) return event->accept();
    return QLineEdit::keyPressEvent(event);
  }
  InsertFiltered(Filtered(text));
  event->accept();
}

void TKeyFilterEdit::PasteFiltered(bool selection) {
  if (isReadOnly()) return;
  InsertFiltered(Filtered(QGuiApplication::clipboard()->text(selection ? QClipboard::Selection
                                                                       : QClipboard::Clipboard)));
}

void TKeyFilterEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The standard menu, with its Paste going through the filter. The menu's
  // items have no names; Paste is the one bound to the paste slot.
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
      connect(action, &QAction::triggered, this, [this] { PasteFiltered(); });
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void TKeyFilterEdit::mouseReleaseEvent(QMouseEvent* event) {
  // X11 pastes its selection on a middle click.
  if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    PasteFiltered(true);
    return event->accept();
  }
  QLineEdit::mouseReleaseEvent(event);
}

void TKeyFilterEdit::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasText()) return QLineEdit::dropEvent(event);
  // Moving text within the box takes it from where it was.
  const bool moved = event->source() == this && event->dropAction() == Qt::MoveAction;
  QMimeData filtered;
  filtered.setText(Fitted(Filtered(event->mimeData()->text()), moved ? selectedText().size() : 0));
  QDropEvent passed(event->position(), event->possibleActions(), &filtered, event->buttons(), event->modifiers());
  passed.setDropAction(event->dropAction());
  QLineEdit::dropEvent(&passed);
  event->setDropAction(passed.dropAction());
  event->setAccepted(passed.isAccepted());
}

void TKeyFilterEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (event->commitString().isEmpty()) return QLineEdit::inputMethodEvent(event);
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(Fitted(Filtered(event->commitString()), selectedText().size() + event->replacementLength()),
                           event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
}

QString TKeyFilterEdit::Filtered(const QString& text) {
  QString kept;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    QChar key = text[i];
    // Control characters never enter as text; Enter and Backspace act only as keys.
    if (key.unicode() < 32 || key.unicode() == 127) key = QChar();
    else if (keyPress_) keyPress_(key);
    if (key == text[i]) kept += text.mid(i, units);
    else if (!key.isNull()) kept += key;
    i += units;
  }
  return kept;
}

QString TKeyFilterEdit::Fitted(const QString& text, int replaced) const {
  if (typedLimit_ <= 0) return text;
  const qsizetype room = std::max<qsizetype>(0, typedLimit_ - (this->text().size() - replaced));
  QString fitted = text.left(room);
  if (!fitted.isEmpty() && fitted.back().isHighSurrogate()) fitted.chop(1);
  return fitted;
}

void TKeyFilterEdit::InsertFiltered(const QString& text) {
  const QString fitted = Fitted(text, static_cast<int>(selectedText().size()));
  if (!fitted.isEmpty()) insert(fitted);
}

void TKeyFilterEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!autoSelect_) deselect();
}

QModelIndex TSlotListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // With Ctrl the table's Home and End go to the first and the last row.
  if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
  return QTableView::moveCursor(action, modifiers);
}

TSlotListView::TSlotListView(QWidget* parent) : QTableView(parent) {
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  // The table would frame the one cell under the pointer; the list frames
  // the whole row (paintEvent).
  setDropIndicatorShown(false);
}

QStringList TSlotListView::DroppedFiles(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

QRect TSlotListView::RowRect(int row) const {
  QRect rect = visualRect(model()->index(row, 0));
  rect.setLeft(0);
  rect.setRight(viewport()->width() - 1);
  return rect;
}

void TSlotListView::startDrag(Qt::DropActions) {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty() || !dragOut_) return;
  std::unique_ptr<QMimeData> data(dragOut_(rows.first().row()));
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data.release());
  // The row goes with the pointer, held where it was picked up.
  const QRect row = RowRect(rows.first().row());
  drag->setPixmap(viewport()->grab(row));
  drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool TSlotListView::TakesDrop(const QDropEvent& event) const {
  return dropFiles_ && takesDrops_ && event.source() != this && (event.possibleActions() & Qt::CopyAction) &&
         !DroppedFiles(*event.mimeData()).isEmpty();
}

void TSlotListView::ShowDropRow(int row) {
  if (row == dropRow_) return;
  dropRow_ = row;
  viewport()->update();
}

void TSlotListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!TakesDrop(*event)) return event->ignore();
  QTableView::dragEnterEvent(event);  // the table's drag state
  // Taken wherever it enters, so that the moves that follow (one comes at
  // once) can find a row.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TSlotListView::dragMoveEvent(QDragMoveEvent* event) {
  QTableView::dragMoveEvent(event);  // scrolls the list while the pointer is near its edge
  const QModelIndex index = indexAt(event->position().toPoint());
  const bool onRow = index.isValid() && TakesDrop(*event);
  ShowDropRow(onRow ? index.row() : -1);
  if (!onRow) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TSlotListView::dragLeaveEvent(QDragLeaveEvent* event) {
  QTableView::dragLeaveEvent(event);
  ShowDropRow(-1);
}

void TSlotListView::dropEvent(QDropEvent* event) {
  // What the table does at the end of any drop, and the frame goes.
  stopAutoScroll();
  setState(NoState);
  ShowDropRow(-1);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid() || !TakesDrop(*event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  dropFiles_(index.row(), DroppedFiles(*event->mimeData()));
}

void TSlotListView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (dropRow_ < 0 || dropRow_ >= model()->rowCount()) return;
  QPainter painter(viewport());
  QStyleOption option;
  option.initFrom(this);
  option.rect = RowRect(dropRow_);
  style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
}

namespace {

QIcon DrawGlyph(const QColor& disc, const std::function<void(QPainter&)>& drawSymbol) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  painter.setBrush(Qt::white);
  drawSymbol(painter);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

QIcon StopGlyph() {
  return DrawGlyph(QColor(220, 0, 0), [](QPainter& p) { p.drawRect(QRectF(5, 5, 6, 6)); });
}

QIcon PlayGlyph() {
  return DrawGlyph(QColor(0, 80, 220), [](QPainter& p) {
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(12, 8), QPointF(6, 12)}));
  });
}
