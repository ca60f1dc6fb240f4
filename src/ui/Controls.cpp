#include "ui/Controls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

void TKeyFilterEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QString text = enter ? QStringLiteral("\r") : event->text();
  if (keyPress_ && text.size() == 1) {
    QChar key = text[0];
    keyPress_(key);
    const bool full = typedLimit_ > 0 && key.unicode() >= 32 &&
                      this->text().size() - selectedText().size() >= typedLimit_;
    if (key.unicode() == 0 || full) {
      event->accept();
      return;
    }
    if (key != text[0]) {
      QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(key), event->isAutoRepeat());
      QLineEdit::keyPressEvent(&changed);
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TKeyFilterEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!autoSelect_) deselect();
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
