#pragma once
// The rows of the slot list: each carries its sound ID and shows the ID's
// caption and the slot's name. The text colour of a row, and whether it can
// be dragged out, are asked of the window each time, so they always follow
// the archive.
#include <functional>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

struct TSlotRow {
  int Id = 0;
  QString Name;
};

class TSlotListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int IdRole = Qt::UserRole;
  using TRowColour = std::function<QVariant(int id)>;
  using TRowDraggable = std::function<bool(int id)>;

  TSlotListModel(TRowColour rowColour, TRowDraggable rowDraggable, QObject* parent = nullptr)
      : QAbstractTableModel(parent), rowColour_(std::move(rowColour)), rowDraggable_(std::move(rowDraggable)) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Files, as a file manager offers them.
  QStringList mimeTypes() const override;

  // Replaces every row in one step, so the view repaints once.
  void SetRows(std::vector<TSlotRow> rows);
  const TSlotRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  // The row of the sound ID, or -1 when the list does not show it.
  int RowOf(int id) const;
  void SetName(int row, const QString& name);

 private:
  std::vector<TSlotRow> rows_;
  TRowColour rowColour_;
  TRowDraggable rowDraggable_;
};
