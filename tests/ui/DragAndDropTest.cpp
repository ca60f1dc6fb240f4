// Drag and drop on the slot list, offscreen: rows dragged out as files, and
// files dropped onto rows, through synthetic drag events. The same with a
// real drag between two programs is in RealDisplayTest.cpp.
#include <QFileInfo>
#include <QScopeGuard>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "files/ArchiveError.h"
#include "support/SoundmulProgram.h"
#include "ui/Controls.h"
#include "wave/Conversion.h"

namespace {

std::unique_ptr<QMimeData> DragOut(TEditRig& rig, int id) {
  return std::unique_ptr<QMimeData>(rig.Form.ListViewStartDrag(rig.RowOf(id)));
}

bool Draggable(const TEditRig& rig, int id) {
  return rig.Form.SlotList().flags(rig.Form.SlotList().index(rig.RowOf(id), 1)).testFlag(Qt::ItemIsDragEnabled);
}

// A file to drop, by its name and bytes.
struct TDropFile {
  std::string Name;
  Bytes Content;
};
using TDropFiles = std::vector<TDropFile>;
// The slots a drop should leave: each ID with the file it holds, or "" for
// one left as it was.
using TSlotFiles = std::vector<std::pair<int, std::string>>;

const Bytes StoredSamples = Pattern(2000, 3);
const TDropFile Stored{"door.wav", WaveFile(StoredSamples)};
// Import WAV refuses it ("Wrong file format"); a drop stores it bit for bit.
const TDropFile Extensible{"wide.wav", ExtensiblePcmWaveFile(StoredSamples)};
// 2000 frames at 44.1 kHz: 1000 samples at 22050 Hz once converted.
const TDropFile Stereo{"take.wav", WaveFile(Pattern(8000, 5), 1, 2, 44100, 16)};
const TDropFile EightBit{"beep.wav", WaveFile(Pattern(1000, 9), 1, 1, 22050, 8)};
const TDropFile Text{"notes.txt", Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'}};

TDropFile Renamed(TDropFile file, std::string name) {
  file.Name = std::move(name);
  return file;
}

// The samples a drop stores of the file: a file in the stored form as it
// is, any other as the conversion makes it, the same every time.
Bytes StoredSamplesOf(const TDropFile& file) {
  if (file.Content == Stored.Content || file.Content == Extensible.Content) return StoredSamples;
  TByteImage image;
  Fill(image, file.Content);
  const TByteImage wave = ConvertSoundImage(image, file.Name);
  return Slice(BytesOf(wave), WaveHeaderSize, static_cast<size_t>(wave.Size() - WaveHeaderSize));
}

// Counts a widget's paint events.
class TPaintCount : public QObject {
 public:
  explicit TPaintCount(QWidget* widget) { widget->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

// The samples of slot id's record in the data.
Bytes RecordSamples(const Bytes& data, const TIndexEntry& entry) {
  return Slice(data, static_cast<size_t>(entry.Offset) + SoundNameSize, static_cast<size_t>(entry.Length) - SoundNameSize);
}

}  // namespace

class DragAndDropTest : public QObject {
  Q_OBJECT

 private slots:
  // A row with a sound dragged out offers one file: the bytes Export WAV
  // writes, named as export-all names them, in a folder of the user's own
  // that goes when the window closes.
  void dragOutOfARow_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain name") << 1 << "0001-bird_song.wav";
    QTest::newRow("name with a slash") << 10 << "0010-Door_Creak.wav";
    QTest::newRow("name with blanks") << 12 << "0012-Sound_of_rain.wav";
  }
  void dragOutOfARow() {
    QFETCH(int, id);
    QFETCH(QString, fileName);
    auto rig = std::make_unique<TEditRig>(id);
    const std::string exported = rig->Fixture.Dir / "exported.wav";
    rig->Dialogs.Answers = {Q(exported)};
    rig->PressInList(Qt::Key_E, Qt::ControlModifier);

    QVERIFY(Draggable(*rig, id));
    const std::unique_ptr<QMimeData> data = DragOut(*rig, id);
    QVERIFY(data);
    QCOMPARE(data->urls().size(), 1);
    const QFileInfo file(data->urls()[0].toLocalFile());
    QCOMPARE(file.fileName(), fileName);
    QVERIFY(ReadFile(LocalPath(file.filePath())) == ReadFile(exported));
    QVERIFY(ReadFile(exported) == rig->Fixture.WaveOf(id));
    const QFileInfo folder(file.path());
    QCOMPARE(folder.path(), QDir::tempPath());
    QVERIFY(std::filesystem::status(LocalPath(folder.filePath())).permissions() == std::filesystem::perms::owner_all);

    // A second drag of the slot, renamed meanwhile, writes its file anew.
    rig->Form.Edit->setText(QStringLiteral("renamed"));
    QTest::mouseClick(rig->Form.btnName, Qt::LeftButton);
    const QString again = DragOut(*rig, id)->urls()[0].toLocalFile();
    QCOMPARE(QFileInfo(again).fileName(), QStringLiteral("%1-renamed.wav").arg(id, 4, 10, QChar(u'0')));
    QCOMPARE(QFileInfo(again).path(), folder.filePath());

    rig.reset();
    QVERIFY(!folder.exists());
  }

  // A drag-out whose folder cannot be made (the temporary folder named is
  // a file) fails naming the folder it tried to make.
  void aDragFolderThatCannotBeMadeIsNamed() {
    TEditRig rig;
    TempDir temporary;
    const QString file = Q(temporary / "file");
    WriteFile(LocalPath(file), Pattern(10));
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(file));
    const auto restore = qScopeGuard([&] { before.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", before); });
    QString error;
    try {
      DragOut(rig, 1);
    } catch (const std::exception& failure) {
      error = QString::fromUtf8(failure.what());
    }
    QCOMPARE(error, QStringLiteral("Cannot create folder \"%1/pelorvane-sound-editor-XXXXXX\". %2")
                        .arg(file, QString::fromStdString(SystemErrorText(ENOTDIR))));
  }

  // A row without a sound cannot be dragged: an empty or deleted slot, and
  // one whose record runs past the end of the data, which Export WAV cannot
  // write either.
  void rowsWithoutASoundCannotBeDragged() {
    TEditRig rig;
    for (int id : {0, 21, 22, 40}) {
      QVERIFY2(!Draggable(rig, id), qPrintable(QString::number(id)));
      QVERIFY(!DragOut(rig, id));
    }
    rig.ClickRow(1);
    rig.PressInList(Qt::Key_Delete);
    QVERIFY(!Draggable(rig, 1));
    QVERIFY(!DragOut(rig, 1));
  }

  // Files dropped onto a row: each converted as --convert converts it (a
  // file in the stored form bit for bit), named by its file name, into the
  // slot and the ones after it in the order of the files' names, one log line
  // each, which names the sound it replaced; a file that is no sound changes
  // nothing and the others go in; a drop that would run past ID 4095 is
  // refused whole. Several files that would replace sounds ask first, and
  // Cancel changes nothing; one file replaces its row's sound unasked. A
  // drop onto a row of a list narrowed by a name search goes into that
  // row's slot. The drop is one action to undo.
  void dropOntoARow_data() {
    QTest::addColumn<QString>("search");  // the name search before the drop, if any
    QTest::addColumn<int>("target");
    QTest::addColumn<TDropFiles>("files");
    QTest::addColumn<QString>("question");  // asked before the drop, if any
    QTest::addColumn<bool>("replace");      // the answer
    QTest::addColumn<QStringList>("log");   // each line, or the start of it
    QTest::addColumn<TSlotFiles>("filled");
    const TDropFiles abc = {Renamed(EightBit, "c.wav"), Renamed(Stored, "a.wav"), Renamed(Stereo, "b.wav")};
    QTest::newRow("a file in the stored form") << "" << 20 << TDropFiles{Stored} << "" << false
                                               << QStringList{"ID 20: imported \"door.wav\""}
                                               << TSlotFiles{{20, "door.wav"}};
    QTest::newRow("an extensible header in the stored form")
        << "" << 20 << TDropFiles{Extensible} << "" << false << QStringList{"ID 20: imported \"wide.wav\""}
        << TSlotFiles{{20, "wide.wav"}};
    QTest::newRow("a stereo 44.1 kHz file over a sound, unasked")
        << "" << 1 << TDropFiles{Stereo} << "" << false
        << QStringList{"ID 1: imported \"take.wav\", replacing \"bird_song\""} << TSlotFiles{{1, "take.wav"}};
    QTest::newRow("several, in the order of their names")
        << "" << 20 << abc << "" << false
        << QStringList{"ID 20: imported \"a.wav\"", "ID 21: imported \"b.wav\"", "ID 22: imported \"c.wav\""}
        << TSlotFiles{{20, "a.wav"}, {21, "b.wav"}, {22, "c.wav"}};
    const QString overTwo = "The 3 files dropped go into IDs 10 to 12, where they replace 2 sounds:\n\n"
                            "ID 10 \"Door/Creak\"\nID 12 \"Sound of rain\"";
    QTest::newRow("several over sounds, cancelled")
        << "" << 10 << abc << overTwo << false << QStringList{} << TSlotFiles{{10, ""}, {11, ""}, {12, ""}};
    QTest::newRow("several over sounds, replaced")
        << "" << 10 << abc << overTwo << true
        << QStringList{"ID 10: imported \"a.wav\", replacing \"Door/Creak\"", "ID 11: imported \"b.wav\"",
                       "ID 12: imported \"c.wav\", replacing \"Sound of rain\""}
        << TSlotFiles{{10, "a.wav"}, {11, "b.wav"}, {12, "c.wav"}};
    QTest::newRow("a file that is no sound among good ones")
        << "" << 20 << TDropFiles{Renamed(Stored, "a.wav"), Renamed(Text, "b.txt"), Renamed(EightBit, "c.wav")}
        << "" << false
        << QStringList{"ID 20: imported \"a.wav\"", "ID 21: not imported: Cannot convert file \"",
                       "ID 22: imported \"c.wav\""}
        << TSlotFiles{{20, "a.wav"}, {21, ""}, {22, "c.wav"}};
    QTest::newRow("onto the last slot") << "" << 4095 << TDropFiles{Stored} << "" << false
                                        << QStringList{"ID 4095: imported \"door.wav\""}
                                        << TSlotFiles{{4095, "door.wav"}};
    QTest::newRow("past the last slot, refused whole")
        << "" << 4094 << TDropFiles{Renamed(Stored, "a.wav"), Renamed(Stored, "b.wav"), Renamed(Stored, "c.wav")}
        << "" << false << QStringList{"Nothing imported: 3 files from ID 4094 on would run past ID 4095"}
        << TSlotFiles{{4094, ""}, {4095, ""}};
    // "Sound" finds slot 12 alone, on the list's first row.
    QTest::newRow("onto a row found by a name search, unasked")
        << "Sound" << 12 << TDropFiles{Stored} << "" << false
        << QStringList{"ID 12: imported \"door.wav\", replacing \"Sound of rain\""}
        << TSlotFiles{{12, "door.wav"}, {0, ""}};
    QTest::newRow("several onto a row found by a name search")
        << "Sound" << 12 << TDropFiles{Renamed(Stored, "a.wav"), Renamed(Stored, "b.wav")}
        << "The 2 files dropped go into IDs 12 to 13, where they replace 1 sound:\n\nID 12 \"Sound of rain\"" << true
        << QStringList{"ID 12: imported \"a.wav\", replacing \"Sound of rain\"", "ID 13: imported \"b.wav\""}
        << TSlotFiles{{12, "a.wav"}, {13, "b.wav"}, {0, ""}, {1, ""}};
  }
  void dropOntoARow() {
    QFETCH(QString, search);
    QFETCH(int, target);
    QFETCH(TDropFiles, files);
    QFETCH(QString, question);
    QFETCH(bool, replace);
    QFETCH(QStringList, log);
    QFETCH(TSlotFiles, filled);
    TEditRig rig(0);
    if (!search.isEmpty()) {
      rig.Form.searchName->setText(search);
      QTest::mouseClick(rig.Form.btnSearch, Qt::LeftButton);
    }
    TempDir folder;
    std::vector<std::string> paths;
    for (const TDropFile& file : files) {
      paths.push_back(folder / file.Name);
      WriteFile(paths.back(), file.Content);
    }
    const int selected = rig.SelectedId();
    const int before = rig.LogSize();

    rig.Dialogs.ConfirmAnswers = {replace};
    const TDropResult result = rig.DropFiles(target, paths);
    QVERIFY(result.Dropped);
    QCOMPARE(result.Action, Qt::CopyAction);
    QTRY_COMPARE(rig.LogSize(), before + log.size());
    const QStringList lines = rig.LogSince(before);
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i) QVERIFY2(lines[i].startsWith(log[i]), qPrintable(lines[i]));
    QCOMPARE(rig.Dialogs.ProgressBoxes.size(), size_t{0});  // a short drop shows no progress
    const auto& asked = rig.Dialogs.Confirmations;
    QCOMPARE(asked.size(), size_t{question.isEmpty() ? 0u : 1u});
    if (!question.isEmpty()) {
      QCOMPARE(asked[0].Text, question);
      QCOMPARE(asked[0].Accept, QStringLiteral("Replace"));
    }

    bool imported = false;
    for (const auto& [id, fileName] : filled) {
      const TIndexEntry entry = rig.Form.Archive.ReadEntry(id);
      const QString name = QString::fromStdU16String(rig.Form.Archive.SlotName(id));
      if (rig.RowOf(id) >= 0) QCOMPARE(rig.NameOnRow(id), name);
      if (fileName.empty()) {
        QCOMPARE(entry, EntryOf(rig.Fixture.Index, id));
        continue;
      }
      imported = true;
      const TDropFile& file = *std::find_if(files.begin(), files.end(), [&](auto& f) { return f.Name == fileName; });
      QCOMPARE(name, Q(fileName));
      QVERIFY(RecordSamples(rig.DataImage(), entry) == StoredSamplesOf(file));
      QVERIFY(!rig.IsRed(id));
    }
    QCOMPARE(rig.SelectedId(), imported ? target : selected);

    // Undone as one action: the archive as loaded.
    const int undo = rig.LogSize();
    rig.PressInList(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
    QVERIFY(rig.LogSince(undo).value(0).startsWith(imported ? "Undone: Drop into ID" : "Nothing to undo"));
  }

  // The drop event returns at once, so that the program the files came from
  // is not held in its drag; they are imported after it. A drop that runs
  // for more than half a second shows its progress in a box: the file, of
  // how many, its name, and how far into it, moving on.
  // Meanwhile the window repaints, takes no other drop and stays open on a
  // close. Cancel stops the drop and takes back every file of it: the
  // archive byte for byte as before, nothing to undo or redo, no unsaved
  // edits, the rows as they were, and one log line says so.
  void aLongDropShowsItsProgressAndCancelTakesItBack() {
    TEditRig rig(0);
    const std::string quick = rig.Fixture.Dir / "a.wav", slow = rig.Fixture.Dir / "b.wav";
    WriteFile(quick, Stored.Content);
    WriteLongWaveFile(slow, 3'000'000'000u);  // some seconds: more than any machine converts in half a second
    // The log asks to be painted at the first update; by the second it is.
    const TPaintCount logPaints(rig.Form.memo->viewport());
    int paintsAsked = -1, paintsDone = -1;
    bool closed = true, tookAnotherDrop = true;
    rig.Dialogs.WhileProgress = [&](const std::vector<TScriptedDialogs::TProgress>& shown) {
      if (shown.size() == 1) {
        rig.Form.memo->viewport()->update();
        paintsAsked = logPaints.Count;
        rig.Dialogs.ConfirmAnswers = {true};  // should the close ask, Discard
        closed = rig.Form.close();
        rig.Dialogs.ConfirmAnswers.clear();
        tookAnotherDrop = DragAndDrop(rig.Form.ListView, rig.RowCentre(30), *FileUris({quick})).Dropped;
      }
      if (shown.size() == 2) paintsDone = logPaints.Count;
      return shown.size() < 4;  // Cancel, at the fourth
    };
    const int before = rig.LogSize();
    QVERIFY(DragAndDrop(rig.Form.ListView, rig.RowCentre(20), *FileUris({slow, quick})).Dropped);
    QCOMPARE(rig.LogSince(before), QStringList());
    rig.WaitForTheDrop();

    QCOMPARE(rig.LogSince(before),
             QStringList({"ID 20: imported \"a.wav\"",
                          "Drop cancelled at \"b.wav\": no file of it was kept, the archive is as before it"}));
    QCOMPARE(rig.Dialogs.ProgressBoxes.size(), size_t{1});
    QVERIFY(!rig.Dialogs.ProgressOpen);
    const auto& shown = rig.Dialogs.ProgressBoxes[0];
    QCOMPARE(shown.size(), size_t{4});
    for (size_t i = 0; i < shown.size(); ++i) {
      QCOMPARE(shown[i].Text, QStringLiteral("Importing file 2 of 2: \"b.wav\""));
      QCOMPARE(shown[i].Maximum, 1000000);
      if (i > 0) QVERIFY(shown[i].Value > shown[i - 1].Value);
    }
    QVERIFY(shown[3].Value < shown[3].Maximum);
    QVERIFY(paintsDone > paintsAsked);
    QVERIFY(!closed);
    QVERIFY(rig.Form.isVisible());
    QCOMPARE(rig.Dialogs.Confirmations.size(), size_t{0});
    QVERIFY(!tookAnotherDrop);

    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
    QCOMPARE(rig.NameOnRow(20), QStringLiteral("No sound"));
    QVERIFY(!rig.Form.isWindowModified());
    const int undo = rig.LogSize();
    rig.PressInList(Qt::Key_Z, Qt::ControlModifier);
    rig.PressInList(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rig.LogSince(undo), QStringList({"Nothing to undo", "Nothing to redo"}));
  }

  // The sounds that a drop would replace, when there are more than ten, are
  // listed up to the ninth, then counted.
  void aLongListOfReplacedSoundsIsShortened() {
    TFixtureArchive archive;
    for (int id = 0; id < 12; ++id) archive.AddRecord(id, "s" + std::to_string(id), Pattern(10, uint8_t(id)));
    TArchiveOnDisk disk(archive);
    TWindowRig rig;
    rig.Load(disk);
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
      paths.push_back(disk.Dir / ("f" + std::to_string(10 + i) + ".wav"));
      WriteFile(paths.back(), Stored.Content);
    }
    const int before = rig.LogSize();
    QVERIFY(rig.DropFiles(0, paths).Dropped);
    QTRY_COMPARE(rig.Dialogs.Confirmations.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Confirmations[0].Text,
             QStringLiteral("The 12 files dropped go into IDs 0 to 11, where they replace 12 sounds:\n\n"
                            "ID 0 \"s0\"\nID 1 \"s1\"\nID 2 \"s2\"\nID 3 \"s3\"\nID 4 \"s4\"\nID 5 \"s5\"\n"
                            "ID 6 \"s6\"\nID 7 \"s7\"\nID 8 \"s8\"\nand 3 more"));
    QCOMPARE(rig.LogSince(before), QStringList());
    QVERIFY(rig.DataImage() == disk.Data);
  }

  // One file converted by a drop and by soundmul import --convert gives the
  // same samples, the same as every conversion of it.
  void aDropConvertsAsSoundmulDoes() {
    TEditRig rig(0);
    const std::string path = rig.Fixture.Dir / "take.wav";
    WriteFile(path, Stereo.Content);
    QVERIFY(rig.DropFiles(20, {path}).Dropped);
    QTRY_COMPARE(rig.NameOnRow(20), QStringLiteral("take.wav"));
    const Bytes dropped = RecordSamples(rig.DataImage(), rig.Form.Archive.ReadEntry(20));

    const TRunResult run = RunSoundmulProgram(
        {"import", rig.Fixture.IndexPath, rig.Fixture.DataPath, "20", path, "--convert"});
    QVERIFY2(run.ExitCode == 0, run.Err.c_str());
    const TIndexEntry entry = EntryOf(ReadFile(rig.Fixture.IndexPath), 20);
    QVERIFY(RecordSamples(ReadFile(rig.Fixture.DataPath), entry) == dropped);
    QCOMPARE(dropped.size(), size_t{2000});
  }

  // A drag the list does not take shows the pointer refusing it, and
  // changes nothing: below the rows, a web link, text, a file with a link.
  void refusedDrops_data() {
    QTest::addColumn<QString>("what");
    for (const char* what : {"below the rows", "a web link", "text", "a file and a web link"}) {
      QTest::newRow(what) << what;
    }
  }
  void refusedDrops() {
    QFETCH(QString, what);
    TEditRig rig(0);
    const std::string path = rig.Fixture.Dir / "door.wav";
    WriteFile(path, Stored.Content);
    std::unique_ptr<QMimeData> data = FileUris({path});
    QPoint at = rig.RowCentre(20);
    if (what == u"below the rows") {
      rig.Form.searchName->setText(QStringLiteral("rain"));
      QTest::mouseClick(rig.Form.btnSearch, Qt::LeftButton);
      QCOMPARE(rig.Form.SlotList().rowCount(), 1);
      at = rig.Form.ListView->viewport()->rect().bottomLeft() + QPoint(40, -10);
    } else if (what == u"a web link") {
      data->setUrls({QUrl(QStringLiteral("https://example.org/door.wav"))});
    } else if (what == u"text") {
      data = std::make_unique<QMimeData>();
      data->setText(Q(path));
    } else {
      data->setUrls({QUrl::fromLocalFile(Q(path)), QUrl(QStringLiteral("https://example.org/door.wav"))});
    }
    const int before = rig.LogSize();
    const TDropResult result = DragAndDrop(rig.Form.ListView, at, *data);
    QVERIFY(!result.Shown);
    QVERIFY(!result.Dropped);
    QCoreApplication::processEvents();
    QCOMPARE(rig.LogSince(before), QStringList());
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
  }

  // A file manager that proposes a move (Shift held) gets a copy: it never
  // removes the files it gave.
  void aProposedMoveIsTakenAsACopy() {
    TEditRig rig(0);
    const std::string path = rig.Fixture.Dir / "door.wav";
    WriteFile(path, Stored.Content);
    const int before = rig.LogSize();
    const TDropResult result = DragAndDrop(rig.Form.ListView, rig.RowCentre(20), *FileUris({path}), Qt::ShiftModifier);
    QVERIFY(result.Dropped);
    QCOMPARE(result.Action, Qt::CopyAction);
    QTRY_COMPARE(rig.LogSince(before), QStringList({"ID 20: imported \"door.wav\""}));
  }

  // While a command runs (Import WAV, its dialog open), files dragged over
  // the list are refused: their import would change the archive under the
  // command. Once it has ended, the list takes them.
  void noDropWhileACommandRuns() {
    TEditRig rig(0);
    const std::string path = rig.Fixture.Dir / "door.wav";
    WriteFile(path, Stored.Content);
    TDropResult during;
    rig.Dialogs.WhileOpen = [&] { during = rig.DropFiles(20, {path}); };
    rig.PressInList(Qt::Key_Insert);
    QCOMPARE(rig.Dialogs.Requests.size(), size_t{3});
    QVERIFY(!during.Shown);
    QVERIFY(!during.Dropped);
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
    rig.Dialogs.WhileOpen = nullptr;
    QVERIFY(rig.DropFiles(20, {path}).Dropped);
    QCOMPARE(rig.NameOnRow(20), QStringLiteral("door.wav"));
  }

  // While a drag is over the list, the row under the pointer is drawn as the
  // target, and no other.
  void theRowUnderThePointerShowsAsTheTarget() {
    TEditRig rig(0);
    const std::string path = rig.Fixture.Dir / "door.wav";
    WriteFile(path, Stored.Content);
    const std::unique_ptr<QMimeData> data = FileUris({path});
    QTableView* list = rig.Form.ListView;
    const QImage before = list->viewport()->grab().toImage();
    const QPoint at = rig.RowCentre(5);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    QVERIFY(move.isAccepted());
    const QImage during = list->viewport()->grab().toImage();
    QDragLeaveEvent leave;
    QApplication::sendEvent(list->viewport(), &leave);

    const qreal ratio = during.devicePixelRatio();
    auto rowPart = [&](const QImage& image, int id) {
      QRect row = list->visualRect(rig.Form.SlotList().index(rig.RowOf(id), 0));
      row.setLeft(0);
      row.setRight(list->viewport()->width() - 1);
      return image.copy(QRect(row.topLeft() * ratio, row.size() * ratio));
    };
    QVERIFY(rowPart(during, 5) != rowPart(before, 5));
    for (int id : {3, 4, 6, 7}) QVERIFY(rowPart(during, id) == rowPart(before, id));
    QVERIFY(list->viewport()->grab().toImage() == before);
  }
};

PELORVANE_WINDOW_TEST_MAIN(DragAndDropTest)
#include "DragAndDropTest.moc"
