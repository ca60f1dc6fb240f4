// The window half of the benchmark, run as a child of pelorvane-bench so that
// its start time and peak memory are its own. Modes:
//   noop                    returns at once: the cost of starting a process with the window's libraries
//   start                   builds the window as the editor's program does and prints when it is shown
//   load IDX DAT REPS ID    Load (scripted dialogs) REPS times, then the name searches, then plays slot ID
//   memory IDX DAT LOADS ID Load LOADS times and play slot ID, nothing else: for the peak memory
//   drop IDX DAT ID REPS FILE...  Load, then REPS times: the files dropped onto slot ID, converted and
//                           listed, then undone
// Figures are printed as "name milliseconds" lines on stdout.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "BenchTools.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "app/Editor.h"

namespace {

// Answers the open dialogs from a queue; any message or error box is a failure of the run.
class TScriptedDialogs : public IDialogs {
 public:
  std::deque<QString> Paths;
  QString Failure;

  void MessageBox(const QString& text) override { Failure = text; }
  void ErrorBox(const QString& text) override { Failure = text; }
  bool ConfirmBox(const QString& text, const QString&) override {
    Failure = text;
    return false;
  }
  // A long drop's progress box, never cancelled.
  std::unique_ptr<IProgressBox> ProgressBox() override {
    struct TGoingOn : IProgressBox {
      bool Show(const QString&, int, int) override { return true; }
    };
    return std::make_unique<TGoingOn>();
  }

 protected:
  std::optional<QString> ShowOpenFile(const QString&, bool, const QString&) override {
    if (Paths.empty()) return std::nullopt;
    QString path = Paths.front();
    Paths.pop_front();
    return path;
  }
  std::optional<QString> ShowSaveFile(const QString&, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
};

// Keeps the size of the last image it was asked to play.
class TSilentOutput : public ISoundOutput {
 public:
  int64_t LastImageSize = -1;
  void StopSound() override {}
  void PlayWaveImage(const TByteImage& image) override { LastImageSize = image.Size(); }
};

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void Print(const char* name, double value) {
  std::printf("%s %.3f\n", name, value);
  std::fflush(stdout);
}

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ShowWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pelorvane Sound Editor"));
  TEditor editor;
  editor.Form.show();
  if (!QTest::qWaitForWindowExposed(&editor.Form)) return 1;
  std::printf("shown-at-ns %lld\n", static_cast<long long>(MonotonicNs()));
  return 0;
}

// The name search's own work without the window: the 4096 names and the test.
int CountMatches(TSoundArchive& archive, const QString& text) {
  int found = 0;
  for (int id = 0; id < SoundSlotCount; ++id) {
    QString name = QString::fromStdU16String(archive.SlotName(id));
    found += text.isEmpty() || text == u"Search name" || name.contains(text, Qt::CaseSensitive);
  }
  return found;
}

// Load through the button with the dialogs answered, until the list holds
// its 4096 rows and the window has painted them; returns the milliseconds.
double TimeLoad(TForm1& form, TScriptedDialogs& dialogs, const QString& indexPath, const QString& dataPath) {
  dialogs.Paths = {indexPath, dataPath};
  QElapsedTimer timer;
  timer.start();
  form.btnLoadClick();
  QApplication::processEvents();
  double ms = Ms(timer);
  if (form.SlotList().rowCount() != SoundSlotCount || !dialogs.Failure.isEmpty()) {
    std::fprintf(stderr, "load failed: %s\n", qPrintable(dialogs.Failure));
    std::exit(1);
  }
  return ms;
}

// Plays the slot: typing its ID selects its row, which autoplays; returns the milliseconds.
double TimePlay(TForm1& form, int id) {
  form.chkPlay->setChecked(true);
  QElapsedTimer timer;
  timer.start();
  form.searchID->setText(QString::number(id));
  QApplication::processEvents();
  return Ms(timer);
}

int Run(int argc, char** argv, bool timings) {
  QApplication application(argc, argv);
  const QString indexPath = QString::fromLocal8Bit(argv[2]), dataPath = QString::fromLocal8Bit(argv[3]);
  const int reps = std::atoi(argv[4]);
  const int largestId = std::atoi(argv[5]);
  TScriptedDialogs dialogs;
  TSilentOutput sound;
  TForm1 form(dialogs, sound);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;

  if (!timings) {
    for (int i = 0; i < reps; ++i) TimeLoad(form, dialogs, indexPath, dataPath);
    TimePlay(form, largestId);
    Print("played-bytes", static_cast<double>(sound.LastImageSize));
    return dialogs.Failure.isEmpty() ? 0 : 1;
  }

  // The first Load, into a window that holds nothing yet, is reported on its
  // own; each later one is timed beside a plain read of both files in this
  // same process.
  Print("first-load", TimeLoad(form, dialogs, indexPath, dataPath));
  for (int i = 0; i < reps; ++i) {
    Print("load", TimeLoad(form, dialogs, indexPath, dataPath));
    QElapsedTimer timer;
    timer.start();
    {
      bench::TPlainBytes index = bench::ReadFilePlain(argv[2]);
      bench::TPlainBytes data = bench::ReadFilePlain(argv[3]);
    }
    Print("plain-read", Ms(timer));
  }

  // Name searches: one that lists all 4096 rows, one that lists a few.
  for (const char* text : {"Search name", "sound 7"}) {
    const std::string label = text == std::string("Search name") ? "all" : "some";
    form.searchName->setText(QString::fromLatin1(text));
    for (int i = 0; i < reps; ++i) {
      QElapsedTimer timer;
      timer.start();
      form.btnSearchClick();
      QApplication::processEvents();
      Print(("search-" + label).c_str(), Ms(timer));
      timer.start();
      int found = CountMatches(form.Archive, form.searchName->text());
      Print(("match-" + label).c_str(), Ms(timer));
      if (found != form.SlotList().rowCount()) return 1;
    }
  }

  // Play the largest slot from the full list.
  form.searchName->setText(QStringLiteral("Search name"));
  form.btnSearchClick();
  Print("play-largest", TimePlay(form, largestId));
  Print("played-bytes", static_cast<double>(sound.LastImageSize));
  return dialogs.Failure.isEmpty() ? 0 : 1;
}

// The work of a drop of the files onto the slot: from the drop's return to
// the last file converted, stored and listed. Each drop is undone after it,
// so every one meets the archive as loaded.
int TimeDrops(int argc, char** argv) {
  QApplication application(argc, argv);
  const int id = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]);
  QStringList files;
  for (int i = 6; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  TScriptedDialogs dialogs;
  TSilentOutput sound;
  TForm1 form(dialogs, sound);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  TimeLoad(form, dialogs, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  form.chkPlay->setChecked(false);  // a drop selects its first row, which would play
  for (int i = 0; i < reps; ++i) {
    const int before = form.memo->blockCount();
    QElapsedTimer timer;
    timer.start();
    form.ImportSoundFiles(id, files);
    QApplication::processEvents();
    Print("drop", Ms(timer));
    const QStringList lines = form.memo->toPlainText().split(u'\n').mid(before);
    if (lines.count() != files.size() || !lines.filter(QStringLiteral("not imported")).isEmpty()) {
      std::fprintf(stderr, "the drop failed:\n%s\n", qPrintable(lines.join(u'\n')));
      return 1;
    }
    form.acUndoExecute();
  }
  return dialogs.Failure.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "noop") return 0;
  if (mode == "start") return ShowWindow(argc, argv);
  if ((mode == "load" || mode == "memory") && argc == 6) return Run(argc, argv, mode == "load");
  if (mode == "drop" && argc > 6) return TimeDrops(argc, argv);
  std::fprintf(stderr, "usage: pelorvane-bench-window noop | start | load IDX DAT REPS ID | memory IDX DAT LOADS ID"
                       " | drop IDX DAT ID REPS FILE...\n");
  return 2;
}
