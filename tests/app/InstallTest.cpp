// `cmake --install` into a temporary prefix: both programs, and a desktop
// entry that desktop-file-validate accepts, naming the installed program and
// an icon in the hicolor theme.
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Runs a program to its end; its exit code and everything it printed.
QPair<int, QString> Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) return {-1, QStringLiteral("did not finish")};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

}  // namespace

class InstallTest : public QObject {
  Q_OBJECT

 private slots:
  void desktopEntryAndIcon() {
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const auto installed = Run(QStringLiteral(PELORVANE_CMAKE),
                               {QStringLiteral("--install"), QStringLiteral(PELORVANE_BUILD_DIR),
                                QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(installed.first == 0, qPrintable(installed.second));
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/soundmul"))).isExecutable());

    const QString entry = prefix.filePath(QStringLiteral("share/applications/pelorvane-sound-editor.desktop"));
    const auto validated = Run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validated.first == 0 && validated.second.trimmed().isEmpty(), qPrintable(validated.second));

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Pelorvane Sound Editor"));
    const QString program = desktop.value(QStringLiteral("Exec")).toString();
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/") + program)).isExecutable());

    // The icon: a square SVG picture under the theme's scalable apps.
    QFile icon(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/") +
                               desktop.value(QStringLiteral("Icon")).toString() + QStringLiteral(".svg")));
    QVERIFY2(icon.open(QIODevice::ReadOnly), qPrintable(icon.fileName()));
    QXmlStreamReader svg(&icon);
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QStringLiteral("svg"));
    QCOMPARE(svg.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 48 48"));
    int shapes = 0;
    while (svg.readNextStartElement()) {
      ++shapes;
      svg.skipCurrentElement();
    }
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    QVERIFY(shapes > 0);
  }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
