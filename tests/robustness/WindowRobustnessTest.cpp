// The window under the same faults and hostile files: Save cut by the
// file-size limit or aimed at a folder that cannot take the new file shows
// the error box after its log lines and keeps both old files; Load with
// each of its reads faulted (ReadFaults.h) shows the error box naming the
// file and keeps what was loaded, or loads as ever; hostile archives and
// WAVE files end with the window's message, never a crash.
#include <QCheckBox>

#include "HostileFiles.h"
#include "HostileRecords.h"
#include "ReadFaults.h"
#include "RobustnessSupport.h"
#include "ui/UiTestSupport.h"

namespace {

const QString Creating = QStringLiteral("Creating files ...");
const QString SavingIndex = QStringLiteral("Saving soudidx.mul ...");
const QString SavingData = QStringLiteral("Saving sound.mul ...");

}  // namespace

Q_DECLARE_METATYPE(THostileArchive)
Q_DECLARE_METATYPE(THostileRecord)
Q_DECLARE_METATYPE(THostileWave)
Q_DECLARE_METATYPE(TReadFault)

class WindowRobustnessTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QLocale::setDefault(QLocale::c()); }

  // Save over the loaded pair with its writes cut, or to a path whose folder
  // cannot take the new file.
  void saveFault_data() {
    QTest::addColumn<bool>("reindex");
    QTest::addColumn<qint64>("limit");       // -1: no limit
    QTest::addColumn<QString>("indexName");  // where to save, in the archive's folder
    QTest::addColumn<QString>("dataName");
    QTest::addColumn<bool>("indexFails");
    for (bool reindex : {false, true}) {
      const char* form = reindex ? "reindexed" : "plain";
      for (qint64 limit : {qint64{0}, qint64{IndexFileSize} - 1, qint64{IndexFileSize}, qint64{ReindexedDataSize} - 1}) {
        QTest::addRow("%s, limit %lld", form, limit)
            << reindex << limit << QStringLiteral("soundidx.mul") << QStringLiteral("sound.mul")
            << (limit < qint64{IndexFileSize});
      }
      QTest::addRow("%s, index folder missing", form)
          << reindex << qint64{-1} << QStringLiteral("missing/soundidx.mul") << QStringLiteral("sound.mul") << true;
      QTest::addRow("%s, data folder missing", form)
          << reindex << qint64{-1} << QStringLiteral("soundidx.mul") << QStringLiteral("missing/sound.mul") << false;
      QTest::addRow("%s, data name too long", form)
          << reindex << qint64{-1} << QStringLiteral("soundidx.mul") << QString(256, u'n') << false;
    }
  }

  void saveFault() {
    QFETCH(bool, reindex);
    QFETCH(qint64, limit);
    QFETCH(QString, indexName);
    QFETCH(QString, dataName);
    QFETCH(bool, indexFails);
    TempDir dir;
    WriteFile(dir / "soundidx.mul", ThreeSoundsIndex());
    WriteFile(dir / "sound.mul", ThreeSoundsData());
    const auto before = SnapshotFiles(dir);
    TWindowRig rig;
    rig.Load(dir / "soundidx.mul", dir / "sound.mul");
    QVERIFY(rig.Dialogs.Errors.isEmpty());
    rig.Form.chkIndex->setChecked(reindex);
    const std::string indexPath = dir / indexName.toStdString(), dataPath = dir / dataName.toStdString();
    const int logged = rig.LogSize();

    rig.Dialogs.Answers = {Q(indexPath), Q(dataPath)};
    {
      std::optional<ScopedFileSizeLimit> cut;
      if (limit >= 0) cut.emplace(static_cast<rlim_t>(limit));
      QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    }

    const QStringList expected = indexFails ? QStringList{Creating, SavingIndex}
                                            : QStringList{Creating, SavingIndex, SavingData};
    QCOMPARE(rig.LogSince(logged), expected);
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    const QString error = rig.Dialogs.Errors.first();
    QVERIFY2(error.contains(Q("\"" + AbsolutePath(indexFails ? indexPath : dataPath) + "\"")), qPrintable(error));
    if (limit >= 0) QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
    QVERIFY(SnapshotFiles(dir) == before);
  }

  // A folder that even root cannot add a file to: Save fails at the index
  // file and both old files stay.
  void saveIntoImmutableFolder_data() {
    QTest::addColumn<bool>("reindex");
    QTest::newRow("plain") << false;
    QTest::newRow("reindexed") << true;
  }

  void saveIntoImmutableFolder() {
    QFETCH(bool, reindex);
    TempDir dir;
    WriteFile(dir / "soundidx.mul", ThreeSoundsIndex());
    WriteFile(dir / "sound.mul", ThreeSoundsData());
    const auto before = SnapshotFiles(dir);
    TWindowRig rig;
    rig.Load(dir / "soundidx.mul", dir / "sound.mul");
    rig.Form.chkIndex->setChecked(reindex);
    ImmutableMark immutable(dir.Path().string());
    if (!immutable.Set()) QSKIP("this file system or container cannot mark a folder immutable");
    const int logged = rig.LogSize();
    rig.Dialogs.Answers = {Q(dir / "soundidx.mul"), Q(dir / "sound.mul")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(rig.LogSince(logged), (QStringList{Creating, SavingIndex}));
    QCOMPARE(rig.Dialogs.Errors.size(), 1);
    QVERIFY(rig.Dialogs.Errors.first().startsWith(Q("Cannot create file \"" + AbsolutePath(dir / "soundidx.mul") + "\". ")));
    QVERIFY(SnapshotFiles(dir) == before);
  }

  // The re-indexing fails before a file is touched when a record runs past
  // the end of the data.
  void reindexedSaveOfARecordPastTheEnd() {
    TempDir dir;
    WriteFile(dir / "soundidx.mul", IndexBytes({{0, {0, 100, 0}}, {1, {100, 141, 0}}}));
    WriteFile(dir / "sound.mul", TwoRecords());
    const auto before = SnapshotFiles(dir);
    TWindowRig rig;
    rig.Load(dir / "soundidx.mul", dir / "sound.mul");
    rig.Form.chkIndex->setChecked(true);
    const int logged = rig.LogSize();
    rig.Dialogs.Answers = {Q(dir / "soundidx.mul"), Q(dir / "sound.mul")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    QCOMPARE(rig.LogSince(logged), QStringList{Creating});
    QCOMPARE(rig.Dialogs.Errors, QStringList{QStringLiteral("Stream read error.")});
    QVERIFY(SnapshotFiles(dir) == before);
  }

  // Load with each of its reads faulted in turn. A failed read shows the
  // error box naming the file after the log lines of the steps done, with
  // nothing loaded and no file changed; a short or interrupted read loads
  // as ever.
  void readFault_data() {
    QTest::addColumn<TReadFault>("fault");
    for (TReadFault fault : ReadFaults) QTest::newRow(NameOf(fault)) << fault;
  }

  void readFault() {
    QFETCH(TReadFault, fault);
    const TReadFaultScene scene;
    const auto before = scene.Snapshot();
    struct TLoad {
      QStringList Log, Errors;
      Bytes Index, Data;
      int Rows = 0;
      long Reads = 0;
      std::string FaultedFile;
    };
    auto load = [&](long at) {
      TWindowRig rig;
      TReadFaultInjection injection(at, fault);
      rig.Load(scene.Index(), scene.Data());
      return TLoad{rig.LogLines(), rig.Dialogs.Errors, rig.IndexImage(), rig.DataImage(),
                   rig.Form.SlotList().rowCount(), ReadFaultPlan.Reads, ReadFaultPlan.FaultedFile};
    };
    const TLoad clean = load(-1);
    QVERIFY(clean.Reads > 0);
    for (long at = 0; at < clean.Reads; ++at) {
      const TLoad faulted = load(at);
      if (fault == TReadFault::Failed) {
        QCOMPARE(faulted.Log, clean.Log.mid(0, faulted.Log.size()));
        QVERIFY(!faulted.Log.contains(QStringLiteral("Done.")));
        QCOMPARE(faulted.Errors.size(), 1);
        QVERIFY2(NamesTheFailedRead(faulted.Errors.first().toStdString(), faulted.FaultedFile),
                 qPrintable(faulted.Errors.first()));
        QCOMPARE(faulted.Rows, 0);
      } else {
        QCOMPARE(faulted.Log, clean.Log);
        QCOMPARE(faulted.Errors, QStringList());
        QVERIFY(faulted.Index == clean.Index);
        QVERIFY(faulted.Data == clean.Data);
      }
      QVERIFY(scene.Snapshot() == before);
    }
  }

  // Load of a pair with a hostile record beside it: the whole pair listed, or
  // the error box naming the record with nothing loaded; nothing outside the
  // pair changes. The window opens as the user the tests run as: rows whose
  // outcome depends on another user are the core's and soundmul's.
  void hostileRecord_data() {
    QTest::addColumn<THostileRecord>("hostile");
    for (const THostileRecord& hostile : HostileRecords()) {
      if (!hostile.NeedsRoot && (::geteuid() != 0 || std::string(hostile.Name) != "UnreadableRecord")) {
        QTest::newRow(hostile.Name) << hostile;
      }
    }
  }

  void hostileRecord() {
    QFETCH(THostileRecord, hostile);
    TRecordScene scene;
    QVERIFY(scene.Made);
    Plant(scene, hostile);
    const auto before = scene.Snapshot();
    TWindowRig rig;
    rig.Load(OpenedIndex(scene, hostile), scene.Data());
    if (hostile.Outcome == TRecordOutcome::Refused) {
      QCOMPARE(rig.LogLines(), QStringList{"Loading soundidx.mul ..."});
      QCOMPARE(rig.Dialogs.Errors.size(), 1);
      QVERIFY2(rig.Dialogs.Errors.first().startsWith(Q(RefusalStart(scene, hostile.Reason))),
               qPrintable(rig.Dialogs.Errors.first()));
      QCOMPARE(rig.Form.SlotList().rowCount(), 0);
      QVERIFY(scene.Snapshot() == before);
      return;
    }
    QCOMPARE(rig.Dialogs.Errors, QStringList());
    QCOMPARE(rig.Form.SlotList().Row(0).Name,
             QString(hostile.Outcome == TRecordOutcome::NewPair ? "new" : "old"));
    QVERIFY(scene.Outside() == TRecordScene::OutsideOf(before));
  }

  // Load, play the probe slot and save re-indexed elsewhere: each step gives
  // its result or its message.
  void hostileArchive_data() {
    QTest::addColumn<THostileArchive>("hostile");
    for (const THostileArchive& hostile : HostileArchives()) QTest::newRow(hostile.Name) << hostile;
  }

  void hostileArchive() {
    QFETCH(THostileArchive, hostile);
    TempDir dir;
    const THostilePair pair = MakeHostilePair(hostile, dir);
    const auto before = SnapshotFiles(dir);
    TWindowRig rig;
    rig.Load(pair.IndexPath, pair.DataPath);

    if (hostile.Special != THostileSpecial::None) {
      // A folder or a FIFO is no file to load.
      const bool index = &pair.FailingPath() == &pair.IndexPath;
      QCOMPARE(rig.Dialogs.Messages, QStringList{index ? QStringLiteral("File soundidx.mul not exists !!!")
                                                       : QStringLiteral("File sound.mul not exists !!!")});
      QCOMPARE(rig.Form.SlotList().rowCount(), 0);
      QVERIFY(SnapshotFiles(dir) == before);
      return;
    }
    QVERIFY2(rig.Dialogs.Errors.isEmpty(), qPrintable(rig.Dialogs.Errors.join(u'\n')));
    QCOMPARE(rig.Form.SlotList().rowCount(), SoundSlotCount);
    QVERIFY(rig.LogLines().contains(QStringLiteral("IDs: %1").arg(hostile.Index.size() / IndexEntrySize)));
    QCOMPARE(rig.LogLines().last(), QStringLiteral("Done."));
    QCOMPARE(rig.NameOnRow(hostile.ProbeId), QString::fromStdU16String(hostile.ProbeName));

    // Selecting the probe row plays it when it holds a sound that builds.
    rig.Form.chkPlay->setChecked(true);
    rig.ClickRow(hostile.ProbeId);
    const bool named = hostile.ProbeName != NoSoundName;
    QCOMPARE(rig.Sound.Played.size(), size_t{named && hostile.ProbeBuilds});
    QCOMPARE(rig.Dialogs.Errors,
             named && !hostile.ProbeBuilds ? QStringList{QStringLiteral("Stream read error.")} : QStringList{});
    rig.Dialogs.Errors.clear();

    rig.Form.chkIndex->setChecked(true);
    rig.Dialogs.Answers = {Q(dir / "out.idx"), Q(dir / "out.dat")};
    QTest::mouseClick(rig.Form.btnSave, Qt::LeftButton);
    if (hostile.ReindexedDataSize >= 0) {
      QCOMPARE(rig.LogLines().last(), QStringLiteral("Done"));
      QCOMPARE(qint64(ReadFile(dir / "out.dat").size()), hostile.ReindexedDataSize);
    } else {
      QCOMPARE(rig.Dialogs.Errors, QStringList{QStringLiteral("Stream read error.")});
      QCOMPARE(rig.LogLines().last(), Creating);
    }
    auto after = SnapshotFiles(dir);
    after.erase("out.idx");
    after.erase("out.dat");
    QVERIFY(after == before);
    QCOMPARE(BytesOf(rig.Form.Archive.IndexImage), hostile.Index);
    QCOMPARE(BytesOf(rig.Form.Archive.DataImage), hostile.Data);
  }

  // Import into slot 1 of a good archive.
  void hostileWave_data() {
    QTest::addColumn<THostileWave>("hostile");
    for (const THostileWave& hostile : HostileWaves()) QTest::newRow(hostile.Name) << hostile;
  }

  void hostileWave() {
    QFETCH(THostileWave, hostile);
    TArchiveOnDisk archive;
    TempDir dir;
    const std::string wavePath = MakeHostileWave(hostile, dir);
    const auto before = SnapshotFiles(dir);
    TWindowRig rig;
    rig.Load(archive);
    rig.Form.chkPlay->setChecked(false);
    rig.ClickRow(1);
    const Bytes oldIndex = rig.IndexImage(), oldData = rig.DataImage();
    const int logged = rig.LogSize();

    rig.Dialogs.Answers = {Q(wavePath)};
    rig.PressInList(Qt::Key_Insert);

    const QString importing = QStringLiteral("Importing sound ...");
    if (hostile.Special != THostileSpecial::None) {
      QCOMPARE(rig.LogSince(logged), QStringList{importing});
      QCOMPARE(rig.Dialogs.Errors.size(), 1);
      QVERIFY(rig.Dialogs.Errors.first().startsWith(Q("Cannot open file \"" + AbsolutePath(wavePath) + "\". ")));
    } else {
      const QString outcome = hostile.Outcome == "imported"       ? QStringLiteral("Done")
                              : hostile.Outcome == StreamReadErrorText ? QStringLiteral("Importing error")
                                                                       : Q(hostile.Outcome);
      QCOMPARE(rig.LogSince(logged), (QStringList{importing, outcome}));
      QVERIFY(rig.Dialogs.Errors.isEmpty());
      if (hostile.Outcome == "imported") return;
    }
    QVERIFY(rig.IndexImage() == oldIndex);
    QVERIFY(rig.DataImage() == oldData);
    QVERIFY(SnapshotFiles(dir) == before);
  }
};

PELORVANE_WINDOW_TEST_MAIN(WindowRobustnessTest)
#include "WindowRobustnessTest.moc"
