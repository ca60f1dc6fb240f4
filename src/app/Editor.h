#pragma once
// The editor as the program runs it: the main window with the real dialogs
// and the real sound output, both outliving the window, which stops the
// sound when it goes.
#include "ui/Dialogs.h"
#include "ui/main.h"
#include "wave/qt/QtSoundOutput.h"

struct TEditor {
  TEditor() { Dialogs.SetParent(&Form); }

  TQtSoundOutput Sound;
  TQtDialogs Dialogs{nullptr};
  TForm1 Form{Dialogs, Sound};
};
