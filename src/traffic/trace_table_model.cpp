/*
 * Shows a chosen subset of the stored trace rows as a Qt table while holding only their positions,
 * so a new filter result replaces a list of integers and copies no row. A cell request goes from
 * the table row through position_at to the stored row, whose text is made on demand. The row store
 * is read by reference, and a position outside it gives an empty cell. Positions have to stay
 * ascending, because the way back from stored row to table row is a binary search.
 */
#include "traffic/trace_table_model.h"

#include <algorithm>

#include "traffic/traffic_table_model.h"

namespace tarkvel {

TraceTableModel::TraceTableModel(const TraceRows& rows, const QStringList& labels,
                                 const QMap<QString, QString>& tooltips, const QFont& font,
                                 int trace_index_role, QObject* parent)
    : QAbstractTableModel(parent),
      _rows(rows),
      _labels(labels),
      _tooltips(tooltips),
      _font(font),
      _trace_index_role(trace_index_role) {}

int TraceTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

int TraceTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : _labels.size();
}

QVariant TraceTableModel::data(const QModelIndex& index, int role) const {
  const int position = index.isValid() ? position_at(index.row()) : -1;
  if (position < 0) {
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    return _rows.shown_text(static_cast<std::size_t>(position), index.column());
  }
  if (role == Qt::FontRole) {
    return _font;
  }
  if (role == _trace_index_role && index.column() == 0) {
    const auto trace_index = _rows.trace_index(static_cast<std::size_t>(position));
    // An invalid QVariant keeps a row without an index apart from one with index 0.
    return trace_index ? QVariant(*trace_index) : QVariant();
  }
  return {};
}

QVariant TraceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return labelled_header_data(_labels, _tooltips, section, orientation, role);
}

void TraceTableModel::show_positions(std::vector<int> positions) {
  beginResetModel();
  _shown = std::move(positions);
  endResetModel();
}

void TraceTableModel::append_positions(const std::vector<int>& positions) {
  if (positions.empty()) {
    return;
  }
  const int start = rowCount();
  // Qt takes the last row inclusively: 3 positions added to 10 shown rows announce rows 10 to 12.
  beginInsertRows(QModelIndex(), start, start + static_cast<int>(positions.size()) - 1);
  _shown.insert(_shown.end(), positions.begin(), positions.end());
  endInsertRows();
}

std::optional<int> TraceTableModel::row_of_position(std::size_t position) const {
  // With 2, 5 and 9 shown, position 5 gives row 1; position 6 lands on 9, which differs, so no row
  // shows it.
  const auto it = std::lower_bound(_shown.begin(), _shown.end(), static_cast<int>(position));
  if (it == _shown.end() || *it != static_cast<int>(position)) {
    return std::nullopt;
  }
  return static_cast<int>(it - _shown.begin());
}

int TraceTableModel::position_at(int row) const {
  if (row < 0 || row >= rowCount()) {
    return -1;
  }
  const int position = _shown[static_cast<std::size_t>(row)];
  // The cast turns a negative position into a huge number, so one comparison rejects both ends.
  return static_cast<std::size_t>(position) < _rows.size() ? position : -1;
}

void TraceTableModel::count_changed(int row) {
  if (row >= 0 && row < rowCount()) {
    const QModelIndex cell = index(row, TRACE_COL_COUNT);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
  }
}

void TraceTableModel::set_display_font(const QFont& font) {
  _font = QVariant(font);
  if (!_shown.empty()) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
  }
}

}  // namespace tarkvel
