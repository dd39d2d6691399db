// The trace table: stored rows shown through the filter, with replay counts that
// survive every rebuild.
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

constexpr int kTraceCountColumn = 6;
// Rows removed at a time while a fill empties the table, well under a
// millisecond each.
constexpr int kTraceRemoveSliceRows = 500;

}  // namespace

void TrafficWindow::set_trace_rows(const std::vector<QStringList>& rows,
                                   const std::vector<std::optional<int>>& trace_indices, bool reset_counts) {
  _end_trace_fill(false);
  _store_trace_rows(rows, trace_indices, reset_counts);
  _refresh_trace_table();
}

void TrafficWindow::show_trace_rows_in_slices(std::vector<QStringList> rows,
                                              std::function<void(bool)> ended) {
  _end_trace_fill(false);
  _store_trace_rows(std::move(rows), {}, false);
  trace_fill_ended = std::move(ended);
  trace_fill_next = 0;
  _refresh_trace_table();
}

void TrafficWindow::_store_trace_rows(std::vector<QStringList> rows,
                                      const std::vector<std::optional<int>>& trace_indices,
                                      bool reset_counts) {
  trace_rows_all = std::move(rows);
  if (!trace_indices.empty() && trace_indices.size() == trace_rows_all.size()) {
    trace_row_trace_indices = trace_indices;
  } else {
    trace_row_trace_indices.assign(trace_rows_all.size(), std::nullopt);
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
}

void TrafficWindow::_refresh_trace_table() {
  trace_table_rows_by_index.clear();
  if (trace_fill_next) {
    // The rows shown go on the ticks as well: removing a table of hundreds of
    // thousands of rows takes a second.
    trace_fill_next = 0;
    trace_fill_timer->start();
    return;
  }
  trace_table->setRowCount(0);
  std::size_t next = 0;
  if (_fill_trace_table(next, std::nullopt)) {
    trace_table->scrollToTop();
  }
}

bool TrafficWindow::_fill_trace_table(std::size_t& next, std::optional<int64_t> deadline) {
  trace_table->setUpdatesEnabled(false);
  // Rows of an earlier fill go first, from the end, before any row of this one.
  while (next == 0 && trace_table->rowCount() > 0) {
    const int count = std::min(trace_table->rowCount(), kTraceRemoveSliceRows);
    trace_table->model()->removeRows(trace_table->rowCount() - count, count);
    if (deadline && ui_flush_clock() >= *deadline) {
      trace_table->setUpdatesEnabled(true);
      return false;
    }
  }
  if (next >= trace_rows_all.size()) {
    trace_table->setUpdatesEnabled(true);
    return true;
  }
  while (next < trace_rows_all.size()) {
    const std::size_t p = next++;
    const QStringList& row = trace_rows_all[p];
    if (!_is_filtered_id(row.value(COL_ID))) {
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
    if (deadline && ui_flush_clock() >= *deadline) {
      break;
    }
  }
  trace_table->setUpdatesEnabled(true);
  return next >= trace_rows_all.size();
}

void TrafficWindow::_on_trace_fill_tick() {
  if (!trace_fill_next) {
    trace_fill_timer->stop();
    return;
  }
  if (trace_fill_gives_way && trace_fill_gives_way()) {
    if (trace_fill_timer->interval() != TRACE_FILL_WAIT_MS) {
      trace_fill_timer->setInterval(TRACE_FILL_WAIT_MS);
    }
    return;
  }
  if (trace_fill_timer->interval() != 0) {
    trace_fill_timer->setInterval(0);
  }
  if (_fill_trace_table(*trace_fill_next, ui_flush_clock() + TRACE_FILL_BUDGET_MS)) {
    trace_table->scrollToTop();
    _end_trace_fill(true);
  }
}

void TrafficWindow::_end_trace_fill(bool shown) {
  if (!trace_fill_next) {
    return;
  }
  trace_fill_timer->stop();
  trace_fill_next.reset();
  const std::function<void(bool)> ended = std::move(trace_fill_ended);
  trace_fill_ended = nullptr;
  if (ended) {
    ended(shown);
  }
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
