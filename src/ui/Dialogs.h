#pragma once
// The window's file dialogs and message boxes behind one small interface, so
// that every command can be driven with scripted answers.
#include <memory>
#include <optional>

#include <QString>

class QWidget;

// A box that shows how far a long piece of work has come, with a Cancel
// button: shown when made, closed when destroyed.
class IProgressBox {
 public:
  virtual ~IProgressBox() = default;
  // Shows the text and the bar at value of maximum, and lets the window
  // repaint and the box take the user's clicks and keys. False once the
  // user has cancelled (Cancel, Escape or the box's close).
  virtual bool Show(const QString& text, int value, int maximum) = 0;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Filters are written "Description|pattern". Each dialog returns the chosen
  // path, an empty text when confirmed with no file name, or nothing when
  // cancelled. Every file dialog opens in the folder of the file last chosen
  // in one during this run; before the first, where the toolkit opens it.
  std::optional<QString> OpenFile(const QString& filter, bool fileMustExist) {
    return Chosen(ShowOpenFile(filter, fileMustExist, lastFolder_));
  }
  // No question is asked before an existing file is replaced. The default
  // extension (with its dot, or empty) is added to a name typed without one.
  std::optional<QString> SaveFile(const QString& filter, const QString& proposedName,
                                  const QString& defaultExtension) {
    return Chosen(ShowSaveFile(filter, proposedName, defaultExtension, lastFolder_));
  }
  // A modal box with the text, one OK button and no icon.
  virtual void MessageBox(const QString& text) = 0;
  // A modal box with an error icon, one OK button and the text as given.
  virtual void ErrorBox(const QString& text) = 0;
  // A modal box with a warning icon, the text and two buttons, `accept` and
  // "Cancel"; Cancel is the default, so Enter and Escape both cancel. True
  // only when `accept` was pressed.
  virtual bool ConfirmBox(const QString& text, const QString& accept) = 0;
  // A progress box, modal: while it is up, it alone takes the user's clicks
  // and keys, and the window's close is refused, so no other command starts.
  virtual std::unique_ptr<IProgressBox> ProgressBox() = 0;

 protected:
  // The dialogs themselves, opened in the folder given (empty: the toolkit's choice).
  virtual std::optional<QString> ShowOpenFile(const QString& filter, bool fileMustExist, const QString& folder) = 0;
  virtual std::optional<QString> ShowSaveFile(const QString& filter, const QString& proposedName,
                                              const QString& defaultExtension, const QString& folder) = 0;

 private:
  // Remembers the folder of a chosen path.
  std::optional<QString> Chosen(const std::optional<QString>& path);
  QString lastFolder_;
};

// "Sound index|soundidx.mul" in the form Qt's dialogs take: "Sound index (soundidx.mul)".
QString QtNameFilter(const QString& filter);

// The real dialogs and boxes, titled with the application's name.
class TQtDialogs : public IDialogs {
 public:
  explicit TQtDialogs(QWidget* parent) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void MessageBox(const QString& text) override;
  void ErrorBox(const QString& text) override;
  bool ConfirmBox(const QString& text, const QString& accept) override;
  // A QProgressDialog.
  std::unique_ptr<IProgressBox> ProgressBox() override;

 protected:
  std::optional<QString> ShowOpenFile(const QString& filter, bool fileMustExist, const QString& folder) override;
  std::optional<QString> ShowSaveFile(const QString& filter, const QString& proposedName,
                                      const QString& defaultExtension, const QString& folder) override;

 private:
  QWidget* parent_;
};
