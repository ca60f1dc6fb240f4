// A stand-in for a file manager on the tests' X display, run as a program of
// its own so that drags between it and the window go through the X server's
// drag-and-drop protocol (XDND), as with any other program:
//   file_drag_helper offer FILE...   a window whose files are dragged from it:
//                                    their URIs (text/uri-list), with copy,
//                                    move and link offered, as a file manager
//                                    offers them
//   file_drag_helper take FOLDER     a window that takes files dropped onto
//                                    it and copies them into FOLDER, as a
//                                    file manager's folder does
// Its window is named "File drag helper". It prints a line for what it did:
// "ready" once shown, "dropped ACTION" when a drag it offered ended (copy,
// move, link or none), "copied NAME" for each file taken.
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void Say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

QString ActionName(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction: return QStringLiteral("copy");
    case Qt::MoveAction: return QStringLiteral("move");
    case Qt::LinkAction: return QStringLiteral("link");
    default: return QStringLiteral("none");
  }
}

class THelperWindow : public QWidget {
 public:
  THelperWindow(QStringList files, QString folder) : files_(std::move(files)), folder_(std::move(folder)) {
    setWindowTitle(QStringLiteral("File drag helper"));
    setAcceptDrops(!folder_.isEmpty());
    setGeometry(20, 20, 200, 150);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (files_.isEmpty() || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
      return;
    }
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files_) urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    Say(QStringLiteral("dropped ") + ActionName(action));
  }

  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }

  void dropEvent(QDropEvent* event) override {
    for (const QUrl& url : event->mimeData()->urls()) {
      const QString name = QFileInfo(url.toLocalFile()).fileName();
      if (QFile::copy(url.toLocalFile(), QDir(folder_).filePath(name))) Say(QStringLiteral("copied ") + name);
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }

  void showEvent(QShowEvent*) override {
    QTimer::singleShot(0, this, [] { Say(QStringLiteral("ready")); });
  }

 private:
  QStringList files_;
  QString folder_;
  QPoint pressedAt_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList arguments = QApplication::arguments().mid(1);
  const QString mode = arguments.isEmpty() ? QString() : arguments.takeFirst();
  if ((mode != u"offer" && mode != u"take") || arguments.isEmpty() || (mode == u"take" && arguments.size() != 1)) {
    std::fprintf(stderr, "usage: file_drag_helper offer FILE... | take FOLDER\n");
    return 2;
  }
  THelperWindow window(mode == u"offer" ? arguments : QStringList(), mode == u"take" ? arguments[0] : QString());
  window.show();
  return QApplication::exec();
}
