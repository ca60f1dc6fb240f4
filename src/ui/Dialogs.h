#pragma once
// The window's file dialogs and message boxes behind one small interface, so
// that every command can be driven with scripted answers.
#include <optional>

#include <QString>

class QWidget;

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Filters are written "Description|pattern". Each dialog returns the chosen
  // path, an empty text when confirmed with no file name, or nothing when
  // cancelled.
  virtual std::optional<QString> OpenFile(const QString& filter, bool fileMustExist) = 0;
  // No question is asked before an existing file is replaced. The default
  // extension (with its dot, or empty) is added to a name typed without one.
  virtual std::optional<QString> SaveFile(const QString& filter, const QString& proposedName,
                                          const QString& defaultExtension) = 0;
  // A modal box with the text, one OK button and no icon.
  virtual void MessageBox(const QString& text) = 0;
  // A modal box with an error icon, one OK button and the text as given.
  virtual void ErrorBox(const QString& text) = 0;
};

// "Sound index|soundidx.mul" in the form Qt's dialogs take: "Sound index (soundidx.mul)".
QString QtNameFilter(const QString& filter);

// The real dialogs and boxes, titled with the application's name.
class TQtDialogs : public IDialogs {
 public:
  explicit TQtDialogs(QWidget* parent) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<QString> OpenFile(const QString& filter, bool fileMustExist) override;
  std::optional<QString> SaveFile(const QString& filter, const QString& proposedName,
                                  const QString& defaultExtension) override;
  void MessageBox(const QString& text) override;
  void ErrorBox(const QString& text) override;

 private:
  QWidget* parent_;
};
