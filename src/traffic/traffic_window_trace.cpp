// The trace table: stored rows shown through the filter, with replay counts that
// survive every rebuild.
#include <QTableWidget>

#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

constexpr int kTraceCountColumn = 6;

}  // namespace

void TrafficWindow::set_trace_rows(const std::vector<QStringList>& rows,
                                   const std::vector<std::optional<int>>& trace_indices, bool reset_counts) {
  trace_rows_all = rows;
  if (!trace_indices.empty() && trace_indices.size() == rows.size()) {
    trace_row_trace_indices = trace_indices;
  } else {
    trace_row_trace_indices.assign(rows.size(), std::nullopt);
  }
  trace_replay_row_map.clear();
  for (std::size_t p = 0; p < trace_row_trace_indices.size(); ++p) {
    if (trace_row_trace_indices[p]) {
      trace_replay_row_map.insert(*trace_row_trace_indices[p], static_cast<int>(p));
    }
  }
  trace_replay_counts.clear();
  if (reset_counts) {
    for (auto it = trace_replay_row_map.constBegin(); it != trace_replay_row_map.constEnd(); ++it) {
      trace_replay_counts.insert(it.key(), 0);
    }
    for (std::size_t p = 0; p < trace_rows_all.size(); ++p) {
      if (trace_row_trace_indices[p] && trace_rows_all[p].size() > kTraceCountColumn) {
        trace_rows_all[p][kTraceCountColumn] = QStringLiteral("0");
      }
    }
  }
  _refresh_trace_table();
}

void TrafficWindow::_refresh_trace_table() {
  trace_table->setRowCount(0);
  trace_table_rows_by_index.clear();
  if (trace_rows_all.empty()) {
    return;
  }
  trace_table->setUpdatesEnabled(false);
  for (std::size_t p = 0; p < trace_rows_all.size(); ++p) {
    const QStringList& row = trace_rows_all[p];
    if (_is_filtered_id(row.value(COL_ID))) {
      continue;
    }
    const std::optional<int> index =
        p < trace_row_trace_indices.size() ? trace_row_trace_indices[p] : std::nullopt;
    QStringList shown = row;
    if (index && trace_replay_counts.contains(*index) && shown.size() > kTraceCountColumn) {
      shown[kTraceCountColumn] = QString::number(trace_replay_counts.value(*index));
    }
    const int table_row = _append_row_with_cols(trace_table, shown, index, false);
    if (index && !trace_table_rows_by_index.contains(*index)) {
      trace_table_rows_by_index.insert(*index, table_row);
    }
  }
  trace_table->setUpdatesEnabled(true);
  trace_table->scrollToTop();
}

std::optional<int> TrafficWindow::_find_trace_table_row(int trace_index) const {
  // Only the rebuild puts rows into the table, and it notes the first row of every
  // index it shows: an index it did not note (its rows are hidden) is not there.
  const auto noted = trace_table_rows_by_index.constFind(trace_index);
  if (noted == trace_table_rows_by_index.constEnd() || *noted >= trace_table->rowCount()) {
    return std::nullopt;
  }
  const QTableWidgetItem* item = trace_table->item(*noted, 0);
  const QVariant value = item != nullptr ? item->data(TRACE_INDEX_ROLE) : QVariant();
  if (value.isValid() && value.toInt() == trace_index) {
    return *noted;
  }
  return std::nullopt;
}

void TrafficWindow::mark_trace_replay_event(int trace_index) {
  const int64_t count = trace_replay_counts.value(trace_index, 0) + 1;
  trace_replay_counts.insert(trace_index, count);
  const QString text = QString::number(count);
  const auto position = trace_replay_row_map.constFind(trace_index);
  if (position != trace_replay_row_map.constEnd() && *position >= 0 &&
      static_cast<std::size_t>(*position) < trace_rows_all.size()) {
    QStringList& stored = trace_rows_all[static_cast<std::size_t>(*position)];
    if (stored.size() > kTraceCountColumn) {
      stored[kTraceCountColumn] = text;
    }
  }
  const auto row = _find_trace_table_row(trace_index);
  if (!row) {
    return;
  }
  if (QTableWidgetItem* cell = trace_table->item(*row, kTraceCountColumn)) {
    cell->setText(text);
  } else {
    auto* item = new QTableWidgetItem(text);
    item->setFont(mono_font);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    trace_table->setItem(*row, kTraceCountColumn, item);
  }
  trace_table->setCurrentCell(*row, 0);
  if (QTableWidgetItem* first = trace_table->item(*row, 0)) {
    trace_table->scrollToItem(first, QAbstractItemView::PositionAtCenter);
  }
}

}  // namespace tarkvel
