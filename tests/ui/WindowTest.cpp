// The main window: start-up, Load and the slot list, selection, Play, Stop
// and Export WAV, driven through the window's own controls.
//
// Map of this file, in its order:
//   start-up and layout  startState, designLayout, accessibleNames,
//                        accessibleWindowAndMenu, glyphs
//   Load and the list    loadFillsTheList, deletedRowsArePaintedRed,
//                        loadMessages, cancelledDialogsReloadTheSameFiles,
//                        failedLoadKeepsEverything,
//                        loadRefusedByAMomentaryLockNamesThatFile
//   selection, playing   selection, brokenRecordShowsTheErrorBox,
//                        playAndStopButtons
//   Export WAV           exportWritesTheWaveImage,
//                        exportOverTheLoadedArchiveIsRefused
//   keys and the menu    shortcutsActOnlyInTheList, rightClickOpensThePopupMenu,
//                        commandsWithoutSelectedRowDoNothing
//   size, font, anchors  minimumSize, windowFont, captionsFitTheirControls,
//                        anchorsKeepTheirEdges
//   the real dialogs     nameFilters, realDialogs
//   the README picture   screenshot
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QFileDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include "UiTestSupport.h"
#include "files/ArchiveError.h"
#include "files/FileCalls.h"
#include "ui/Controls.h"

namespace {

// The model's colour for a deleted row is compared with this exactly, while the painted rows are
// judged by thresholds, because drawn text blends with its background.
const QColor Red(255, 0, 0);

// Holds an exclusive lock on a file, as a program writing it would.
class TLockedFile {
 public:
  // An flock lock belongs to the open file description, so it also conflicts with a descriptor
  // that this same process opens later on the same file. The window under test therefore meets the
  // lock just as it would meet another program's.
  explicit TLockedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) { ::flock(fd_, LOCK_EX); }
  // Closing the descriptor gives up the lock, so the file stays locked exactly as long as the
  // object lives.
  ~TLockedFile() { ::close(fd_); }

 private:
  int fd_;
};

// Refuses the first shared lock asked for on one file, as though another
// program held it at that moment; every other lock is the system's.
class TLockRefusedOnce {
 public:
  // The file must exist before the object is made, because it is recognised by its inode number.
  // The hook receives only a descriptor and has no path to compare.
  explicit TLockRefusedOnce(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Both statics are set before the hook goes in, so a flag left over from an earlier object
    // cannot use up this refusal.
    Inode = st.st_ino;
    Refused = false;
    FileCalls.Flock = Flock;
  }
  // This puts back the whole table of calls, not just Flock, so such an object must not overlap
  // with another replacement in FileCalls.
  ~TLockRefusedOnce() { FileCalls = SystemFileCalls; }
  // Static, since the hook is a static function without an object to read from. One object at a
  // time can therefore be in use.
  static inline ino_t Inode = 0;
  static inline bool Refused = false;

 private:
  static int Flock(int fd, int operation) {
    struct stat st {};
    // The flag is tested first, so once a lock has been refused all calls go straight on. LOCK_SH
    // is tested as a bit because a caller may add LOCK_NB to it; exclusive locks and unlocks do
    // not have that bit and pass through.
    if (!Refused && (operation & LOCK_SH) && ::fstat(fd, &st) == 0 && st.st_ino == Inode) {
      Refused = true;
      // This is the errno flock itself sets when a non-blocking request meets a lock held
      // elsewhere, so the caller cannot tell the refusal from a real one.
      errno = EWOULDBLOCK;
      return -1;
    }
    return SystemFileCalls.Flock(fd, operation);
  }
};

// Every (role, name) pair that assistive technology can reach under the object.
void CollectAccessible(QAccessibleInterface* node, QList<QPair<QAccessible::Role, QString>>& found) {
  // An interface can be null, both for the object first asked about and for a child, and ends that
  // branch.
  if (!node) return;
  // The node goes in before its children, so the list follows the tree from the top down.
  // accessibleWindowAndMenu relies on this when it compares the menu items in order.
  found << qMakePair(node->role(), node->text(QAccessible::Name));
  for (int i = 0; i < node->childCount(); ++i) CollectAccessible(node->child(i), found);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own window and archive, so nothing carries over but
// process-wide state such as the default locale. A failed QCOMPARE or QVERIFY returns from the
// function it stands in, and the destructors then release locks, hooks and windows.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test and each data row. The selection test changes the default
  // locale for its decimal comma, and without the reset the tests after it would format numbers by
  // that locale.
  void init() { QLocale::setDefault(QLocale::c()); }

  void startState() {
    TWindowRig rig;
    const TForm1& form = rig.Form;
    // The caption as the window system shows it: no marker of unsaved edits.
    QCOMPARE(form.windowHandle()->title(), QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Pelorvane Sound Editor"));
    QCOMPARE(form.size(), QSize(664, 301));
    const QRect screen = form.screen()->availableGeometry();
    // The frame is centred, not the client area. One pixel is allowed because QRect::center rounds
    // to whole pixels.
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
  }

  // The controls as the window is built, before it is shown.
  void designLayout() {
    // The dialogs and the sound output are declared before the form, so they are destroyed after
    // it and outlive the window that was given them.
    TScriptedDialogs dialogs;
    TRecordingOutput sound;
    TForm1 form(dialogs, sound);
    QCOMPARE(form.size(), QSize(664, 301));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.Label1->text(), QStringLiteral("0 second"));
    QCOMPARE(form.searchID->text(), QStringLiteral("Search ID"));
    QCOMPARE(form.searchName->text(), QStringLiteral("Search name"));
    QVERIFY(form.chkPlay->isChecked());
    QVERIFY(!form.chkIndex->isChecked());
    QCOMPARE(form.SlotList().rowCount(), 0);
    QCOMPARE(form.ListView->horizontalHeader()->sectionSize(0), 85);
    QCOMPARE(form.ListView->horizontalHeader()->sectionSize(1), 265);

    // Caption is read for buttons and check boxes only; a null one marks a control whose text this
    // table does not check.
    struct TControl {
      const char* Name;
      QRect Geometry;
      const char* Caption;
      bool Enabled;
    };
    const TControl controls[] = {
        {"Label1", {485, 40, 43, 13}, nullptr, true},   {"memo", {391, 75, 265, 160}, nullptr, true},
        {"ListView", {8, 8, 373, 254}, nullptr, true},  {"btnLoad", {391, 268, 75, 25}, "Load", true},
        {"btnSave", {581, 268, 75, 25}, "Save", false}, {"Edit", {391, 8, 194, 21}, nullptr, true},
        {"btnStop", {591, 35, 65, 25}, "Stop", false},  {"btnPlay", {391, 35, 65, 25}, "Play", false},
        {"chkIndex", {566, 245, 90, 17}, "Re-Index files", false},
        {"chkPlay", {391, 245, 110, 17}, "Autoplay sounds", true},
        {"searchID", {8, 270, 73, 21}, nullptr, false}, {"searchName", {90, 270, 210, 21}, nullptr, false},
        {"btnSearch", {306, 268, 75, 25}, "Search", false}, {"btnName", {591, 6, 65, 25}, "Change", false},
    };
    for (const TControl& expected : controls) {
      // Controls are looked up by object name, so the names in the table are part of what is
      // tested, and renaming a control breaks this lookup.
      auto* control = form.findChild<QWidget*>(QLatin1String(expected.Name));
      QVERIFY2(control, expected.Name);
      QCOMPARE(control->geometry(), expected.Geometry);
      QCOMPARE(control->isEnabled(), expected.Enabled);
      if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), QString(expected.Caption));
    }

    // Tab order, as the focus chain visits the controls.
    QStringList order;
    // The focus chain is a ring, so the walk may start anywhere and ends on coming back to memo. A
    // do-while loop is needed because the start and the end are the same widget.
    QWidget* widget = form.memo;
    do {
      // The parent test leaves out widgets inside a control, such as the parts of the list, which
      // sit in the chain too but are no tab stops of the form itself.
      if (widget->focusPolicy() & Qt::TabFocus && widget->parentWidget() == &form) order << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != form.memo);
    QCOMPARE(order, QStringList({"memo", "ListView", "btnLoad", "btnSave", "Edit", "btnStop", "btnPlay", "chkIndex",
                                 "chkPlay", "searchID", "searchName", "btnSearch", "btnName"}));

    const QList<QAction*> items = form.PopupMenu->actions();
    QCOMPARE(items.size(), 3);
    const QPair<QString, QKeySequence> menu[] = {{"Import WAV", QKeySequence(Qt::Key_Insert)},
                                                 {"Export WAV", QKeySequence(Qt::CTRL | Qt::Key_E)},
                                                 {"Delete", QKeySequence(Qt::Key_Delete)}};
    // The items are enabled here although nothing is loaded and no row is selected. The commands
    // themselves have to cope with that, as commandsWithoutSelectedRowDoNothing checks.
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(items[i]->text(), menu[i].first);
      QCOMPARE(items[i]->shortcut(), menu[i].second);
      QVERIFY(items[i]->isEnabled());
    }
  }

  void accessibleNames() {
    TWindowRig rig;
    QList<QPair<QAccessible::Role, QString>> found;
    CollectAccessible(QAccessible::queryAccessibleInterface(&rig.Form), found);
    const QPair<QAccessible::Role, QString> expected[] = {
        {QAccessible::EditableText, "Log"},      {QAccessible::Table, "Sounds"},
        {QAccessible::EditableText, "Name"},     {QAccessible::EditableText, "Search ID"},
        {QAccessible::EditableText, "Search name"}, {QAccessible::Button, "Load"},
        {QAccessible::Button, "Save"},           {QAccessible::Button, "Stop"},
        {QAccessible::Button, "Play"},           {QAccessible::Button, "Search"},
        {QAccessible::Button, "Change"},         {QAccessible::CheckBox, "Re-Index files"},
        {QAccessible::CheckBox, "Autoplay sounds"},
    };
    // Only presence is asked for: further nodes, such as the list's inner parts, may be in the
    // tree, and the order does not matter.
    for (const auto& control : expected) QVERIFY2(found.contains(control), qPrintable(control.second));
  }

  // What a screen reader walks from the application down: the main window as
  // a window (a frame to AT-SPI, not a filler) named by its caption, and,
  // while the list's context menu is open, the menu's items with their names.
  void accessibleWindowAndMenu() {
    TWindowRig rig;
    QAccessibleInterface* form = QAccessible::queryAccessibleInterface(&rig.Form);
    QCOMPARE(form->role(), QAccessible::Window);
    QCOMPARE(form->text(QAccessible::Name), QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION));
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    // The window has to be reachable from the application object, since a screen reader starts
    // there and not at the form.
    QCOMPARE(application->indexOfChild(form), 0);

    const QList<QPair<QAccessible::Role, QString>> items = {
        {QAccessible::MenuItem, "Import WAV"}, {QAccessible::MenuItem, "Export WAV"}, {QAccessible::MenuItem, "Delete"}};
    // The tree is walked afresh on each call, because opening and closing the menu changes it.
    const auto reachable = [application] {
      QList<QPair<QAccessible::Role, QString>> found;
      CollectAccessible(application, found);
      return found;
    };
    const auto menuItemsIn = [](const QList<QPair<QAccessible::Role, QString>>& found) {
      QList<QPair<QAccessible::Role, QString>> menuItems;
      for (const auto& node : found) {
        if (node.first == QAccessible::MenuItem) menuItems << node;
      }
      return menuItems;
    };
    // No menu item may be reachable before the menu opens; otherwise finding the items later would
    // say nothing about the open menu.
    QVERIFY(menuItemsIn(reachable()).isEmpty());

    QWidget* viewport = rig.Form.ListView->viewport();
    // The event carries the same point twice, in the viewport's coordinates and in the screen's,
    // since a menu is placed on the screen.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &click);
    QTRY_VERIFY(rig.Form.PopupMenu->isVisible());
    // The whole lists are compared, so a missing item, an extra one or a changed order fails as
    // well as a wrong name.
    QCOMPARE(menuItemsIn(reachable()), items);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(rig.Form.PopupMenu);
    QCOMPARE(menu->role(), QAccessible::PopupMenu);
    // Parent and child must agree: the form has an index for the menu, and asking the form for the
    // child at that index gives the same menu back.
    QCOMPARE(form->child(form->indexOfChild(menu)), menu);

    rig.Form.PopupMenu->close();
    QTRY_VERIFY(menuItemsIn(reachable()).isEmpty());
  }

  void glyphs() {
    TWindowRig rig;
    struct TGlyph {
      QPushButton* Button;
      QColor Disc;
    };
    // Each glyph is sampled at three points of its 16 x 16 picture: the corner outside the disc,
    // the centre where the white symbol lies, and a point two pixels in from the left at
    // mid-height, where the disc's colour shows.
    for (const TGlyph& glyph : {TGlyph{rig.Form.btnStop, QColor(220, 0, 0)}, TGlyph{rig.Form.btnPlay, QColor(0, 80, 220)}}) {
      const QImage image = glyph.Button->icon().pixmap(16, 16).toImage();
      // The size comes first, because the sample points below mean something only in an image of
      // exactly this size.
      QCOMPARE(image.size(), QSize(16, 16));
      QCOMPARE(image.pixelColor(0, 0).alpha(), 0);      // transparent corner
      QCOMPARE(image.pixelColor(8, 8), QColor(Qt::white));  // the symbol
      QCOMPARE(image.pixelColor(2, 8), glyph.Disc);     // the disc
    }
  }

  void loadFillsTheList() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    // The text is put in before the Load so that the check at the end can tell an untouched field
    // from one that was cleared.
    rig.Form.Edit->setText(QStringLiteral("kept"));
    rig.Load(archive);

    QCOMPARE(rig.LogLines(), QStringList({"Loading soundidx.mul ...", "IDs: 4096", "Loading sound.mul ...",
                                          "Sounds: 5", "Done."}));
    QCOMPARE(rig.Dialogs.Requests.size(), size_t{2});
    QCOMPARE(rig.Dialogs.Requests[0].Filter, QStringLiteral("Sound index|soundidx.mul"));
    QCOMPARE(rig.Dialogs.Requests[1].Filter, QStringLiteral("Sound mul|sound.mul"));
    QCOMPARE(rig.Form.IndexFileName, Q(archive.IndexPath));
    QCOMPARE(rig.Form.DataFileName, Q(archive.DataPath));

    const TSlotListModel& list = rig.Form.SlotList();
    QCOMPARE(list.rowCount(), 4096);
    // A caption gives the ID in decimal and again in upper-case hexadecimal without leading zeros,
    // so row 10 reads 0xA and row 255 reads 0xFF. The last row shows that the numbering holds to
    // the end.
    const std::pair<int, const char*> captions[] = {{0, "0 (0x0)"}, {10, "10 (0xA)"}, {255, "255 (0xFF)"},
                                                    {4095, "4095 (0xFFF)"}};
    for (const auto& [row, caption] : captions) QCOMPARE(list.index(row, 0).data().toString(), QString(caption));

    // IDs 21 and 22 are put in by hand. For them the loop below asks only that they are not red
    // and leaves their names unchecked.
    QSet<int> notDeleted = {21, 22};
    for (const auto& [id, name] : SampleArchiveNames) {
      QCOMPARE(list.index(id, 1).data().toString(), Q(name));
      notDeleted << id;
    }
    for (int row = 0; row < 4096; ++row) {
      QCOMPARE(list.Row(row).Id, row);
      if (!notDeleted.contains(row)) QCOMPARE(list.Row(row).Name, QStringLiteral("No sound"));
      // A row without a colour of its own yields an invalid QColor, which is not equal to Red, so
      // no separate case is needed for it.
      const bool red = list.index(row, 0).data(Qt::ForegroundRole).value<QColor>() == Red;
      // The equality works both ways: a deleted row must be red and a row that is not deleted must
      // not be. The row number is the message when it fails.
      QVERIFY2(red == !notDeleted.contains(row), qPrintable(QString::number(row)));
    }

    // These are the eight controls that designLayout finds disabled. Load enables them all at
    // once, Play and Stop included, although no row is selected yet.
    for (QWidget* enabled : std::initializer_list<QWidget*>{rig.Form.btnSave, rig.Form.btnPlay, rig.Form.btnStop,
                                                            rig.Form.btnSearch, rig.Form.btnName, rig.Form.chkIndex,
                                                            rig.Form.searchID, rig.Form.searchName}) {
      QVERIFY2(enabled->isEnabled(), qPrintable(enabled->objectName()));
    }
    QVERIFY(!rig.Form.ListView->selectionModel()->hasSelection());
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("kept"));
    QVERIFY(rig.Sound.Calls.isEmpty());
  }

  void deletedRowsArePaintedRed() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    const QImage image = rig.Form.ListView->viewport()->grab().toImage();
    auto hasRed = [&](int row) {
      // visualRect answers in the viewport's coordinates, which is why the viewport was grabbed
      // and not the window. The rows asked about lie near the top, as a row scrolled out of view
      // has no pixels in the image.
      const QRect rect = rig.Form.ListView->visualRect(rig.Form.SlotList().index(row, 0));
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          // Anti-aliased glyphs blend the red with the background.
          const QColor c = image.pixelColor(x, y);
          // Pure red passes, and so does a pixel that is mostly red. Black text fails on its low
          // red, and a white background fails on its high green and blue.
          if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
        }
      }
      return false;
    };
    QVERIFY(hasRed(0));    // deleted
    QVERIFY(!hasRed(1));   // a sound
    QVERIFY(hasRed(2));
    QVERIFY(!hasRed(10));
  }

  void loadMessages_data() {
    // The number is an index into the scripts array of loadMessages, so the two must be kept in
    // the same order.
    QTest::addColumn<int>("answers");  // 0: both cancelled, 1: index only, 2: a folder, 3: empty name
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("dialogsShown");
    // Cancelling the first dialog does not end the Load: the second is still shown, and only then
    // comes one message, about the index. A message for each missing file would fail the row.
    QTest::newRow("both dialogs cancelled") << 0 << "File soundidx.mul not exists !!!" << 2;
    QTest::newRow("data dialog cancelled") << 1 << "File sound.mul not exists !!!" << 2;
    QTest::newRow("a folder for the index") << 2 << "File soundidx.mul not exists !!!" << 2;
    // Confirming with an empty name differs from cancelling: the Load ends there without a message
    // and without asking for the data file.
    QTest::newRow("confirmed with no name") << 3 << "" << 1;
  }
  void loadMessages() {
    QFETCH(int, answers);
    QFETCH(QString, message);
    QFETCH(int, dialogsShown);
    TArchiveOnDisk archive;
    TWindowRig rig;
    // A nullopt stands for a cancelled dialog and an empty QString for one confirmed with no name.
    // The second answer of the last script is there to be left over, as one dialog only is shown.
    const std::deque<std::optional<QString>> scripts[] = {
        {std::nullopt, std::nullopt},
        {Q(archive.IndexPath), std::nullopt},
        {Q(archive.Dir.Path().string()), Q(archive.DataPath)},
        {QString(), Q(archive.DataPath)},
    };
    rig.Dialogs.Answers = scripts[answers];
    QTest::mouseClick(rig.Form.btnLoad, Qt::LeftButton);
    // An empty message column means that no box appeared. It has to become an empty list, because
    // a list holding one empty string would mean a box without text.
    QCOMPARE(rig.Dialogs.Messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(rig.Dialogs.Requests.size(), size_t(dialogsShown));
    // The log is empty because the missing name is found before the first line of a Load is
    // written.
    QVERIFY(rig.LogLines().isEmpty());
    QCOMPARE(rig.Form.SlotList().rowCount(), 0);
    QVERIFY(!rig.Form.btnSave->isEnabled());
  }

  void cancelledDialogsReloadTheSameFiles() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    const QStringList once = rig.LogLines();
    // With names remembered from the first Load, a cancelled dialog falls back on the remembered
    // file. The same two cancels on a fresh window give the message about soundidx.mul in
    // loadMessages.
    rig.Dialogs.Answers = {std::nullopt, std::nullopt};
    QTest::mouseClick(rig.Form.btnLoad, Qt::LeftButton);
    // The second Load adds its lines below the first ones and does not clear the log, so the log
    // is now the same text twice.
    QCOMPARE(rig.LogLines(), once + once);
    QCOMPARE(rig.Form.SlotList().rowCount(), 4096);
  }

  void failedLoadKeepsEverything_data() {
    QTest::addColumn<bool>("lockIndex");
    QTest::addColumn<QStringList>("log");
    // The index is opened first, so when it is locked the log stops after its opening line. With
    // the data file locked, the 100-byte index written by the test has already been counted as 8
    // IDs.
    QTest::newRow("index file locked") << true << QStringList{"Loading soundidx.mul ..."};
    // The index is read and counted before the data file's failure shows.
    QTest::newRow("data file locked") << false
                                      << QStringList{"Loading soundidx.mul ...", "IDs: 8", "Loading sound.mul ..."};
  }
  void failedLoadKeepsEverything() {
    QFETCH(bool, lockIndex);
    QFETCH(QStringList, log);
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    rig.Form.chkPlay->setChecked(false);
    rig.ClickRow(12);
    rig.PressInList(Qt::Key_Delete);  // an unsaved edit
    // The images are taken after the delete, so the comparison at the end covers the unsaved edit
    // as well as the archive that was loaded.
    const Bytes index = rig.IndexImage(), data = rig.DataImage();

    TempDir other;
    WriteFile(other / "soundidx.mul", Pattern(100));
    WriteFile(other / "sound.mul", Pattern(300));
    // The lock is taken before the Load and held to the end of the test, so trying again within
    // the Load would not help.
    TLockedFile lock(lockIndex ? other / "soundidx.mul" : other / "sound.mul");
    const int before = rig.LogSize();
    rig.Dialogs.ConfirmAnswers = {true};  // the edit discarded, yet kept, since the Load fails
    rig.Load(other / "soundidx.mul", other / "sound.mul");

    QCOMPARE(rig.Dialogs.Confirmations.size(), size_t{1});
    QCOMPARE(rig.LogSince(before), log);
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    // The error must name the file that is locked, which for the second row is not the first file
    // opened.
    const std::string locked = lockIndex ? other / "soundidx.mul" : other / "sound.mul";
    QCOMPARE(rig.Dialogs.Errors[0],
             QStringLiteral("Cannot open file \"%1\". The file is locked by another program.").arg(Q(locked)));
    // An index that was read in full must not replace the old one when the data file fails
    // afterwards. Both images therefore have to be unchanged, whichever file was locked.
    QVERIFY(rig.IndexImage() == index);
    QVERIFY(rig.DataImage() == data);
    QCOMPARE(rig.Form.SlotList().rowCount(), 4096);
    QCOMPARE(rig.NameOnRow(12), QStringLiteral("No sound"));
    QCOMPARE(rig.NameOnRow(10), QStringLiteral("Door/Creak"));
    QVERIFY(rig.Form.isWindowModified());
    // Undo works only if the failed Load has left the history in place, and the log line names the
    // delete made before it.
    rig.PressInList(Qt::Key_Z, Qt::ControlModifier);  // and its history
    QCOMPARE(rig.LogLines().last(), QStringLiteral("Undone: Delete of ID 12"));
  }

  // A lock refused once, as when another program holds it at that moment
  // and lets go just after: the Load fails at once with that file's own
  // error and the log lines of its step, never with the other file's, and
  // keeps what was loaded before.
  void loadRefusedByAMomentaryLockNamesThatFile_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("log");
    // The log column holds the lines up to the step that fails: with the index refused nothing is
    // counted, and with the data file refused the index has already given its 4096 IDs.
    QTest::newRow("index file") << "soundidx.mul" << QStringList{"Loading soundidx.mul ..."};
    QTest::newRow("data file") << "sound.mul"
                               << QStringList{"Loading soundidx.mul ...", "IDs: 4096", "Loading sound.mul ..."};
  }
  void loadRefusedByAMomentaryLockNamesThatFile() {
    QFETCH(QString, refused);
    QFETCH(QStringList, log);
    TArchiveOnDisk archive;
    TWindowRig rig;
    const std::string path = archive.Dir / refused.toStdString();
    {
      // Only the first request is refused, so a second try would get the lock. The error box
      // checked below appears only if the Load takes that first refusal as final.
      TLockRefusedOnce refusal(path);
      rig.Load(archive);
      // This shows that the refusal really took place, that is, that the Load asked for a shared
      // lock on this file.
      QVERIFY(TLockRefusedOnce::Refused);
    }
    QCOMPARE(rig.LogLines(), log);
    QCOMPARE(rig.Dialogs.Errors,
             QStringList{QStringLiteral("Cannot open file \"%1\". The file is locked by another program.")
                             .arg(QString::fromStdString(AbsolutePath(path)))});
    // Nothing was loaded before in this window, so what the failed Load has to keep is an empty
    // archive.
    QCOMPARE(rig.IndexImage().size(), size_t{0});
  }

  void selection_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("autoplay");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("calls");
    // The three lengths and durations fit 44100 bytes a second after 40 bytes that do not count:
    // 540 - 40 = 500 bytes give 0.011 seconds, 22090 - 40 = 22050 give 0.5, and 44140 - 40 = 44100
    // give 1.
    QTest::newRow("named, autoplay") << 1 << true << "C" << "0.011 seconds"
                                     << QStringList{"1 -> Offset: 0 Lenght: 540"} << QStringList{"stop", "play"};
    // The offsets fit together with the lengths: ID 1 takes bytes 0 to 539, ID 10 starts at 540
    // and takes 44140 bytes, and 540 + 44140 = 44680 is where ID 12 starts.
    QTest::newRow("decimal comma") << 12 << true << "de_DE" << "0,5 seconds"
                                   << QStringList{"12 -> Offset: 44680 Lenght: 22090"} << QStringList{"stop", "play"};
    QTest::newRow("whole seconds") << 10 << true << "C" << "1 seconds"
                                   << QStringList{"10 -> Offset: 540 Lenght: 44140"} << QStringList{"stop", "play"};
    // Without autoplay a selection does not read the sound: the label keeps its caption from
    // start-up, nothing is logged, and not even a stop is sent.
    QTest::newRow("named, no autoplay") << 1 << false << "C" << "0 second" << QStringList{} << QStringList{};
    // Selecting a row without a sound still stops what is playing and empties the label, but plays
    // and logs nothing.
    QTest::newRow("no sound") << 22 << true << "C" << "" << QStringList{} << QStringList{"stop"};
  }
  void selection() {
    QFETCH(int, id);
    QFETCH(bool, autoplay);
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QFETCH(QStringList, log);
    QFETCH(QStringList, calls);
    // The locale is set before the window is built, so the window runs under it from the start;
    // init puts the C locale back for the next row.
    QLocale::setDefault(QLocale(locale));
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    rig.Form.chkPlay->setChecked(autoplay);
    const int before = rig.LogSize();
    rig.ClickRow(id);

    // The expected state is taken from the row's own name, so one test body serves rows with and
    // without a sound. Load had enabled Play and Stop, and selecting a row without a sound
    // disables them again.
    const bool named = rig.NameOnRow(id) != QStringLiteral("No sound");
    QCOMPARE(rig.Form.Edit->text(), rig.NameOnRow(id));
    QCOMPARE(rig.Form.Edit->isEnabled(), named);
    QCOMPARE(rig.Form.btnPlay->isEnabled(), named);
    QCOMPARE(rig.Form.btnStop->isEnabled(), named);
    QCOMPARE(rig.Form.Label1->text(), label);
    QCOMPARE(rig.LogSince(before), log);
    QCOMPARE(rig.Sound.Calls, calls);
    // The guard is needed because Played holds nothing to compare when the row expects no play.
    if (calls.contains("play")) QVERIFY(rig.Sound.Played[0] == archive.WaveOf(id));
    QVERIFY(rig.Dialogs.Errors.isEmpty());
  }

  void brokenRecordShowsTheErrorBox() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    const QStringList log = rig.LogLines();
    // Autoplay is on by default, so the click alone makes the window read the record and run into
    // the error.
    rig.ClickRow(40);
    QCOMPARE(rig.Dialogs.Errors, QStringList{"Stream read error."});
    QCOMPARE(rig.Form.Edit->text(), QStringLiteral("broken"));
    // The row has a name, so its buttons are enabled as for a good sound, although the record
    // cannot be read.
    QVERIFY(rig.Form.btnPlay->isEnabled());
    QCOMPARE(rig.Form.Label1->text(), QStringLiteral("0 second"));
    QCOMPARE(rig.LogLines(), log);
    // Not even a stop was sent, while a good row sends stop and then play. The record is thus read
    // before the sound output is touched, and a failed read leaves a playing sound alone.
    QVERIFY(rig.Sound.Calls.isEmpty());
  }

  void playAndStopButtons() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    // With autoplay off the click on the row makes no calls, so those counted below come from the
    // two buttons.
    rig.Form.chkPlay->setChecked(false);
    rig.ClickRow(1);
    QTest::mouseClick(rig.Form.btnPlay, Qt::LeftButton);
    QTest::mouseClick(rig.Form.btnStop, Qt::LeftButton);
    // Play sends a stop of its own before the play; the last stop is the Stop button's.
    QCOMPARE(rig.Sound.Calls, QStringList({"stop", "play", "stop"}));
    QVERIFY(rig.Sound.Played[0] == archive.WaveOf(1));

    // Deleted after being selected: the row reads "No sound" and Play does nothing.
    rig.PressInList(Qt::Key_Delete);
    // The list is emptied after the delete, so that a call the delete itself may have made does
    // not count against Play.
    rig.Sound.Calls.clear();
    // The delete leaves the button enabled, so it is the command behind it that has to notice that
    // the row has no sound any more.
    QVERIFY(rig.Form.btnPlay->isEnabled());
    QTest::mouseClick(rig.Form.btnPlay, Qt::LeftButton);
    QVERIFY(rig.Sound.Calls.isEmpty());
  }

  void exportWritesTheWaveImage() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    rig.ClickRow(10);
    // Selecting the row has already played it by autoplay. The calls are noted here so that the
    // export can be shown to add none.
    const QStringList calls = rig.Sound.Calls;
    const std::string path = archive.Dir / "out.wav";
    WriteFile(path, Pattern(7));  // replaced without a question

    rig.Dialogs.Answers = {Q(path)};
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(ReadFile(path) == archive.WaveOf(10));
    // The reference points into the list of requests and is read only before the next dialog adds
    // to that list.
    const auto& request = rig.Dialogs.Requests.back();
    QVERIFY(request.Save);
    QCOMPARE(request.Filter, QStringLiteral("WAVE Audio File|*.wav"));
    // The name on the row is Door/Creak. The slash would separate folders in a path, so the
    // proposed file name has an underscore in its place.
    QCOMPARE(request.ProposedName, QStringLiteral("Door_Creak"));
    QCOMPARE(request.DefaultExtension, QStringLiteral(".wav"));
    QCOMPARE(rig.Sound.Calls, calls);  // the sound plays on

    // Cancelled, or confirmed with no name: nothing is written.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
      // The file from the export before is removed first, since otherwise its presence would not
      // tell whether anything was written now.
      std::filesystem::remove(path);
      rig.Dialogs.Answers = {answer};
      rig.PressInList(Qt::Key_E, Qt::ControlModifier);
      QVERIFY(!std::filesystem::exists(path));
    }

    // A file that cannot be created: the error box.
    rig.Dialogs.Answers = {Q(archive.Dir / "missing/out.wav")};
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    // Exactly one error also means that the two exports without a name above raised none.
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    QVERIFY2(rig.Dialogs.Errors[0].startsWith("Cannot create file \""), qPrintable(rig.Dialogs.Errors[0]));
  }

  // The one target that Export WAV refuses: a file of the loaded archive, by
  // any name. The error box names both; nothing is written.
  void exportOverTheLoadedArchiveIsRefused_data() {
    QTest::addColumn<QString>("chosen");  // in the archive's folder
    QTest::addColumn<bool>("index");      // which file of the archive it is
    QTest::newRow("the data file") << "sound.mul" << false;
    QTest::newRow("the index") << "soundidx.mul" << true;
    QTest::newRow("another spelling") << "x/../sound.mul" << false;
    QTest::newRow("a link to the data file") << "link.wav" << false;
  }
  void exportOverTheLoadedArchiveIsRefused() {
    QFETCH(QString, chosen);
    QFETCH(bool, index);
    TArchiveOnDisk archive;
    // The folder has to exist, because the system resolves x/../sound.mul by going through x.
    std::filesystem::create_directory(archive.Dir / "x");
    // The link's target is relative and is resolved from the folder holding the link, so it leads
    // to this archive's data file.
    std::filesystem::create_symlink("sound.mul", archive.Dir / "link.wav");
    TWindowRig rig;
    rig.Load(archive);
    rig.ClickRow(10);
    const QStringList log = rig.LogLines();
    // The names are taken after the folder and the link were made, so a later difference can only
    // come from the export, for instance a temporary file left behind.
    const std::vector<std::string> files = archive.Dir.FileNames();

    const std::string path = archive.Dir / chosen.toStdString();
    rig.Dialogs.Answers = {Q(path)};
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    const std::string file = index ? archive.IndexPath : archive.DataPath;
    // The message gives the path as it was chosen, made absolute, and next to it the archive file
    // that this path leads to. For the link the two differ, and the user sees why a name like
    // link.wav is refused.
    QCOMPARE(rig.Dialogs.Errors,
             QStringList{QStringLiteral("Cannot create file \"%1\". It is the %2 \"%3\" of the archive loaded in "
                                        "this window, which the export would replace. Choose another file.")
                             .arg(Q(AbsolutePath(path)), index ? "index file" : "data file", Q(file))});
    QVERIFY(ReadFile(archive.IndexPath) == archive.Index);
    QVERIFY(ReadFile(archive.DataPath) == archive.Data);
    QCOMPARE(archive.Dir.FileNames(), files);
    QCOMPARE(rig.LogLines(), log);
  }

  void shortcutsActOnlyInTheList() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    rig.ClickRow(10);
    rig.Form.searchName->setFocus();
    // The keys go to a text field, where Ctrl+E, Delete and Insert must not reach the list's
    // commands, although a row with a sound is selected.
    QTest::keyClick(rig.Form.searchName, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(rig.Form.searchName, Qt::Key_Delete);
    QTest::keyClick(rig.Form.searchName, Qt::Key_Insert);
    QCOMPARE(rig.Dialogs.Requests.size(), size_t{2});  // only Load's two
    QCOMPARE(rig.NameOnRow(10), QStringLiteral("Door/Creak"));
  }

  void rightClickOpensThePopupMenu() {
    TWindowRig rig;  // no archive: the items are enabled all the same
    QWidget* viewport = rig.Form.ListView->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(viewport, &click);
    QTRY_VERIFY(rig.Form.PopupMenu->isVisible());
    for (QAction* item : rig.Form.PopupMenu->actions()) QVERIFY(item->isEnabled());
    rig.Form.PopupMenu->close();
  }

  void commandsWithoutSelectedRowDoNothing() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    const QStringList log = rig.LogLines();
    const Bytes index = rig.IndexImage(), data = rig.DataImage();
    // Answers are laid ready although no dialog should appear. A command that did ask would get a
    // file name and go on, and would then show up in the checks below.
    rig.Dialogs.Answers = {Q(archive.Dir / "x.wav"), Q(archive.Dir / "x.wav")};
    QTest::mouseClick(rig.Form.btnPlay, Qt::LeftButton);
    QTest::mouseClick(rig.Form.btnName, Qt::LeftButton);
    rig.PressInList(Qt::Key_E, Qt::ControlModifier);
    rig.PressInList(Qt::Key_Insert);
    rig.PressInList(Qt::Key_Delete);
    // Return in the name field is tried as well as the Change button, since both are ways to
    // rename and neither has a row to act on.
    QTest::keyClick(rig.Form.Edit, Qt::Key_Return);
    QCOMPARE(rig.Dialogs.Requests.size(), size_t{2});  // only Load's two
    QVERIFY(rig.Sound.Calls.isEmpty());
    QCOMPARE(rig.LogLines(), log);
    QVERIFY(rig.IndexImage() == index);
    QVERIFY(rig.DataImage() == data);
    QVERIFY(rig.Dialogs.Errors.isEmpty());
  }

  void minimumSize_data() {
    QTest::addColumn<QSize>("asked");
    QTest::newRow("too narrow and too low") << QSize(300, 200);
    QTest::newRow("too narrow") << QSize(500, 600);
    QTest::newRow("too low") << QSize(900, 100);
    QTest::newRow("large enough") << QSize(700, 350);
  }
  // The client area never stays below 664 x 301, whatever the frame.
  void minimumSize() {
    QFETCH(QSize, asked);
    TWindowRig rig;
    rig.Form.resize(asked);
    // expandedTo takes the larger value for each side on its own: 500 x 600 becomes 664 x 600, 900
    // x 100 becomes 900 x 301, and 700 x 350 stays as asked. The comparison is repeated for a
    // while because a window's size may settle only after events have run.
    QTRY_COMPARE(rig.Form.size(), asked.expandedTo(QSize(664, 301)));
  }

  // Tahoma at 11 pixels: the system's, or else the free font of its metrics
  // (fonts-wine, which install-deps.sh installs); the system's own font only
  // where both are missing.
  void windowFont() {
    const bool tahomaAtHand = QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ||
                              QFileInfo::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    TWindowRig rig;
    // QFontInfo describes the font that was really found. QFont would only repeat the family asked
    // for, even where it is missing.
    const QFontInfo used(rig.Form.font());
    QCOMPARE(used.pixelSize(), 11);
    QCOMPARE(used.family(), tahomaAtHand ? QStringLiteral("Tahoma")
                                         : QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
  }

  // Every button's and check box's caption (with its picture) fits the room
  // the style leaves for it in the control, at the window's font.
  void captionsFitTheirControls() {
    TWindowRig rig;
    const QList<QAbstractButton*> buttons = rig.Form.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    // The eight are six push buttons and two check boxes. The search covers direct children only,
    // which leaves out buttons inside other controls, such as the corner button of a table view.
    QCOMPARE(buttons.size(), 8);
    for (QAbstractButton* button : buttons) {
      const QFontMetrics metrics(button->font());
      int needed = metrics.horizontalAdvance(button->text());
      QRect room;
      if (auto* check = qobject_cast<QCheckBox*>(button)) {
        QStyleOptionButton option;
        // initFrom copies the general state of the widget, such as its rectangle and font metrics,
        // but not its text or icon, so these are filled in by hand before the style is asked.
        option.initFrom(check);
        option.text = check->text();
        room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
      } else {
        // The cast relies on each button of the form that is no check box being a push button; a
        // new kind of button would need a branch of its own.
        auto* push = static_cast<QPushButton*>(button);
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // A picture takes its own width and a gap of 4 pixels beside the caption, so one of 16
        // pixels adds 20 to the room needed.
        if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
      }
      QVERIFY2(needed <= room.width(), qPrintable(QStringLiteral("%1: caption %2 px, room %3 px")
                                                      .arg(button->objectName())
                                                      .arg(needed)
                                                      .arg(room.width())));
    }
  }

  void anchorsKeepTheirEdges() {
    TWindowRig rig;
    // Controls tied to the right edge move by 200 and those tied to the bottom by 100. The memo
    // and the list stay tied at the top as well and grow 100 taller. The search row keeps its
    // place.
    rig.Form.resize(864, 401);  // 200 wider, 100 taller
    const std::pair<const char*, QRect> expected[] = {
        {"Label1", {685, 40, 43, 13}},    {"memo", {591, 75, 265, 260}},     {"ListView", {8, 8, 373, 354}},
        {"btnLoad", {591, 368, 75, 25}},  {"btnSave", {781, 368, 75, 25}},   {"Edit", {591, 8, 194, 21}},
        {"btnStop", {791, 35, 65, 25}},   {"btnPlay", {591, 35, 65, 25}},    {"chkIndex", {766, 345, 90, 17}},
        {"chkPlay", {591, 345, 110, 17}}, {"searchID", {8, 270, 73, 21}},    {"searchName", {90, 270, 210, 21}},
        {"btnSearch", {306, 268, 75, 25}}, {"btnName", {591, 6, 65, 25}},
    };
    for (const auto& [name, rect] : expected) {
      const QWidget* control = rig.Form.findChild<QWidget*>(QLatin1String(name));
      // The label is compared by corner and least width only, as its full size depends on its text
      // and font.
      if (control == rig.Form.Label1) {
        // The duration label keeps its corner and grows to fit its text.
        QCOMPARE(control->pos(), rect.topLeft());
        QVERIFY(control->width() >= rect.width());
      } else {
        QCOMPARE(control->geometry(), rect);
      }
    }
    // Later controls lie above earlier ones: the search row over the list, btnName over Edit.
    const QObjectList& children = rig.Form.children();
    // The order matters once the window has grown. The list then reaches down to y 362 and covers
    // the search row at 268 to 293, and Edit, moved to x 591, covers the place where btnName has
    // stayed.
    QVERIFY(children.indexOf(rig.Form.btnSearch) > children.indexOf(rig.Form.ListView));
    QVERIFY(children.indexOf(rig.Form.btnName) > children.indexOf(rig.Form.Edit));
  }

  void nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qtFilter");
    QTest::newRow("index") << "Sound index|soundidx.mul" << "Sound index (soundidx.mul)";
    QTest::newRow("data") << "Sound mul|sound.mul" << "Sound mul (sound.mul)";
    QTest::newRow("wave") << "WAVE Audio File|*.wav" << "WAVE Audio File (*.wav)";
    // The filter text alternates a name and its patterns, divided by bars. Each pair becomes a
    // name with the patterns in brackets, the semicolons turn into spaces, and two semicolons join
    // the entries.
    QTest::newRow("two entries") << "A|*.a;*.b|B|*.c" << "A (*.a *.b);;B (*.c)";
  }
  void nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QString, qtFilter);
    QCOMPARE(QtNameFilter(filter), qtFilter);
  }

  // The real dialogs and boxes, inspected while open and then closed.
  void realDialogs() {
    QWidget parent;
    TQtDialogs dialogs(&parent);
    QStringList seen;
    // A failed check inside returns early: whatever it left open is closed
    // then, so that the call under test returns and the test goes on.
    auto inspectNext = [&](const std::function<void(QWidget*)>& inspect) {
      // The dialog call blocks in an event loop of its own, so the inspection has to be queued
      // before the call and runs inside that loop. The function is captured by value, because the
      // object passed in is gone by the time the timer fires.
      QTimer::singleShot(0, [inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) inspect(modal);
        // The modal widget is asked for again, as the inspection has normally closed it by now and
        // the earlier pointer must not be used for that.
        if (QWidget* open = QApplication::activeModalWidget()) open->close();
      });
    };

    inspectNext([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // A failure here returns from the lambda only. The function around it goes on and fails
      // later, when it compares what was collected in seen.
      QVERIFY(dialog);
      seen << dialog->nameFilters().join(";;") << QString::number(dialog->fileMode())
           << QString::number(dialog->acceptMode());
      // Rejecting the dialog ends the blocking call, which then has to answer with nullopt.
      dialog->reject();
    });
    QCOMPARE(dialogs.OpenFile(QStringLiteral("Sound index|soundidx.mul"), true), std::nullopt);
    QCOMPARE(seen, QStringList({"Sound index (soundidx.mul)", QString::number(QFileDialog::ExistingFile),
                                QString::number(QFileDialog::AcceptOpen)}));

    TempDir dir;
    seen.clear();
    inspectNext([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      // QFileDialog drops the leading dot of a default suffix, so .wav reads back as wav. The
      // option shows as 1 because overwriting is not questioned, which matches the export that
      // replaces an existing file.
      seen << dialog->nameFilters().join(";;") << dialog->defaultSuffix()
           << QString::number(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      dialog->setDirectory(Q(dir.Path().string()));
      // The name has no extension, so the result chosen.wav shows that the default suffix was
      // added on accepting.
      dialog->selectFile(QStringLiteral("chosen"));
      // QFileDialog declares accept as protected, so it is called by name as a slot.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto saved = dialogs.SaveFile(QStringLiteral("WAVE Audio File|*.wav"), QStringLiteral("x"), ".wav");
    QCOMPARE(seen, QStringList({"WAVE Audio File (*.wav)", "wav", "1"}));
    QCOMPARE(saved, std::optional<QString>(Q(dir / "chosen.wav")));

    // The next dialog opens in the folder of the file chosen, with its own
    // proposed name.
    seen.clear();
    inspectNext([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      seen << dialog->directory().absolutePath() << dialog->selectedFiles().value(0);
      dialog->reject();
    });
    // The same TQtDialogs object has to be used, since it is the one that served the dialog
    // before, and the folder chosen there must carry over although the filter is a different one.
    QCOMPARE(dialogs.SaveFile(QStringLiteral("Sound index|soundidx.mul"), QStringLiteral("soundidx.mul"), QString()),
             std::nullopt);
    QCOMPARE(seen, QStringList({Q(dir.Path().string()), Q(dir / "soundidx.mul")}));

    for (bool error : {false, true}) {
      inspectNext([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pelorvane Sound Editor"));
        QCOMPARE(box->text(), QStringLiteral("text"));
        QCOMPARE(box->icon(), error ? QMessageBox::Critical : QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // Accepting closes the box and lets the blocking call return.
        box->accept();
      });
      error ? dialogs.ErrorBox(QStringLiteral("text")) : dialogs.MessageBox(QStringLiteral("text"));
    }

    // The confirm box: Cancel is its default and its escape button, so Enter
    // and Escape both cancel; only the accept button confirms.
    for (const QString& press : {QStringLiteral("Enter"), QStringLiteral("Escape"), QStringLiteral("accept")}) {
      inspectNext([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pelorvane Sound Editor"));
        QCOMPARE(box->text(), QStringLiteral("question"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // The count is checked before the accept button is looked up, because that lookup takes
        // whichever of the two buttons is not Cancel.
        QCOMPARE(box->buttons().size(), 2);
        QAbstractButton* cancel = box->button(QMessageBox::Cancel);
        QVERIFY(cancel);
        QCOMPARE(box->defaultButton(), cancel);
        QCOMPARE(box->escapeButton(), cancel);
        // The order of the buttons depends on the platform's style, so the accept button is found
        // by elimination and not by a fixed position.
        QAbstractButton* accept = box->buttons()[box->buttons()[0] == cancel ? 1 : 0];
        QCOMPARE(accept->text(), QStringLiteral("Go ahead"));
        if (press == "accept") QTest::mouseClick(accept, Qt::LeftButton);
        else QTest::keyClick(box, press == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
      });
      // The call returns after the inspection has pressed its key or button, and its answer must
      // be true for the accept button alone.
      QCOMPARE(dialogs.ConfirmBox(QStringLiteral("question"), QStringLiteral("Go ahead")), press == "accept");
    }

    // The progress box: modal, titled with the application's name, with its
    // text and bar. While it is up, a click on the window behind it does
    // nothing; its Cancel, Escape and its close each cancel it.
    QWidget window;
    auto* behind = new QPushButton(QStringLiteral("Behind"), &window);
    int clickedBehind = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clickedBehind; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TQtDialogs boxes(&window);
    for (const QString& press : {QStringLiteral("Cancel"), QStringLiteral("Escape"), QStringLiteral("close")}) {
      // The box belongs to this pointer and goes away at the end of each turn, so the next turn
      // starts without a cancelled box left over.
      const std::unique_ptr<IProgressBox> progress = boxes.ProgressBox();
      // Show does not block: it brings up or updates the box and returns true as long as the user
      // has not cancelled, so work can go on between the calls.
      QVERIFY(progress->Show(QStringLiteral("Importing"), 3, 10));
      auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->windowTitle(), QStringLiteral("Pelorvane Sound Editor"));
      QCOMPARE(box->labelText(), QStringLiteral("Importing"));
      QCOMPARE(box->value(), 3);
      QCOMPARE(box->maximum(), 10);
      // The click goes to the native window and not to the button, so it passes through Qt's check
      // for a modal window. Sent straight to the button it would arrive regardless of the box. The
      // button is a direct child, so its geometry is in the window's coordinates.
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
      QVERIFY(progress->Show(QStringLiteral("Importing"), 4, 10));
      QCOMPARE(clickedBehind, 0);
      // The search by type finds the box's Cancel button, the push button a progress dialog has.
      if (press == u"Cancel") QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
      else if (press == u"Escape") QTest::keyClick(box, Qt::Key_Escape);
      else box->close();
      // A cancel becomes known to the caller at the next Show, which returns false; that is where
      // a long task learns that it should end.
      QVERIFY(!progress->Show(QStringLiteral("Importing"), 5, 10));
    }
    // The same click at the same place now gets through, which shows that the count of 0 above
    // came from the box and not from a click that missed.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    QCOMPARE(clickedBehind, 1);  // once no box is up
  }

  // Grabs the window after a Load and again after a selection: the picture
  // shows the selected row drawn anew.
  void screenshot() {
    TArchiveOnDisk archive;
    TWindowRig rig;
    rig.Load(archive);
    // The row's rectangle comes in the viewport's coordinates and is moved to the form's, because
    // the pictures are taken of the whole form. Column 1 is the one with the name.
    const QWidget* viewport = rig.Form.ListView->viewport();
    const QRect row = rig.Form.ListView->visualRect(rig.Form.SlotList().index(1, 1))
                          .translated(viewport->mapTo(&rig.Form, QPoint(0, 0)));
    const QImage before = rig.Form.grab().toImage();
    rig.ClickRow(1);
    const QImage after = rig.Form.grab().toImage();
    QCOMPARE(after.size(), rig.Form.size() * after.devicePixelRatio());
    // A grab has device pixels, so on a screen with ratio 2 a rectangle at 10, 20 is found at 20,
    // 40 and is twice as large. Without the factor the wrong part of the picture would be
    // compared.
    const qreal ratio = after.devicePixelRatio();
    const QRect pixels(row.topLeft() * ratio, row.size() * ratio);
    // Only the part with the selected row is compared, since the selection also changes other
    // controls, such as Edit and the log, and those would make the whole pictures differ anyway.
    QVERIFY(before.copy(pixels) != after.copy(pixels));
  }
};

// The include after this line brings in the meta-object code that moc generates. A class with
// Q_OBJECT declared in a source file needs it there, after its definition.
PELORVANE_WINDOW_TEST_MAIN(WindowTest)
#include "WindowTest.moc"
