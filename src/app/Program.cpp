// The program's entry: the application object, the main window, the event loop.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "Editor.h"
#include "files/SignalCleanup.h"

namespace {

int RunEditor(int argc, char** argv) {
  QApplication application(argc, argv);
  // The application title heads the message and error boxes.
  QApplication::setApplicationName(QStringLiteral("Pelorvane Sound Editor"));
  TEditor editor;
  editor.Form.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();  // a file-size limit fails a save with "File too large"
  int status = RunEditor(argc, argv);
  // The window and the application are gone by now. Qt 6.4's PulseAudio
  // engine, torn down among the exit-time destructors after a sound has
  // played, can make libpulse abort; nothing is left to save, so the program
  // ends without running them.
  std::fflush(nullptr);
  std::_Exit(status);
}
