/*
 * Runs Qt's file dialogs and message boxes to their end and turns the outcome into plain return
 * values. A path picked in RunFileDialog goes back through the base class's OpenFile or SaveFile
 * to Chosen, which keeps its folder as the start of the next dialog. The progress box has no loop
 * of its own: it handles events while its caller is in Show, so a long piece of work must call
 * that often and stop once it returns false.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>

QString QtNameFilter(const QString& filter) {
  QStringList parts = filter.split(u'|');
  QStringList filters;
  // Parts go in pairs, and a last one without a partner is dropped: "A|*.a;*.b|B|*.c" gives "A
  // (*.a *.b);;B (*.c)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
  }
  return filters.join(u";;");
}

namespace {

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList files = dialog.selectedFiles();
  // The empty text is still a value, so callers can tell it from the cancelled dialog above.
  return files.isEmpty() ? QString() : files.first();
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

class TQtProgressBox final : public IProgressBox {
 public:
  explicit TQtProgressBox(QWidget* parent) : dialog_(parent) {
    dialog_.setWindowTitle(QApplication::applicationName());
    dialog_.setWindowModality(Qt::ApplicationModal);
    // It shows when the caller makes it, and stays until the caller is done.
    dialog_.setMinimumDuration(0);
    // Wide enough for a window manager to show the application's name whole.
    dialog_.setMinimumWidth(360);
    // A caller may reach the maximum more than once, as a drop does at the end of each file; with
    // these two on, the box would reset and hide there.
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
    dialog_.show();
  }

  bool Show(const QString& text, int value, int maximum) override {
    dialog_.setLabelText(text);
    dialog_.setRange(0, maximum);
    dialog_.setValue(value);
    // Every event: the rest of the window, blocked by the modal box, takes
    // no click, key or close.
    QCoreApplication::processEvents();
    // Read after the events, so a Cancel handled in this very pass already counts.
    return !dialog_.wasCanceled();
  }

 private:
  QProgressDialog dialog_;
};

}  // namespace

std::optional<QString> IDialogs::Chosen(const std::optional<QString>& path) {
  // A cancelled or empty choice leaves the remembered folder as it was.
  if (path && !path->isEmpty()) lastFolder_ = QFileInfo(*path).absolutePath();
  return path;
}

std::optional<QString> TQtDialogs::ShowOpenFile(const QString& filter, bool fileMustExist, const QString& folder) {
  QFileDialog dialog(parent_, QString(), folder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QtNameFilter(filter));
  return RunFileDialog(dialog);
}

std::optional<QString> TQtDialogs::ShowSaveFile(const QString& filter, const QString& proposedName,
                                                const QString& defaultExtension, const QString& folder) {
  QFileDialog dialog(parent_, QString(), folder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilter(QtNameFilter(filter));
  QString suffix = defaultExtension;
  // Qt puts the dot in itself: ".wav" is passed as "wav".
  if (suffix.startsWith(u'.')) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(proposedName);
  return RunFileDialog(dialog);
}

void TQtDialogs::MessageBox(const QString& text) { ShowBox(parent_, QMessageBox::NoIcon, text); }

void TQtDialogs::ErrorBox(const QString& text) { ShowBox(parent_, QMessageBox::Critical, text); }

bool TQtDialogs::ConfirmBox(const QString& text, const QString& accept) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::NoButton, parent_);
  QPushButton* acceptButton = box.addButton(accept, QMessageBox::AcceptRole);
  QPushButton* cancelButton = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancelButton);
  box.setEscapeButton(cancelButton);
  box.exec();
  // Escape and closing the box count as the escape button, so they give false.
  return box.clickedButton() == acceptButton;
}

std::unique_ptr<IProgressBox> TQtDialogs::ProgressBox() { return std::make_unique<TQtProgressBox>(parent_); }
