// `cmake --install` into a temporary prefix: both programs; a desktop entry
// that desktop-file-validate accepts, naming the installed program and an
// icon in the hicolor theme; AppStream metadata that launches that entry and
// provides the installed programs; soundmul's bash completion and the README.
#include <QDir>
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
  // Error output is merged with standard output, so a failing check can print the program's own
  // messages.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // The wait also returns false when the program could not be started, for instance because it is
  // not installed. The -1 makes callers that expect exit code 0 fail.
  if (!process.waitForFinished(120000)) return {-1, QStringLiteral("did not finish")};
  // After a crash the exit code has no meaning, so -1 stands in for it.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

}  // namespace

// Qt Test runs initTestCase first and then the other private slots. They only read the tree it
// installed under the shared prefix, so none depends on another.
class InstallTest : public QObject {
  Q_OBJECT

 private slots:
  // A failed check here makes Qt Test skip the remaining slots, so they never look into a
  // half-installed prefix.
  void initTestCase() {
    QVERIFY(prefix.isValid());
    // Both macros must expand to string literals, because QStringLiteral works on literals at
    // compile time.
    const auto installed = Run(QStringLiteral(PELORVANE_CMAKE),
                               {QStringLiteral("--install"), QStringLiteral(PELORVANE_BUILD_DIR),
                                QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(installed.first == 0, qPrintable(installed.second));
  }

  void desktopEntryAndIcon() {
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/soundmul"))).isExecutable());

    const QString entry = prefix.filePath(QStringLiteral("share/applications/pelorvane-sound-editor.desktop"));
    const auto validated = Run(QStringLiteral("desktop-file-validate"), {entry});
    // Output alone fails the check too, so a warning printed with exit code 0 is not accepted.
    QVERIFY2(validated.first == 0 && validated.second.trimmed().isEmpty(), qPrintable(validated.second));

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Pelorvane Sound Editor"));
    const QString program = desktop.value(QStringLiteral("Exec")).toString();
    // The whole Exec value is taken as a file name under bin, so an entry with arguments, such as
    // "program %f", would fail here.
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
    // Skipping each child whole keeps the reader at the root's level: a group holding five paths
    // counts as one shape.
    while (svg.readNextStartElement()) {
      ++shapes;
      svg.skipCurrentElement();
    }
    // The loop also ends on malformed XML, so the error is checked before the count is relied on.
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    QVERIFY(shapes > 0);
  }

  // The one metadata file, named after its component's ID.
  void appStreamMetadata() {
    const QDir metainfo(prefix.filePath(QStringLiteral("share/metainfo")));
    const QStringList files = metainfo.entryList({QStringLiteral("*.metainfo.xml")}, QDir::Files);
    // This must come before first(), which needs a non-empty list.
    QCOMPARE(files.size(), 1);
    QFile file(metainfo.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    const QStringList read{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("launchable"),
                           QStringLiteral("binary")};
    QMap<QString, QStringList> texts;  // of each element read, the texts in order
    while (!xml.atEnd()) {
      // Every start element is visited whatever its depth, so the names in the list are found
      // inside nested parents too.
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      const QString name = xml.name().toString();
      if (name == QStringLiteral("component")) {
        QCOMPARE(xml.attributes().value(QStringLiteral("type")), QStringLiteral("desktop-application"));
      } else if (read.contains(name)) {
        // Reading the text moves past the end tag. A child element inside would raise a reader
        // error, which the check after the loop reports.
        texts[name] << xml.readElementText().simplified();
      }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Without an id, value(0) gives an empty string and the comparison fails instead of indexing
    // an empty list.
    QCOMPARE(files.first(), texts.value(QStringLiteral("id")).value(0) + QStringLiteral(".metainfo.xml"));
    QCOMPARE(texts.value(QStringLiteral("name")), QStringList{QStringLiteral("Pelorvane Sound Editor")});
    const QStringList launched = texts.value(QStringLiteral("launchable"));
    QCOMPARE(launched.size(), 1);
    QVERIFY2(QFileInfo::exists(prefix.filePath(QStringLiteral("share/applications/") + launched.first())),
             qPrintable(launched.first()));
    const QStringList binaries = texts.value(QStringLiteral("binary"));
    // The comparison covers order and count, so adding or reordering binary elements in the
    // metadata means changing this list.
    QCOMPARE(binaries, (QStringList{QStringLiteral("pelorvane-sound-editor"), QStringLiteral("soundmul")}));
    for (const QString& binary : binaries) {
      QVERIFY2(QFileInfo(prefix.filePath(QStringLiteral("bin/") + binary)).isExecutable(), qPrintable(binary));
    }
  }

  void completionAndReadme() {
    QVERIFY(QFileInfo::exists(prefix.filePath(QStringLiteral("share/bash-completion/completions/soundmul"))));
    const QString doc = QStringLiteral("share/doc/pelorvane-sound-editor/");
    QVERIFY(QFileInfo::exists(prefix.filePath(doc + QStringLiteral("README.md"))));
    QVERIFY(QFileInfo::exists(prefix.filePath(doc + QStringLiteral("docs/window.png"))));
  }

 private:
  // Lives as long as the test object and deletes the installed tree when destroyed.
  QTemporaryDir prefix;
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
