// The window itself: its construction, the layout, what every command
// shares, closing, and the list's rows, colours and selection.
#include "ui/main.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/FormAccessible.h"
#include "ui/SlotListModel.h"

namespace {

// The client area as designed, at start and as the least the window keeps
// whatever frame the window system draws: the designed 680 x 340 outer size
// less the 16 x 39 frame of the framework the layout was made for.
constexpr QSize DesignClientSize(664, 301);
constexpr int NameColumnMinimumWidth = 200;

// Tahoma at 11 pixels. Where the system has no Tahoma, the free font of the
// same metrics from Debian's fonts-wine stands in; the system's own font only
// when that is missing too.
QFont WindowFont() {
  const QString tahoma = QStringLiteral("Tahoma");
  QString family = tahoma;
  if (!QFontDatabase::hasFamily(tahoma)) {
    const int loaded = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(loaded);
    family = families.isEmpty() ? QString() : families.first();
  }
  QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
  font.setPixelSize(11);
  return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

TKeyFilterEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, const QString& accessibleName) {
  auto* edit = new TKeyFilterEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setText(text);
  edit->setAccessibleName(accessibleName);
  return edit;
}

QAction* MakeMenuItem(QWidget* list, QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
  auto* action = new QAction(caption, menu);
  action->setObjectName(QLatin1String(name));
  action->setShortcut(key);
  // The shortcut acts only while the list holds the keyboard focus.
  action->setShortcutContext(Qt::WidgetShortcut);
  menu->addAction(action);
  list->addAction(action);
  return action;
}

// Keys of the list that no menu shows.
QAction* MakeListKeys(QWidget* list, const char* name, const QString& text, const QList<QKeySequence>& keys) {
  auto* action = new QAction(text, list);
  action->setObjectName(QLatin1String(name));
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WidgetShortcut);
  list->addAction(action);
  return action;
}

}  // namespace

TForm1::TForm1(IDialogs& dialogs, ISoundOutput& sound, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), sound_(sound) {
  // A window, with its open context menu, to assistive technology.
  InstallFormAccessible();
  // FormCreate: the archive and WaveBuffer start empty, and so do the paths.
  setObjectName(QStringLiteral("Form1"));
  // The marker shows, as the desktop shows it, while there are unsaved edits.
  setWindowTitle(QStringLiteral("Pelorvane Sound Editor " PELORVANE_VERSION "[*]"));
  setFont(WindowFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  CreateControls();
  ConnectHandlers();
  setMinimumSize(DesignClientSize);
  resize(DesignClientSize);
}

TForm1::~TForm1() {
  // FormDestroy: the sound stops before the images go.
  sound_.StopSound();
}  // the folder for drags goes with the window

void TForm1::Place(QWidget* control, const QRect& design, int anchors) {
  control->setGeometry(design);
  anchored_.push_back({control, design, anchors});
}

void TForm1::CreateControls() {
  Label1 = new QLabel(QStringLiteral("0 second"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Place(Label1, {485, 40, 43, 13}, akTop | akRight);

  memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("memo"));
  memo->setAccessibleName(QStringLiteral("Log"));
  memo->setReadOnly(true);
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setTabChangesFocus(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Place(memo, {391, 75, 265, 160}, akTop | akRight | akBottom);

  model_ = new TSlotListModel([this](int id) { return ListViewAdvancedCustomDrawItem(id); },
                              [this](int id) { return CanDragOut(id); }, this);
  auto* list = new TSlotListView(this);
  list->SetDragOut([this](int row) {
    QMimeData* data = nullptr;
    Run([&] { data = ListViewStartDrag(row); });
    return data;
  });
  list->SetDropFiles([this](int row, const QStringList& paths) { Run([&] { ListViewDragDrop(row, paths); }); });
  ListView = slotListView_ = list;
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setAccessibleName(QStringLiteral("Sounds"));
  ListView->setModel(model_);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setTabKeyNavigation(false);
  ListView->setShowGrid(true);
  ListView->setWordWrap(false);
  ListView->setCornerButtonEnabled(false);
  ListView->verticalHeader()->hide();
  // Fixed row heights let the view lay out thousands of rows without measuring them.
  ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView->verticalHeader()->setDefaultSectionSize(ListView->fontMetrics().height() + 4);
  QHeaderView* header = ListView->horizontalHeader();
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->resizeSection(0, 85);
  header->resizeSection(1, 265);
  connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
    if (section == 1 && size < NameColumnMinimumWidth) header->resizeSection(1, NameColumnMinimumWidth);
  });
  // The selection stays visible when the list loses the focus.
  QPalette palette = ListView->palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
  }
  ListView->setPalette(palette);
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  Place(ListView, {8, 8, 373, 254}, akLeft | akTop | akBottom);

  btnLoad = MakeButton(this, "btnLoad", QStringLiteral("Load"));
  Place(btnLoad, {391, 268, 75, 25}, akRight | akBottom);
  btnSave = MakeButton(this, "btnSave", QStringLiteral("Save"));
  Place(btnSave, {581, 268, 75, 25}, akRight | akBottom);

  Edit = MakeEdit(this, "Edit", QString(), QStringLiteral("Name"));
  Edit->SetTypedLimit(39);
  Edit->SetAutoSelect(false);
  Place(Edit, {391, 8, 194, 21}, akTop | akRight);

  btnStop = MakeButton(this, "btnStop", QStringLiteral("Stop"));
  btnStop->setIcon(StopGlyph());
  btnStop->setIconSize({16, 16});
  Place(btnStop, {591, 35, 65, 25}, akTop | akRight);
  btnPlay = MakeButton(this, "btnPlay", QStringLiteral("Play"));
  btnPlay->setIcon(PlayGlyph());
  btnPlay->setIconSize({16, 16});
  Place(btnPlay, {391, 35, 65, 25}, akTop | akRight);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  mnImport = MakeMenuItem(ListView, PopupMenu, "mnImport", QStringLiteral("Import WAV"), QKeySequence(Qt::Key_Insert));
  mnExport = MakeMenuItem(ListView, PopupMenu, "mnExport", QStringLiteral("Export WAV"),
                          QKeySequence(Qt::CTRL | Qt::Key_E));
  mnDelete = MakeMenuItem(ListView, PopupMenu, "mnDelete", QStringLiteral("Delete"), QKeySequence(Qt::Key_Delete));
  acUndo = MakeListKeys(ListView, "acUndo", QStringLiteral("Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
  acRedo = MakeListKeys(ListView, "acRedo", QStringLiteral("Redo"),
                        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});

  chkIndex = MakeCheckBox(this, "chkIndex", QStringLiteral("Re-Index files"));
  Place(chkIndex, {566, 245, 90, 17}, akRight | akBottom);
  chkPlay = MakeCheckBox(this, "chkPlay", QStringLiteral("Autoplay sounds"));
  chkPlay->setChecked(true);
  Place(chkPlay, {391, 245, 110, 17}, akRight | akBottom);

  searchID = MakeEdit(this, "searchID", QStringLiteral("Search ID"), QStringLiteral("Search ID"));
  Place(searchID, {8, 270, 73, 21}, akLeft | akTop);
  searchName = MakeEdit(this, "searchName", QStringLiteral("Search name"), QStringLiteral("Search name"));
  Place(searchName, {90, 270, 210, 21}, akLeft | akTop);
  btnSearch = MakeButton(this, "btnSearch", QStringLiteral("Search"));
  Place(btnSearch, {306, 268, 75, 25}, akLeft | akTop);
  btnName = MakeButton(this, "btnName", QStringLiteral("Change"));
  Place(btnName, {591, 6, 65, 25}, akLeft | akTop);

  for (QWidget* control : std::initializer_list<QWidget*>{btnSave, btnStop, btnPlay, chkIndex, searchID, searchName,
                                                          btnSearch, btnName}) {
    control->setEnabled(false);
  }
  QWidget* tabOrder[] = {memo,    ListView, btnLoad,  btnSave,    Edit,      btnStop, btnPlay,
                         chkIndex, chkPlay, searchID, searchName, btnSearch, btnName};
  for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
}

void TForm1::ConnectHandlers() {
  auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  bind(btnLoad, &QPushButton::clicked, &TForm1::btnLoadClick);
  bind(btnSave, &QPushButton::clicked, &TForm1::btnSaveClick);
  bind(btnPlay, &QPushButton::clicked, &TForm1::btnPlayClick);
  bind(btnStop, &QPushButton::clicked, &TForm1::btnStopClick);
  bind(btnName, &QPushButton::clicked, &TForm1::btnNameClick);
  bind(btnSearch, &QPushButton::clicked, &TForm1::btnSearchClick);
  bind(mnImport, &QAction::triggered, &TForm1::mnImportClick);
  bind(mnExport, &QAction::triggered, &TForm1::mnExportClick);
  bind(mnDelete, &QAction::triggered, &TForm1::mnDeleteClick);
  bind(acUndo, &QAction::triggered, &TForm1::acUndoExecute);
  bind(acRedo, &QAction::triggered, &TForm1::acRedoExecute);
  bind(searchID, &QLineEdit::textChanged, &TForm1::searchIDChange);

  auto bindKey = [this](TKeyFilterEdit* edit, void (TForm1::*handler)(QChar&)) {
    edit->SetKeyPress([this, handler](QChar& key) { Run([&] { (this->*handler)(key); }); });
  };
  bindKey(Edit, &TForm1::EditKeyPress);
  bindKey(searchName, &TForm1::searchNameKeyPress);
  bindKey(searchID, &TForm1::searchIDKeyPress);

  connect(ListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu->popup(ListView->viewport()->mapToGlobal(pos)); });
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            for (const QModelIndex& index : deselected.indexes()) {
              if (index.column() == 0) Run([&] { ListViewSelectItem(index.row(), false); });
            }
            for (const QModelIndex& index : selected.indexes()) {
              if (index.column() == 0) Run([&] { ListViewSelectItem(index.row(), true); });
            }
          });
}

// Facilities shared by the commands.

void TForm1::Run(const std::function<void()>& command) {
  // While a command runs, and processes pending window messages, the list
  // takes no dropped files: their import would change the archive under it.
  // Nor does it while a drop waits for its import.
  ++running_;
  slotListView_->SetTakesDrops(false);
  const auto ended = qScopeGuard([this] {
    if (--running_ == 0) {
      slotListView_->SetTakesDrops(!droppedFiles_);
      if (droppedFiles_) QTimer::singleShot(0, this, [this] { ImportDroppedFiles(); });
    }
    setWindowModified(History.HasUnsavedEdits());
  });
  try {
    command();
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  }
}

bool TForm1::MayDiscardEdits(const QString& consequence) {
  if (!History.HasUnsavedEdits()) return true;
  return dialogs_.ConfirmBox(QStringLiteral("The edits made to the archive in this window are not saved. %1, and the "
                                            "edits will be lost.\n\nTo keep them, cancel and save first.")
                                 .arg(consequence),
                             QStringLiteral("Discard edits"));
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A signal ends the program without asking: it never comes here. A close
  // while a command runs is refused. The window manager's close is input of
  // the user's, which waits while a command runs (ProcessMessages) and which
  // a progress box blocks; a program's own close() comes here all the same.
  if (running_ > 0) return event->ignore();
  bool discard = true;
  Run([&] { discard = MayDiscardEdits(QStringLiteral("Closing the window ends the program")); });
  event->setAccepted(discard);
}

void TForm1::AppendLine(const QString& line) { memo->appendPlainText(line); }

void TForm1::ProcessMessages() {
  // Painting and other queued work go ahead so the log line just written
  // shows; the user's clicks and keys wait until the command has ended, so
  // no second command can change the archive under the running one, or meet
  // a lock that the running one holds and fail on it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::ShowMessage(const QString& text) { dialogs_.MessageBox(text); }

void TForm1::ShowError(const QString& message) {
  QString text = message;
  if (!text.isEmpty() && text.back().unicode() > u'.') text += u'.';
  dialogs_.ErrorBox(text);
}

// Size and anchors.

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
  const QSize grown = size() - DesignClientSize;
  for (const TAnchored& item : anchored_) {
    QRect rect = item.Design;
    if (item.Anchors & akRight) {
      if (item.Anchors & akLeft) rect.setWidth(rect.width() + grown.width());
      else rect.translate(grown.width(), 0);
    }
    if (item.Anchors & akBottom) {
      if (item.Anchors & akTop) rect.setHeight(rect.height() + grown.height());
      else rect.translate(0, grown.height());
    }
    item.Control->setGeometry(rect);
  }
  SetDurationText(Label1->text());
}

void TForm1::SetDurationText(const QString& text) {
  Label1->setText(text);
  Label1->resize(std::max(43, Label1->sizeHint().width()), Label1->height());
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  Centre();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A window manager draws its frame after the window is shown and then
  // activates it: once the frame is known the window is centred again,
  // frame included.
  if (event->type() == QEvent::ActivationChange && centred_ && !framed_ && frameGeometry().size() != size()) {
    framed_ = true;
    Centre();
  }
}

void TForm1::Centre() {
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::FormResize() {
  // The client area never stays below its designed size. Without a window
  // manager nothing else holds the minimum when another program resizes the
  // window.
  if (width() < DesignClientSize.width() || height() < DesignClientSize.height()) {
    resize(size().expandedTo(DesignClientSize));
  }
}

bool TForm1::RebuildSlotList(const std::function<bool(const QString& name)>& accepts) {
  std::vector<TSlotRow> rows;
  bool complete = true;
  try {
    rows.reserve(SoundSlotCount);
    for (int id = 0; id < SoundSlotCount; ++id) {
      QString name = QString::fromStdU16String(Archive.SlotName(id));
      if (accepts(name)) rows.push_back({id, std::move(name)});
    }
  } catch (const std::exception&) {
    complete = false;
  }
  model_->SetRows(std::move(rows));
  if (!complete) AppendLine(QStringLiteral("Reading error !!!"));
  return complete;
}

QVariant TForm1::ListViewAdvancedCustomDrawItem(int id) {
  if (IsDeletedEntry(Archive.ReadEntry(id))) return QColor(255, 0, 0);
  return {};
}

int TForm1::SelectedRow() const {
  const QModelIndexList rows = ListView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Selection.

void TForm1::ListViewSelectItem(int row, bool selected) {
  if (!selected) return;
  const QString name = model_->Row(row).Name;
  if (name != QStringView(NoSoundName)) {
    Edit->setEnabled(true);
    Edit->setText(name);
    btnStop->setEnabled(true);
    btnPlay->setEnabled(true);
    if (chkPlay->isChecked()) btnPlayClick();
  } else {
    btnStopClick();
    btnStop->setEnabled(false);
    btnPlay->setEnabled(false);
    Edit->setEnabled(false);
    Edit->setText(name);
    SetDurationText(QString());
  }
}

void TForm1::SelectRow(int row) {
  const QModelIndex index = model_->index(row, 0);
  ListView->scrollTo(index);
  if (SelectedRow() == row) return ListViewSelectItem(row, true);
  ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
