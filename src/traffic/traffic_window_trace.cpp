// The trace table: stored rows shown through the filter, with replay counts that
// survive every rebuild.
#include <QCheckBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "traffic/traffic_window.h"

namespace tarkvel {

// A sliced fill still running is ended first, which tells its callback false and empties
// trace_fill_next. The refresh then fills the table in one pass.
void TrafficWindow::set_trace_rows(TraceRows rows, const std::vector<std::optional<int>>& trace_indices,
                                   bool reset_counts) {
  _end_trace_fill(false);
  trace_rows_all = std::move(rows);
  trace_rows_all.set_trace_indices(trace_indices, reset_counts);
  _refresh_trace_table();
}

void TrafficWindow::set_trace_rows(const std::vector<QStringList>& rows,
                                   const std::vector<std::optional<int>>& trace_indices, bool reset_counts) {
  set_trace_rows(TraceRows::from_texts(rows), trace_indices, reset_counts);
}

// The callback is stored only after the old fill has ended, because _end_trace_fill clears that
// field. Setting trace_fill_next before the refresh is what selects the sliced path.
void TrafficWindow::show_trace_rows_in_slices(TraceRows rows, std::function<void(bool)> ended) {
  _end_trace_fill(false);
  trace_rows_all = std::move(rows);
  trace_rows_all.set_trace_indices({}, false);
  trace_fill_ended = std::move(ended);
  trace_fill_next = 0;
  _refresh_trace_table();
}

// During a sliced fill a refresh starts again from row 0 and keeps the pending callback; otherwise
// it fills everything at once.
void TrafficWindow::_refresh_trace_table() {
  if (trace_fill_next) {
    // The table never shows rows that are no longer stored while it waits.
    trace_table_model->show_positions({});
    trace_fill_next = 0;
    trace_fill_last_slice = ui_flush_clock();
    trace_fill_timer->start();
    return;
  }
  std::size_t next = 0;
  _fill_trace_table(next, std::nullopt);
  trace_table->scrollToTop();
}

// Returns true once every stored row has been tested. The deadline is checked after a row, so even
// a spent budget advances by one: from next = 5 it tests row 5 and leaves next at 6.
bool TrafficWindow::_fill_trace_table(std::size_t& next, std::optional<int64_t> deadline) {
  const bool only = filter_only_checkbox->isChecked();
  const bool first = next == 0;
  std::vector<int> shown;
  while (next < trace_rows_all.size()) {
    const std::size_t p = next++;
    if (!trace_rows_all.hidden(p, hidden_ids, only)) {
      shown.push_back(static_cast<int>(p));
    }
    if (deadline && ui_flush_clock() >= *deadline) {
      break;
    }
  }
  // The first slice replaces what the table shows, even with an empty list; later ones add to it.
  if (first) {
    trace_table_model->show_positions(std::move(shown));
  } else {
    trace_table_model->append_positions(shown);
  }
  return next >= trace_rows_all.size();
}

void TrafficWindow::_on_trace_fill_tick() {
  if (!trace_fill_next) {
    trace_fill_timer->stop();
    return;
  }
  const int64_t now = ui_flush_clock();
  const int64_t waited = now - trace_fill_last_slice;
  // Giving way is bounded: with 10 ms left of the maximum, the timer waits at most 10 ms, and then
  // a slice runs regardless.
  if (waited < TRACE_FILL_MAX_WAIT_MS && trace_fill_gives_way && trace_fill_gives_way()) {
    const int64_t wait = std::min<int64_t>(TRACE_FILL_WAIT_MS, TRACE_FILL_MAX_WAIT_MS - waited);
    if (trace_fill_timer->interval() != wait) {
      trace_fill_timer->setInterval(static_cast<int>(wait));
    }
    return;
  }
  if (trace_fill_timer->interval() != 0) {
    trace_fill_timer->setInterval(0);
  }
  const bool whole = _fill_trace_table(*trace_fill_next, now + TRACE_FILL_BUDGET_MS);
  // Stamped after the slice, so time spent filling does not count as waiting.
  trace_fill_last_slice = ui_flush_clock();
  if (whole) {
    trace_table->scrollToTop();
    _end_trace_fill(true);
  }
}

// The fill state is cleared before the callback runs, so a callback may start a new fill without
// this one wiping it. The guard makes each fill report its end once.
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

// If an index is stored at positions 4 and 9 and the filter hides 4, the row of 9 is returned.
std::optional<int> TrafficWindow::_find_trace_table_row(int trace_index) const {
  // The table shows stored rows in their order: the first row of the index that
  // it shows is the first table row of the index.
  for (const std::size_t position : trace_rows_all.index_rows(trace_index)) {
    if (const auto row = trace_table_model->row_of_position(position)) {
      return row;
    }
  }
  return std::nullopt;
}

// The count is raised before the lookup, so a hidden row, or one a sliced fill has not reached,
// still keeps it.
void TrafficWindow::mark_trace_replay_event(int trace_index) {
  trace_rows_all.mark(trace_index);
  const auto row = _find_trace_table_row(trace_index);
  if (!row) {
    return;
  }
  trace_table_model->count_changed(*row);
  _table_set_current_row(trace_table, *row, 0);
  _table_scroll_to_row(trace_table, *row, QAbstractItemView::PositionAtCenter);
}

}  // namespace tarkvel
