// Drag and drop on the slot list, offscreen: rows dragged out as files, and
// files dropped onto rows, through synthetic drag events. The same with a
// real drag between two programs is in RealDisplayTest.cpp.
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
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
  // each; a file that is no sound changes nothing and the others go in; a
  // drop that would run past ID 4095 is refused whole. The drop is one action
  // to undo.
  void dropOntoARow_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<TDropFiles>("files");
    QTest::addColumn<QStringList>("log");  // each line, or the start of it
    QTest::addColumn<TSlotFiles>("filled");
    QTest::newRow("a file in the stored form")
        << 20 << TDropFiles{Stored} << QStringList{"ID 20: imported \"door.wav\""} << TSlotFiles{{20, "door.wav"}};
    QTest::newRow("an extensible header in the stored form")
        << 20 << TDropFiles{Extensible} << QStringList{"ID 20: imported \"wide.wav\""} << TSlotFiles{{20, "wide.wav"}};
    QTest::newRow("a stereo 44.1 kHz file over a sound")
        << 1 << TDropFiles{Stereo} << QStringList{"ID 1: imported \"take.wav\""} << TSlotFiles{{1, "take.wav"}};
    QTest::newRow("several, in the order of their names")
        << 20 << TDropFiles{Renamed(EightBit, "c.wav"), Renamed(Stored, "a.wav"), Renamed(Stereo, "b.wav")}
        << QStringList{"ID 20: imported \"a.wav\"", "ID 21: imported \"b.wav\"", "ID 22: imported \"c.wav\""}
        << TSlotFiles{{20, "a.wav"}, {21, "b.wav"}, {22, "c.wav"}};
    QTest::newRow("a file that is no sound among good ones")
        << 20 << TDropFiles{Renamed(Stored, "a.wav"), Renamed(Text, "b.txt"), Renamed(EightBit, "c.wav")}
        << QStringList{"ID 20: imported \"a.wav\"", "ID 21: not imported: Cannot convert file \"",
                       "ID 22: imported \"c.wav\""}
        << TSlotFiles{{20, "a.wav"}, {21, ""}, {22, "c.wav"}};
    QTest::newRow("onto the last slot") << 4095 << TDropFiles{Stored} << QStringList{"ID 4095: imported \"door.wav\""}
                                        << TSlotFiles{{4095, "door.wav"}};
    QTest::newRow("past the last slot, refused whole")
        << 4094 << TDropFiles{Renamed(Stored, "a.wav"), Renamed(Stored, "b.wav"), Renamed(Stored, "c.wav")}
        << QStringList{"Nothing imported: 3 files from ID 4094 on would run past ID 4095"}
        << TSlotFiles{{4094, ""}, {4095, ""}};
  }
  void dropOntoARow() {
    QFETCH(int, target);
    QFETCH(TDropFiles, files);
    QFETCH(QStringList, log);
    QFETCH(TSlotFiles, filled);
    TEditRig rig(0);
    TempDir folder;
    std::vector<std::string> paths;
    for (const TDropFile& file : files) {
      paths.push_back(folder / file.Name);
      WriteFile(paths.back(), file.Content);
    }
    const int before = rig.LogSize();

    const TDropResult result = rig.DropFiles(target, paths);
    QVERIFY(result.Dropped);
    QCOMPARE(result.Action, Qt::CopyAction);
    QTRY_COMPARE(rig.LogSize(), before + log.size());
    const QStringList lines = rig.LogSince(before);
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i) QVERIFY2(lines[i].startsWith(log[i]), qPrintable(lines[i]));

    Bytes expectedData = rig.Fixture.Data;
    bool imported = false;
    for (const auto& [id, fileName] : filled) {
      const TIndexEntry entry = rig.Form.Archive.ReadEntry(id);
      if (fileName.empty()) {
        QCOMPARE(entry, EntryOf(rig.Fixture.Index, id));
        QCOMPARE(rig.NameOnRow(id), QStringLiteral("No sound"));
        continue;
      }
      imported = true;
      const TDropFile& file = *std::find_if(files.begin(), files.end(), [&](auto& f) { return f.Name == fileName; });
      QCOMPARE(rig.NameOnRow(id), Q(fileName));
      QCOMPARE(QString::fromStdU16String(rig.Form.Archive.SlotName(id)), Q(fileName));
      QVERIFY(RecordSamples(rig.DataImage(), entry) == StoredSamplesOf(file));
      QVERIFY(!rig.IsRed(id));
    }
    QCOMPARE(rig.SelectedId(), imported ? target : 0);

    // Undone as one action: the archive as loaded.
    const int undo = rig.LogSize();
    rig.PressInList(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(rig.IndexImage() == rig.Fixture.Index);
    QVERIFY(rig.DataImage() == rig.Fixture.Data);
    if (imported) QVERIFY(rig.LogSince(undo).value(0).startsWith("Undone: Drop into ID"));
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
