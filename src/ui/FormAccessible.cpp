/*
 * Gives the main window an accessible interface with the Window role and places the visible
 * context menu after its ordinary children. The child count, the lookup by index and the lookup by
 * object must agree on that last position, or a walk of the tree would miss the menu.
 */
#include "ui/FormAccessible.h"

#include <QAccessibleWidget>
#include <QMenu>

#include "ui/main.h"

namespace {

class TFormAccessible : public QAccessibleWidget {
 public:
  explicit TFormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

  int childCount() const override { return QAccessibleWidget::childCount() + (OpenMenu() ? 1 : 0); }

  QAccessibleInterface* child(int index) const override {
    // With 12 ordinary children and the menu open, childCount() is 13 and index 12 is the menu.
    if (QMenu* menu = OpenMenu(); menu && index == QAccessibleWidget::childCount()) {
      return QAccessible::queryAccessibleInterface(menu);
    }
    return QAccessibleWidget::child(index);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (QMenu* menu = OpenMenu(); menu && child && child->object() == menu) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  // Looked up each time: the interface can be asked for while the window is
  // still being built, before the menu exists.
  QMenu* OpenMenu() const {
    auto* menu = widget()->findChild<QMenu*>(QStringLiteral("PopupMenu"), Qt::FindDirectChildrenOnly);
    return menu && menu->isVisible() ? menu : nullptr;
  }
};

// A null result for any other object lets Qt try its other factories.
QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
  auto* form = dynamic_cast<TForm1*>(object);
  return form ? new TFormAccessible(form) : nullptr;
}

}  // namespace

void InstallFormAccessible() { QAccessible::installFactory(FormAccessibleFactory); }
