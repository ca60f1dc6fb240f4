// The window on a real X server (the test command runs this program under
// scripts/with-xvfb.sh, with and without a window manager): real key and
// mouse events sent through XTest by xdotool, where offscreen events cannot
// show how the toolkit hands keys, the clipboard and sizes to the window.
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "ui/Controls.h"
#include "wave/Conversion.h"

namespace {

// How long a condition may take to come true: generous, for a machine under load.
constexpr int Patience = 30000;

// Runs xdotool and returns what it printed. A search that finds nothing
// fails quietly.
QString Xdo(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  const bool search = arguments.value(0) == QStringLiteral("search");
  if (!xdotool.waitForFinished(30000) || (xdotool.exitCode() != 0 && !search)) {
    qWarning("xdotool %s failed: %s", qPrintable(arguments.join(u' ')), xdotool.readAllStandardError().constData());
  }
  return QString::fromUtf8(xdotool.readAllStandardOutput());
}

void Keys(const QString& keys) {
  Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + keys.split(u' '));
}

// Moves the pointer to a point of the widget and clicks the button there.
void Click(QWidget* widget, QPoint at, int button = 1) {
  const QPoint global = widget->mapToGlobal(at);
  Xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()), QStringLiteral("click"),
       QString::number(button)});
}

// Where an X window lies on the screen, and its size, as the server has them.
QRect ServerGeometry(const QString& window) {
  QRect geometry;
  for (const QString& line :
       Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n')) {
    if (line.startsWith(QStringLiteral("X="))) geometry.moveLeft(line.mid(2).toInt());
    if (line.startsWith(QStringLiteral("Y="))) geometry.moveTop(line.mid(2).toInt());
    if (line.startsWith(QStringLiteral("WIDTH="))) geometry.setWidth(line.mid(6).toInt());
    if (line.startsWith(QStringLiteral("HEIGHT="))) geometry.setHeight(line.mid(7).toInt());
  }
  return geometry;
}

QSize ServerSize(const QString& window) { return ServerGeometry(window).size(); }

// Moves the pointer to a point of an X window and returns where that is on
// the screen (xdotool places a point of a framed window rightly, though the
// position it reports for the window itself may count the frame twice).
QPoint PointerOn(const QString& window, QPoint at) {
  Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
       QString::number(at.x()), QString::number(at.y())});
  QPoint pointer;
  for (const QString& line : Xdo({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(u'\n')) {
    if (line.startsWith(QStringLiteral("X="))) pointer.setX(line.mid(2).toInt());
    if (line.startsWith(QStringLiteral("Y="))) pointer.setY(line.mid(2).toInt());
  }
  return pointer;
}

// The visible X windows whose names match the pattern.
QStringList Windows(const QString& pattern) {
  return Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
      .split(u'\n', Qt::SkipEmptyParts);
}

// Waits for the window with the title to open, gives it the keyboard,
// answers it with keys and waits until it has closed.
void Answer(const QString& title, const std::function<void()>& keys) {
  QString window;
  QTRY_VERIFY_WITH_TIMEOUT(!(window = Windows(u'^' + title + u'$').value(0)).isEmpty(), Patience);
  Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  keys();
  QTRY_VERIFY_WITH_TIMEOUT(!Windows(u'^' + title + u'$').contains(window), Patience);
}

// Answers the real file dialog with the title with a path typed into its
// file name box.
void AnswerFileDialog(const QString& title, const QString& path) {
  Answer(title, [&] {
    Keys(QStringLiteral("ctrl+a"));
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), path});
    Keys(QStringLiteral("Return"));
  });
}

// Whether a window manager runs on the display: it names its own window on
// the root window, as the standard asks.
bool WindowManagerRuns() {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
  xprop.waitForFinished(30000);
  return xprop.readAllStandardOutput().contains("window id");
}

// Drags with the left button from one point of the screen to another, as a
// hand does: a press, a first short move, on to the target in steps, a rest
// there, and the release. xdotool makes the gesture on its own while the test
// goes on: a drag that the test's own window starts holds the test in the
// toolkit's drag loop until the drop, and either side answers the other
// while the pointer moves.
void StartDrag(QProcess& xdotool, QPoint from, QPoint to) {
  auto point = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
  QStringList arguments = QStringList{QStringLiteral("mousemove")} + point(from) + QStringList{"mousedown", "1"};
  constexpr int Steps = 8;
  for (int step = 0; step <= Steps; ++step) {
    const QPoint at = step == 0 ? from + QPoint(12, 6) : from + (to - from) * step / Steps;
    arguments << QStringLiteral("mousemove") << point(at) << QStringLiteral("sleep") << QStringLiteral("0.15");
  }
  arguments << QStringLiteral("mousemove") << point(to + QPoint(2, 1)) << QStringLiteral("sleep") << QStringLiteral("0.5");
  arguments << QStringLiteral("mouseup") << QStringLiteral("1");
  xdotool.start(QStringLiteral("xdotool"), arguments);
}

// The stand-in for a file manager (FileDragHelper.cpp), offering files or
// taking them; ended when the test ends.
struct TFileManager {
  QProcess Process;
  QString Said;
  QRect Geometry;  // its window on the screen
  explicit TFileManager(const QStringList& arguments) {
    Process.start(QStringLiteral(PELORVANE_DRAG_HELPER_PATH), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(Says(QStringLiteral("ready")), Patience);
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = Windows(QStringLiteral("^File drag helper$")).value(0)).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!(Geometry = ServerGeometry(window)).isEmpty(), Patience);
  }
  ~TFileManager() {
    Process.terminate();
    Process.waitForFinished(Patience);
  }
  // Whether it has printed the line.
  bool Says(const QString& line) {
    Said += QString::fromUtf8(Process.readAllStandardOutput());
    return Said.split(u'\n').contains(line);
  }
};

// The real program, started on the display, and its window once shown; it
// is ended when the test ends.
struct TRealProgram {
  QProcess Process;
  QString Window;
  // The program's working folder: where its file dialogs would open by themselves.
  QTemporaryDir WorkingFolder;
  // The program's temporary folder ($TMPDIR), where it keeps the files of drags.
  QTemporaryDir TemporaryFolder;
  TRealProgram() {
    Process.setProcessChannelMode(QProcess::ForwardedChannels);
    Process.setWorkingDirectory(WorkingFolder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), TemporaryFolder.path());
    Process.setProcessEnvironment(environment);
    Process.start(QStringLiteral(PELORVANE_EDITOR_PATH), {});
    if (!Process.waitForStarted()) return;
    Window = Xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^Pelorvane Sound Editor")})
                 .section(u'\n', 0, 0);
  }
  ~TRealProgram() {
    Process.terminate();
    Process.waitForFinished(10000);
  }
  // Clicks at a point of the window.
  void ClickAt(int x, int y) const {
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), Window, QString::number(x), QString::number(y),
         QStringLiteral("click"), QStringLiteral("1")});
  }
  // Loads the pair in the folder through the program's own file dialogs. The
  // second dialog opens in the folder of the first file: its name alone finds it.
  void LoadThroughDialogs(const QString& folder) const {
    ClickAt(428, 280);  // Load
    AnswerFileDialog(QStringLiteral("Open"), folder + QStringLiteral("/soundidx.mul"));
    AnswerFileDialog(QStringLiteral("Open"), QStringLiteral("sound.mul"));
  }
};

// Another program, flock(1), holding an exclusive lock on a file until it
// is ended: flock holds it for as long as cat runs, that is until cat's input
// is closed.
struct TLockHolder {
  QProcess Process;
  explicit TLockHolder(const std::string& path) {
    Process.start(QStringLiteral("flock"), {QStringLiteral("-x"), Q(path), QStringLiteral("cat")});
    QTRY_VERIFY_WITH_TIMEOUT(IsLocked(path), Patience);
  }
  ~TLockHolder() {
    Process.closeWriteChannel();
    Process.waitForFinished(Patience);
  }
  static bool IsLocked(const std::string& path) {
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), QStringLiteral("-s"), Q(path),
                                                         QStringLiteral("true")}) != 0;
  }
};

// A loaded fixture with autoplay off, the window active and row 1 clicked.
struct TRealRig : TWindowRig {
  TArchiveOnDisk Fixture;
  TRealRig() {
    Load(Fixture);
    Form.chkPlay->setChecked(false);
    Form.activateWindow();
    if (!QTest::qWaitForWindowActive(&Form)) qWarning("the window was not activated");
    ClickRowByMouse(1);
  }
  void ClickRowByMouse(int id) {
    const QModelIndex index = Form.SlotList().index(RowOf(id), 1);
    Form.ListView->scrollTo(index);
    Click(Form.ListView->viewport(), Form.ListView->visualRect(index).center());
  }
  // Clicks at the right end of an edit box, so that the cursor stands at the end.
  void ClickEnd(QLineEdit* edit) { Click(edit, {edit->width() - 4, edit->height() / 2}); }
};

}  // namespace

class RealDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  void nameBoxKeysAndClipboard() {
    TRealRig rig;
    TKeyFilterEdit* edit = rig.Form.Edit;
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_song"), Patience);
    rig.ClickEnd(edit);
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), Patience);
    Keys(QStringLiteral("BackSpace Home Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("ird_son"), Patience);
    Keys(QStringLiteral("shift+Delete"));  // cuts nothing: no selection
    Keys(QStringLiteral("ctrl+a ctrl+c"));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("ird_son"), Patience);
    Xdo({QStringLiteral("type"), QStringLiteral("a b!c")});
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("abc"), Patience);
    Keys(QStringLiteral("ctrl+z"));  // the typing undone: the text before it
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("ird_son"), Patience);

    // Pasted text passes the filter and the 39-character limit.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("x y!z\u00e9") + QString(45, u'q'));
    Keys(QStringLiteral("ctrl+a ctrl+v"));
    const QString pasted = QStringLiteral("xyz") + QString(36, u'q');
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), pasted, Patience);
    Keys(QStringLiteral("ctrl+v"));
    Keys(QStringLiteral("End w"));
    Keys(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), pasted, Patience);
    QCOMPARE(QString::fromStdU16String(rig.Form.Archive.SlotName(1)), pasted);
  }

  // Real keys with Ctrl+Alt (AltGr on some systems), Meta (the Super key),
  // Alt and Shift type only what the filter lets through, up to the limit;
  // the shortcuts (exactly Ctrl) still edit.
  void keysWithModifiers() {
    TRealRig rig;
    TKeyFilterEdit* edit = rig.Form.Edit;
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_song"), Patience);
    rig.ClickEnd(edit);
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), Patience);
    Keys(QStringLiteral("ctrl+alt+comma ctrl+alt+shift+1 super+space shift+comma ctrl+alt+shift+a "
                        "super+x ctrl+alt+9 alt+b shift+a shift+minus"));
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_songx9bA_"), Patience);

    Keys(QStringLiteral("ctrl+a BackSpace"));
    Xdo({QStringLiteral("type"), QString(37, u'q')});
    Keys(QStringLiteral("ctrl+alt+1 super+2 ctrl+alt+9 alt+7 super+shift+a ctrl+a"));
    const QString full = QString(37, u'q') + QStringLiteral("12");
    QTRY_COMPARE_WITH_TIMEOUT(edit->selectedText(), full, Patience);
    QCOMPARE(edit->text(), full);
    Keys(QStringLiteral("ctrl+x"));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), full, Patience);
    QCOMPARE(edit->text(), QString());
    Keys(QStringLiteral("ctrl+z Home Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), full.mid(1), Patience);
    Keys(QStringLiteral("ctrl+alt+v End ctrl+v"));  // Ctrl+Alt+V is no paste; the paste is cut at 39
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), full.mid(1) + u'q', Patience);

    TKeyFilterEdit* id = rig.Form.searchID;
    rig.ClickEnd(id);
    QTRY_VERIFY_WITH_TIMEOUT(id->hasFocus(), Patience);
    Keys(QStringLiteral("ctrl+a BackSpace ctrl+alt+comma super+f shift+x ctrl+alt+1 super+space alt+x"));
    QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("f1x"), Patience);
  }

  void nameBoxMenuAndMiddleClickPaste() {
    TRealRig rig;
    TKeyFilterEdit* edit = rig.Form.Edit;
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_song"), Patience);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("-Door \u00e9/99") + QString(40, u'w'));
    rig.ClickEnd(edit);
    Click(edit, {edit->width() - 4, edit->height() / 2}, 3);
    QMenu* menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())), Patience);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(QStringLiteral("&Paste"))) paste = action;
    }
    QVERIFY(paste);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->actionGeometry(paste).isEmpty(), Patience);
    Click(menu, menu->actionGeometry(paste).center());
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_song-Door99") + QString(23, u'w'), Patience);

    // X11's middle click pastes the selection, through the same filter.
    rig.ClickRowByMouse(10);
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("Door/Creak"), Patience);
    QGuiApplication::clipboard()->setText(QStringLiteral("+a b"), QClipboard::Selection);
    rig.ClickEnd(edit);
    Click(edit, {edit->width() - 4, edit->height() / 2}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("Door/Creakab"), Patience);
  }

  void searchIdKeys() {
    TRealRig rig;
    TKeyFilterEdit* id = rig.Form.searchID;
    rig.ClickEnd(id);
    QTRY_VERIFY_WITH_TIMEOUT(id->hasFocus(), Patience);
    Keys(QStringLiteral("ctrl+a BackSpace 1 2 X 0"));
    QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("120"), Patience);
    Keys(QStringLiteral("BackSpace Home Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("2"), Patience);
    Keys(QStringLiteral("Home 1"));
    QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("12"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(12), rig.Form.Edit->text(), Patience);
  }

  void listKeysAndPopupMenu() {
    TRealRig rig;
    QTRY_VERIFY_WITH_TIMEOUT(rig.Form.ListView->hasFocus(), Patience);
    Keys(QStringLiteral("Insert"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.Requests.size(), size_t{3}, Patience);
    QCOMPARE(rig.Dialogs.Requests.back().Filter, QStringLiteral("WAVE Audio File|*.wav"));
    QVERIFY(!rig.Dialogs.Requests.back().Save);
    Keys(QStringLiteral("ctrl+e"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.Requests.size(), size_t{4}, Patience);
    QVERIFY(rig.Dialogs.Requests.back().Save);
    QCOMPARE(rig.Dialogs.Requests.back().ProposedName, QStringLiteral("bird_song"));
    Keys(QStringLiteral("Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), QStringLiteral("No sound"), Patience);

    const QModelIndex row = rig.Form.SlotList().index(rig.RowOf(10), 1);
    Click(rig.Form.ListView->viewport(), rig.Form.ListView->visualRect(row).center(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Form.PopupMenu->isVisible(), Patience);
    Keys(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Form.PopupMenu->isVisible(), Patience);
  }

  // Home and End select the first and the last row, and show it.
  void listHomeAndEnd() {
    TRealRig rig;
    QTableView* list = rig.Form.ListView;
    QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), Patience);
    auto selectedRow = [list] {
      const QModelIndexList rows = list->selectionModel()->selectedRows();
      return rows.isEmpty() ? -1 : rows.first().row();
    };
    auto shown = [list](int row) {
      return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
    };
    Keys(QStringLiteral("End"));
    QTRY_COMPARE_WITH_TIMEOUT(selectedRow(), 4095, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(shown(4095), Patience);
    Keys(QStringLiteral("Home"));
    QTRY_COMPARE_WITH_TIMEOUT(selectedRow(), 0, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(shown(0), Patience);
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("No sound"));  // the row's selection ran
  }

  // Ctrl+M types character 13, which acts as Enter: Change in the name box,
  // Search in the name search box; neither box takes the character.
  void ctrlMActsAsEnter() {
    TRealRig rig;
    TKeyFilterEdit* edit = rig.Form.Edit;
    QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("bird_song"), Patience);
    rig.ClickEnd(edit);
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), Patience);
    Keys(QStringLiteral("x ctrl+m"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), QStringLiteral("bird_songx"), Patience);
    QCOMPARE(QString::fromStdU16String(rig.Form.Archive.SlotName(1)), QStringLiteral("bird_songx"));
    QCOMPARE(edit->text(), QStringLiteral("bird_songx"));

    TKeyFilterEdit* search = rig.Form.searchName;
    rig.ClickEnd(search);
    QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), Patience);
    Keys(QStringLiteral("ctrl+a BackSpace"));
    Xdo({QStringLiteral("type"), QStringLiteral("Sound")});
    QTRY_COMPARE_WITH_TIMEOUT(search->text(), QStringLiteral("Sound"), Patience);
    Keys(QStringLiteral("ctrl+m"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Form.SlotList().rowCount(), 1, Patience);
    QCOMPARE(rig.LogLines().last(), QStringLiteral("Found: 1"));
    QCOMPARE(search->text(), QStringLiteral("Sound"));
  }

  // Another program holds a file of a pair: Load and Save, clicked, fail at
  // once, with the error box after their log lines, while that program
  // still holds the lock. A failed Load keeps the archive; a failed Save
  // leaves both files as they were, with nothing beside them.
  void anotherProgramsLockFailsAtOnce_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("Load, index held") << false << "soundidx.mul" << QStringList{"Loading soundidx.mul ..."};
    QTest::newRow("Load, data held") << false << "sound.mul"
                                     << QStringList{"Loading soundidx.mul ...", "IDs: 8", "Loading sound.mul ..."};
    QTest::newRow("Save, index held") << true << "soundidx.mul"
                                      << QStringList{"Creating files ...", "Saving soudidx.mul ..."};
    QTest::newRow("Save, data held") << true << "sound.mul"
                                     << QStringList{"Creating files ...", "Saving soudidx.mul ...",
                                                    "Saving sound.mul ..."};
  }
  void anotherProgramsLockFailsAtOnce() {
    QFETCH(bool, save);
    QFETCH(QString, held);
    QFETCH(QStringList, log);
    TRealRig rig;
    TempDir out;
    const std::string index = out / "soundidx.mul", data = out / "sound.mul", locked = out / held.toStdString();
    WriteFile(index, Pattern(100, 3));
    WriteFile(data, Pattern(300, 4));
    TLockHolder holder(locked);
    const Bytes loadedIndex = BytesOf(rig.Form.Archive.IndexImage);
    const int before = rig.LogSize();

    rig.Dialogs.Answers = {Q(index), Q(data)};
    QPushButton* button = save ? rig.Form.btnSave : rig.Form.btnLoad;
    Click(button, button->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(rig.Dialogs.Errors.size(), 1, Patience);
    QCOMPARE(rig.LogSince(before), log);
    QCOMPARE(rig.Dialogs.Errors[0], QStringLiteral("Cannot %1 file \"%2\". The file is locked by another program.")
                                        .arg(save ? QStringLiteral("create") : QStringLiteral("open"), Q(locked)));
    QVERIFY(TLockHolder::IsLocked(locked));
    QVERIFY(ReadFile(index) == Pattern(100, 3));
    QVERIFY(ReadFile(data) == Pattern(300, 4));
    QCOMPARE(out.FileNames(), (std::vector<std::string>{"sound.mul", "soundidx.mul"}));
    QVERIFY(BytesOf(rig.Form.Archive.IndexImage) == loadedIndex);
    QCOMPARE(rig.Form.SlotList().rowCount(), 4096);
  }

  // A click on Load that reaches the window while a Save holds the lock of
  // the index it replaces runs only once the Save has ended: the window
  // never meets a lock of its own. The click is sent when the save logs its
  // data file's step, and is in the window's queue before the save processes
  // pending window messages there.
  void aClickDuringASaveRunsAfterIt() {
    TRealRig rig;
    TempDir out;
    const std::string index = out / "soundidx.mul", data = out / "sound.mul";
    WriteFile(index, Pattern(100, 3));
    WriteFile(data, Pattern(300, 4));
    // A small window of the test's own, resized by xdotool after the click:
    // once it has its new size, the events sent before have reached the
    // window's queue too.
    QWidget marker;
    marker.setGeometry(0, 0, 40, 40);
    marker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marker));
    bool clicked = false;
    QObject::connect(rig.Form.memo, &QPlainTextEdit::textChanged, &marker, [&] {
      if (clicked || !rig.Form.memo->toPlainText().endsWith(QStringLiteral("Saving sound.mul ..."))) return;
      clicked = true;
      QPushButton* load = rig.Form.btnLoad;
      Click(load, load->rect().center());
      Xdo({QStringLiteral("windowsize"), QString::number(marker.winId()), QStringLiteral("60"), QStringLiteral("60")});
      QDeadlineTimer deadline(Patience);
      while (marker.size() != QSize(60, 60) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      }
    });
    const int before = rig.LogSize();
    rig.Dialogs.Answers = {Q(index), Q(data), Q(index), Q(data)};  // the Save's, then the Load's
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QVERIFY(clicked);
    QCOMPARE(marker.size(), QSize(60, 60));
    QTRY_COMPARE_WITH_TIMEOUT(rig.LogSince(before),
                              QStringList({"Creating files ...", "Saving soudidx.mul ...", "Saving sound.mul ...",
                                           "Done", "Loading soundidx.mul ...", "IDs: 4096", "Loading sound.mul ...",
                                           "Sounds: 5", "Done."}),
                              Patience);
    QCOMPARE(rig.Dialogs.Errors, QStringList());
    QVERIFY(ReadFile(data) == rig.Fixture.Data);
  }

  // A long drop from another program, onto the window with its real
  // progress box: the other program's drag ends at once, and once the
  // import has run for half a second the box shows how far it has come.
  // Meanwhile the window repaints (the first file shows in the log and the
  // list), and a real click on its Load does nothing; a real click on the
  // box's Cancel stops the drop, and the archive is byte for byte as before.
  void aLongDropShowsTheRealProgressBoxAndCancelTakesItBack() {
    TRealRig rig;
    rig.Dialogs.RealProgressBoxes = &rig.Form;
    TempDir folder;
    const std::string quick = folder / "a.wav", slow = folder / "b.wav";
    WriteFile(quick, WaveFile(Pattern(2000, 3)));
    WriteLongWaveFile(slow, 3'000'000'000u);
    TFileManager files({QStringLiteral("offer"), Q(slow), Q(quick)});
    // The start of row 20's name as the screen shows it, inside the frame
    // that marks the row under a drag: "No sound", and once the window has
    // painted the imported file, "a.wav".
    const QPoint target = rig.RowCentre(20);
    QWidget* viewport = rig.Form.ListView->viewport();
    const QRect cell = rig.Form.ListView->visualRect(rig.Form.SlotList().index(rig.RowOf(20), 1));
    const QRect name(viewport->mapTo(&rig.Form, cell.topLeft() + QPoint(0, 3)), QSize(60, cell.height() - 6));
    auto onScreen = [&] {
      return QGuiApplication::primaryScreen()->grabWindow(rig.Form.winId(), name.x(), name.y(), name.width(),
                                                          name.height()).toImage();
    };
    const QImage before = onScreen();
    const int logged = rig.LogSize();
    const size_t asked = rig.Dialogs.Requests.size();

    // The drop runs inside the test's waits, which process the window's
    // events; so does this, once the box is up, inside the drop, which goes
    // on when it returns.
    bool boxShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!box || boxShown) return;
      boxShown = true;
      watch.stop();
      QCOMPARE(box->windowTitle(), QStringLiteral("Pelorvane Sound Editor"));
      QCOMPARE(box->labelText(), QStringLiteral("Importing file 2 of 2: \"b.wav\""));
      QTRY_VERIFY_WITH_TIMEOUT(files.Says(QStringLiteral("dropped copy")), Patience);
      QVERIFY(!QRect(rig.Form.mapToGlobal(name.topLeft()), name.size()).intersects(box->frameGeometry()));
      QTRY_VERIFY_WITH_TIMEOUT(onScreen() != before, Patience);
      Click(rig.Form.btnLoad, rig.Form.btnLoad->rect().center());
      QPushButton* cancel = box->findChild<QPushButton*>();
      QVERIFY(cancel);
      Click(cancel, cancel->rect().center());
      QTRY_VERIFY_WITH_TIMEOUT(box->wasCanceled(), Patience);
    });
    watch.start(20);
    QProcess gesture;
    StartDrag(gesture, files.Geometry.center(), viewport->mapToGlobal(target));
    QTRY_COMPARE_WITH_TIMEOUT(rig.LogSince(logged).size(), 2, Patience);
    QVERIFY(boxShown);
    QCOMPARE(rig.LogSince(logged),
             QStringList({"ID 20: imported \"a.wav\"",
                          "Drop cancelled at \"b.wav\": no file of it was kept, the archive is as before it"}));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(rig.Dialogs.Requests.size(), asked);  // the click on Load ran nothing
    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
    QVERIFY(!rig.Form.isWindowModified());
  }

  // Files dragged from another program, as from a file manager, and dropped
  // onto a row: Debian's own desktop sounds, Ogg Vorbis in stereo at 44.1
  // kHz, converted and stored in the row's slot and the next, in the order of
  // their names.
  void dropFromAnotherProgramImportsConvertedOggFiles() {
    TRealRig rig;
    const QString folder = QStringLiteral("/usr/share/sounds/freedesktop/stereo/");
    const QStringList names = {QStringLiteral("complete.oga"), QStringLiteral("bell.oga")};
    for (const QString& name : names) {
      QVERIFY2(QFileInfo::exists(folder + name), "scripts/install-deps.sh installs sound-theme-freedesktop");
    }
    TFileManager files({QStringLiteral("offer"), folder + names[0], folder + names[1]});
    const int before = rig.LogSize();
    QProcess gesture;
    StartDrag(gesture, files.Geometry.center(), rig.Form.ListView->viewport()->mapToGlobal(rig.RowCentre(20)));
    QTRY_VERIFY_WITH_TIMEOUT(files.Says(QStringLiteral("dropped copy")), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(rig.LogSince(before),
                              QStringList({"ID 20: imported \"bell.oga\"", "ID 21: imported \"complete.oga\""}),
                              Patience);
    const std::pair<int, QString> slotFiles[] = {{20, names[1]}, {21, names[0]}};
    for (const auto& [id, name] : slotFiles) {
      QCOMPARE(rig.NameOnRow(id), name);
      TByteImage file;
      file.LoadWholeFile(LocalPath(folder + name));
      QCOMPARE(rig.Form.Archive.ReadEntry(id).Length,
               SoundNameSize + ConvertSoundImage(file, LocalPath(name)).Size() - WaveHeaderSize);
    }
  }

  // A row dragged out onto another program, as onto a file manager's folder:
  // the file it copies is the one Export WAV writes, named as export-all
  // names it.
  void dragOutToAnotherProgram() {
    TRealRig rig;
    TempDir folder;
    TFileManager files({QStringLiteral("take"), Q(folder.Path().string())});
    QProcess gesture;
    StartDrag(gesture, rig.Form.ListView->viewport()->mapToGlobal(rig.RowCentre(10)), files.Geometry.center());
    QTRY_VERIFY_WITH_TIMEOUT(files.Says(QStringLiteral("copied 0010-Door_Creak.wav")), Patience);
    QVERIFY(ReadFile(folder / "0010-Door_Creak.wav") == rig.Fixture.WaveOf(10));
    QCOMPARE(rig.NameOnRow(10), QStringLiteral("Door/Creak"));
  }

  // Ctrl+Z and Ctrl+Y, and Ctrl+Shift+Z, pressed in the list undo and redo
  // a Delete.
  void undoAndRedoKeysInTheList() {
    TRealRig rig;
    QTRY_VERIFY_WITH_TIMEOUT(rig.Form.ListView->hasFocus(), Patience);
    const int before = rig.LogSize();
    Keys(QStringLiteral("Delete"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), QStringLiteral("No sound"), Patience);
    Keys(QStringLiteral("ctrl+z"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), QStringLiteral("bird_song"), Patience);
    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
    Keys(QStringLiteral("ctrl+y"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.NameOnRow(1), QStringLiteral("No sound"), Patience);
    QCOMPARE(rig.Form.Archive.ReadEntry(1), DeletedEntry);
    Keys(QStringLiteral("ctrl+z ctrl+shift+z"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.LogSince(before).size(), 4, Patience);
    QCOMPARE(rig.LogSince(before), QStringList({"Undone: Delete of ID 1", "Redone: Delete of ID 1",
                                                "Undone: Delete of ID 1", "Redone: Delete of ID 1"}));
    QCOMPARE(rig.Form.Archive.ReadEntry(1), DeletedEntry);
  }

  // The window is centred with its frame, whatever the window system draws.
  void centredWithItsFrame() {
    TWindowRig rig;
    const QRect screen = rig.Form.screen()->availableGeometry();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(rig.Form.frameGeometry().center().x() - screen.center().x()) <= 1 &&
                                 qAbs(rig.Form.frameGeometry().center().y() - screen.center().y()) <= 1,
                             Patience);
    QCOMPARE(rig.Form.size(), QSize(664, 301));
  }

  // The real program loads the demo archive through its own file dialogs and
  // exports a sound; each dialog after the first opens in the demo's folder. With PELORVANE_SCREENSHOT set, the window's picture
  // after the Load is written there (docs/window.png is made this way by
  // scripts/screenshot.sh).
  void realProgramLoadsAndExports() {
    QTemporaryDir demo;
    QCOMPARE(QProcess::execute(QStringLiteral(PELORVANE_SOUNDMUL_PATH), {QStringLiteral("demo"), demo.path()}), 0);
    TRealProgram editor;
    const QString window = editor.Window;
    QVERIFY(!window.isEmpty());
    editor.LoadThroughDialogs(demo.path());
    editor.ClickAt(44, 280);  // Search ID: typing an ID selects its row
    Keys(QStringLiteral("ctrl+a"));
    auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage(); };
    const QImage before = grab();
    Keys(QStringLiteral("1"));
    // The selection, the name box and the log change in one command, painted at once.
    QImage after;
    QTRY_VERIFY_WITH_TIMEOUT((after = grab()) != before, Patience);
    QCOMPARE(after.size(), QSize(664, 301));
    const QString picture = qEnvironmentVariable("PELORVANE_SCREENSHOT");
    if (!picture.isEmpty()) QVERIFY(after.save(picture));

    // Tab from Search ID round to the list, then Export WAV by its key.
    Keys(QStringLiteral("Tab Tab Tab Tab Tab ctrl+e"));
    const QString exported = demo.filePath(QStringLiteral("one.wav"));
    AnswerFileDialog(QStringLiteral("Save As"), QStringLiteral("one.wav"));  // in the folder last chosen
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(exported).size(), qint64(44 + 22090 - 40), Patience);  // tone_880's samples

    // The row dragged out onto a file manager gives the same file. Ended by
    // a signal, the program leaves nothing in its temporary folder.
    TempDir taken;
    TFileManager files({QStringLiteral("take"), Q(taken.Path().string())});
    QProcess gesture;
    StartDrag(gesture, PointerOn(editor.Window, {200, 46}), files.Geometry.center());  // row 1, the second
    QTRY_VERIFY_WITH_TIMEOUT(files.Says(QStringLiteral("copied 0001-tone_880.wav")), Patience);
    QVERIFY(ReadFile(taken / "0001-tone_880.wav") == ReadFile(LocalPath(exported)));
    auto dragFolders = [&] {
      return QDir(editor.TemporaryFolder.path()).entryList({QStringLiteral("pelorvane-sound-editor-*")}, QDir::Dirs);
    };
    QCOMPARE(dragFolders().size(), 1);
    editor.Process.terminate();
    QVERIFY(editor.Process.waitForFinished(Patience));
    QCOMPARE(dragFolders(), QStringList());
  }

  // The real program with an edit made by real keys: Load (both its dialogs
  // cancelled, which reloads the files of the last Load) asks first, and
  // Escape cancels, keeping the edit and its history, as the title's marker
  // shows; Discard reloads. Under a window manager its close (Alt+F4) asks
  // too, and Enter cancels; with every edit undone it asks nothing and the
  // program ends.
  void realProgramAsksBeforeUnsavedEditsGo() {
    QTemporaryDir demo;
    QCOMPARE(QProcess::execute(QStringLiteral(PELORVANE_SOUNDMUL_PATH), {QStringLiteral("demo"), demo.path()}), 0);
    TRealProgram editor;
    const QString window = editor.Window;
    QVERIFY(!window.isEmpty());
    auto title = [&] { return Xdo({QStringLiteral("getwindowname"), window}).trimmed(); };
    const QString caption = QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION);
    const QString box = QStringLiteral("Pelorvane Sound Editor");  // the application's name titles the box
    auto press = [](const char* keys) { return [keys] { Keys(QString::fromLatin1(keys)); }; };
    auto loadCancelled = [&] {
      editor.ClickAt(428, 280);  // Load
      Answer(QStringLiteral("Open"), press("Escape"));
      Answer(QStringLiteral("Open"), press("Escape"));
    };
    auto editRow1 = [&] {
      editor.ClickAt(200, 46);  // row 1, the second
      Keys(QStringLiteral("Delete"));
      QTRY_COMPARE_WITH_TIMEOUT(title(), caption + u'*', Patience);
    };

    editor.LoadThroughDialogs(demo.path());
    QCOMPARE(title(), caption);
    editRow1();
    loadCancelled();
    Answer(box, press("Escape"));
    QCOMPARE(title(), caption + u'*');
    editor.ClickAt(200, 46);
    Keys(QStringLiteral("ctrl+z"));  // the history is kept: undone, the archive is as loaded
    QTRY_COMPARE_WITH_TIMEOUT(title(), caption, Patience);
    Keys(QStringLiteral("ctrl+y"));
    QTRY_COMPARE_WITH_TIMEOUT(title(), caption + u'*', Patience);
    loadCancelled();
    Answer(box, press("Tab space"));  // "Discard edits"
    QTRY_COMPARE_WITH_TIMEOUT(title(), caption, Patience);

    if (!WindowManagerRuns()) QSKIP("closing through a window manager needs one");
    editRow1();
    Keys(QStringLiteral("alt+F4"));
    Answer(box, press("Return"));
    QCOMPARE(editor.Process.state(), QProcess::Running);
    QCOMPARE(title(), caption + u'*');
    Keys(QStringLiteral("ctrl+z"));
    QTRY_COMPARE_WITH_TIMEOUT(title(), caption, Patience);
    Keys(QStringLiteral("alt+F4"));
    QVERIFY(editor.Process.waitForFinished(Patience));
    QCOMPARE(editor.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.Process.exitCode(), 0);
  }

  // The real program, with a long drop from another program: its progress
  // box takes the user's click on Cancel and the key Escape while the drop
  // runs (in the program's own event loop, not the test's), and each time
  // the drop is taken back, so the window holds no unsaved edit.
  void realProgramCancelsALongDrop() {
    QTemporaryDir demo;
    QCOMPARE(QProcess::execute(QStringLiteral(PELORVANE_SOUNDMUL_PATH), {QStringLiteral("demo"), demo.path()}), 0);
    const std::string slow = (std::filesystem::path(demo.path().toStdString()) / "long.wav").string();
    WriteLongWaveFile(slow, 3'000'000'000u);
    TRealProgram editor;
    QVERIFY(!editor.Window.isEmpty());
    editor.LoadThroughDialogs(demo.path());
    auto title = [&] { return Xdo({QStringLiteral("getwindowname"), editor.Window}).trimmed(); };
    const QString caption = QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION);
    TFileManager files({QStringLiteral("offer"), Q(slow)});
    auto dropAndCancel = [&](const std::function<void(const QString& box)>& cancel) {
      QProcess gesture;
      StartDrag(gesture, files.Geometry.center(), PointerOn(editor.Window, {200, 106}));  // row 5
      QString box;  // titled with the application's name
      QTRY_VERIFY_WITH_TIMEOUT(!(box = Windows(QStringLiteral("^Pelorvane Sound Editor$")).value(0)).isEmpty(),
                               Patience);
      cancel(box);
      QTRY_VERIFY_WITH_TIMEOUT(Windows(QStringLiteral("^Pelorvane Sound Editor$")).isEmpty(), Patience);
      QCOMPARE(title(), caption);
      QCOMPARE(editor.Process.state(), QProcess::Running);
    };
    dropAndCancel([](const QString& box) {
      // Cancel, at the box's bottom right.
      const QSize size = ServerSize(box);
      const QPoint at = PointerOn(box, {size.width() - 50, size.height() - 21});
      Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
           QStringLiteral("1")});
    });
    dropAndCancel([](const QString& box) {
      Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
      Keys(QStringLiteral("Escape"));
    });
  }

  // The real program: its client area at start, after growing and after a
  // resize below the minimum by another program.
  void realProgramClientSize() {
    TRealProgram editor;
    const QString window = editor.Window;
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ServerSize(window), QSize(664, 301), Patience);
    Xdo({QStringLiteral("windowsize"), window, QStringLiteral("800"), QStringLiteral("500")});
    QTRY_COMPARE_WITH_TIMEOUT(ServerSize(window), QSize(800, 500), Patience);
    Xdo({QStringLiteral("windowsize"), window, QStringLiteral("300"), QStringLiteral("200")});
    QTRY_COMPARE_WITH_TIMEOUT(ServerSize(window), QSize(664, 301), Patience);
  }
};

PELORVANE_WINDOW_TEST_MAIN(RealDisplayTest)
#include "RealDisplayTest.moc"
