// The program's entry: the application object, the main window, the event loop.
#include <QApplication>

#include "ui/Dialogs.h"
#include "ui/main.h"
#include "wave/qt/QtSoundOutput.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The application title heads the message and error boxes.
  QApplication::setApplicationName(QStringLiteral("Pelorvane Sound Editor"));
  // Both outlive the window, which stops the sound when it goes.
  TQtSoundOutput sound;
  TQtDialogs dialogs(nullptr);
  TForm1 form(dialogs, sound);
  dialogs.SetParent(&form);
  form.show();
  return QApplication::exec();
}
