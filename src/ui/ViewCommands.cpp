// The commands that only show the archive: Play, Stop and the two searches.
#include <QItemSelectionModel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <stdexcept>

#include "ui/Controls.h"
#include "ui/SlotListModel.h"
#include "ui/main.h"
#include "wave/WaveImage.h"

namespace {

bool IsSearchIdCharacter(char16_t c) {
  return c == 8 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'x';
}

// The decimal text as a signed 32-bit number; leading zeros are allowed.
int ToInteger(const QString& digits) {
  int64_t value = 0;
  for (QChar c : digits) {
    value = value * 10 + (c.unicode() - u'0');
    if (value > INT32_MAX) {
      // Wrong input, not an archive's fault; the window shows it as it shows every error.
      throw std::invalid_argument(QStringLiteral("''%1'' is not a valid integer value").arg(digits).toStdString());
    }
  }
  return static_cast<int>(value);
}

}  // namespace

// Play and Stop.

void TForm1::btnPlayClick() {
  const int row = SelectedRow();
  if (row < 0 || model_->Row(row).Name == QStringView(NoSoundName)) return;
  PrepareWave(model_->Row(row).Id, TWaveMode::Play);
}

void TForm1::btnStopClick() { sound_.StopSound(); }

void TForm1::PrepareWave(int id, TWaveMode mode) {
  const TIndexEntry entry = BuildWaveImage(Archive, id, WaveBuffer);
  if (mode == TWaveMode::Play) {
    const TWaveHeader header = TWaveHeader::FromBytes(WaveBuffer.Bytes(), WaveBuffer.Size());
    const std::string separator = QLocale().decimalPoint().toStdString();
    SetDurationText(QString::fromStdString(WaveDurationText(header, separator)) + QStringLiteral(" seconds"));
    AppendLine(QStringLiteral("%1 -> Offset: %2 Lenght: %3").arg(id).arg(entry.Offset).arg(entry.Length));
    sound_.StopSound();
    sound_.PlayWaveImage(WaveBuffer);
    return;
  }
  SaveWave();
}

// Search.

bool TForm1::IsDigits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void TForm1::btnSearchClick() {
  btnSearch->setEnabled(false);
  ProcessMessages();
  const QString text = searchName->text();
  const bool complete = RebuildSlotList([&text](const QString& name) {
    return text.isEmpty() || text == u"Search name" || name.contains(text, Qt::CaseSensitive);
  });
  if (complete) AppendLine(QStringLiteral("Found: %1").arg(model_->rowCount()));
  btnSearch->setEnabled(true);
}

void TForm1::searchNameKeyPress(QChar& key) {
  if (key != u'\r') return;
  key = QChar();
  btnSearchClick();
}

void TForm1::searchIDChange() {
  const QString text = searchID->text();
  if (!IsDigits(text) || text.isEmpty() || model_->rowCount() == 0) return;
  const int id = ToInteger(text);
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->Row(row).Id != id) continue;
    const QModelIndex index = model_->index(row, 0);
    // A row that is already partly visible causes no scrolling; the view's
    // own scrolling to a new current row would show it whole.
    const bool visible = ListView->viewport()->rect().intersects(ListView->visualRect(index));
    ListView->setAutoScroll(false);
    ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    ListView->setAutoScroll(true);
    if (!visible) ListView->scrollTo(index, QAbstractItemView::EnsureVisible);
    return;
  }
}

void TForm1::searchIDKeyPress(QChar& key) {
  if (!IsSearchIdCharacter(key.unicode())) key = QChar();
}
