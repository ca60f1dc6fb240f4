/*
 * Serves the slot rows to the view as a two-column table, asking the callbacks for colour and drag
 * permission at each request. SetRows swaps the rows inside a model reset, while SetName changes
 * one name and signals that cell alone. A row number holds only until the next SetRows; RowOf
 * finds the current one from the sound ID.
 */
#include "ui/SlotListModel.h"

#include <algorithm>

#include "archive/SoundArchive.h"

int TSlotListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and the cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TSlotListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TSlotListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TSlotRow& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return index.column() == 0 ? QString::fromStdU16String(FormatSoundId(row.Id)) : row.Name;
    case IdRole:
      return row.Id;
    case Qt::ForegroundRole:
      return rowColour_(row.Id);
    default:
      return {};
  }
}

QVariant TSlotListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("ID") : QStringLiteral("Name");
}

Qt::ItemFlags TSlotListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // The range check comes before Row(), which does not check its index.
  if (index.isValid() && index.row() < rowCount() && rowDraggable_(Row(index.row()).Id)) {
    flags |= Qt::ItemIsDragEnabled;
  }
  return flags;
}

QStringList TSlotListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

void TSlotListModel::SetRows(std::vector<TSlotRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void TSlotListModel::SetName(int row, const QString& name) {
  rows_[static_cast<size_t>(row)].Name = name;
  emit dataChanged(index(row, 1), index(row, 1));
}

int TSlotListModel::RowOf(int id) const {
  // Rows are in ascending ID order, whether all or those a search found.
  auto found = std::lower_bound(rows_.begin(), rows_.end(), id, [](const TSlotRow& row, int v) { return row.Id < v; });
  // The search stops at the first ID not below the one sought: with IDs 2, 5 and 9, looking for 6
  // stops at 9, so the result is -1.
  return found != rows_.end() && found->Id == id ? static_cast<int>(found - rows_.begin()) : -1;
}
