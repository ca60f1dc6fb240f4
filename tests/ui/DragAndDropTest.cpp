// Drag and drop on the slot list, offscreen: rows dragged out as files, and
// files dropped onto rows, through synthetic drag events. The same with a
// real drag between two programs is in RealDisplayTest.cpp.
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "ui/Controls.h"

namespace {

std::unique_ptr<QMimeData> DragOut(TEditRig& rig, int id) {
  return std::unique_ptr<QMimeData>(rig.Form.ListViewStartDrag(rig.RowOf(id)));
}

bool Draggable(const TEditRig& rig, int id) {
  return rig.Form.SlotList().flags(rig.Form.SlotList().index(rig.RowOf(id), 1)).testFlag(Qt::ItemIsDragEnabled);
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
};

PELORVANE_WINDOW_TEST_MAIN(DragAndDropTest)
#include "DragAndDropTest.moc"
