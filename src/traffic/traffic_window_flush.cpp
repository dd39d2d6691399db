// Batched flushing of the queues into the tables, the move pause and the two mode
// switches, and the sort by identifier that keeps the selected record.
#include <QCheckBox>
#include <QHeaderView>
#include <QMoveEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "traffic/newest_row_follower.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Runs its action when the scope ends, however it ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  // A copy would run the action a second time when it is destroyed, so copying is ruled out.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace

// Matters only for the ungrouped log, whose rows pile up; grouped tables update rows in place. It
// looks for queued log rows first and asks the guard only if there are some. When the guard
// answers with a headroom, the queued log rows are dropped and the signal carries the text for the
// user.
void TrafficWindow::_check_running_log_headroom() {
  bool log_rows = !pending_uds_rows.empty();
  for (const auto& entry : traffic_states) {
    log_rows = log_rows || !entry.second.pending_rows.empty();
  }
  if (!log_rows || group_by_id_checkbox->isChecked()) {
    return;
  }
  if (const auto headroom = running_log_guard.check(ui_flush_clock())) {
    drop_log_rows();
    emit runningLogStopped(running_log_stopped_text(*headroom));
  }
}

// The three models share one limit: with max_rows at 1000 and 700 rows freed by the first, the
// second is asked for at most 300. The guard is told the total, so the freed room counts at its
// next check.
std::size_t TrafficWindow::_release_cleared_rows(std::size_t max_rows) {
  std::size_t freed = 0;
  for (TrafficTableModel* model :
       {traffic_models.at_index(0), traffic_models.at_index(1), traffic_models.at_index(2)}) {
    freed += model->release_cleared_rows(max_rows - freed);
  }
  running_log_guard.rows_freed(freed);
  return freed;
}

// The time is tested only after a slice, so at least one slice runs per call and the last one may
// overrun the budget. A slice that frees nothing ends the loop.
void TrafficWindow::_release_cleared_traffic() {
  const int64_t started = ui_flush_clock();
  while (_release_cleared_rows(UI_RELEASE_SLICE_ROWS) > 0 &&
         ui_flush_clock() - started < UI_RELEASE_BUDGET_MS) {
  }
}

// Moves queued rows into the tables in batches until the queues are empty or the time budget is
// spent. Freeing and the headroom check run on every call; the rest is skipped while the UI is
// suspended or nothing is queued.
void TrafficWindow::_flush_pending() {
  // Before the move pause: rows queue during it too. The rows freed count as
  // headroom before it is read.
  _release_cleared_traffic();
  _check_running_log_headroom();
  if (ui_suspended || !has_pending()) {
    return;
  }
  // Only the call that raised the flag lowers it again. If a caller had already raised it, the
  // panels are left to that caller.
  const bool resume_detail_updates = !_suspend_detail_updates;
  if (resume_detail_updates) {
    _suspend_detail_updates = true;
  }
  bool traffic_updated = false;
  // Declared before the paint guard and therefore destroyed after it: the detail panels are
  // refreshed once, with painting back on and all batches in place.
  const ScopeExit restore([&] {
    if (resume_detail_updates) {
      _suspend_detail_updates = false;
      if (traffic_updated) {
        _update_detail_panels();
      }
    }
  });
  const std::size_t n = UI_MAX_FLUSH_ITEMS;
  const bool grouped = group_by_id_checkbox->isChecked();
  const int64_t started = ui_flush_clock();

  // A table's painting stays off from its first batch of the tick to the end of
  // the last; what scrolls or sorts is decided once, on the state before them.
  struct Touched {
    QAbstractItemView* table = nullptr;
    bool should_scroll = false;
    bool rows_added = false;
  };
  ViewMap<Touched> views;
  Touched requests;
  Touched uds;
  // Only the first batch of the tick gets past the null test. The scroll question has to be asked
  // before rows are added, because the new rows themselves move the end of the table.
  const auto touch = [](Touched& t, QAbstractItemView* table) {
    if (t.table == nullptr) {
      t.table = table;
      t.should_scroll = follows_newest_row(table);
      table->setUpdatesEnabled(false);
    }
  };
  // Traffic views get their painting back earlier on the normal path, and turning it on twice does
  // no harm. For the other two tables, and on an exception, this is the place that restores it.
  const ScopeExit paint([&] {
    for (Touched* t : {&views.at_index(0), &views.at_index(1), &views.at_index(2), &requests, &uds}) {
      if (t->table != nullptr) {
        t->table->setUpdatesEnabled(true);
      }
    }
  });

  // Each pass takes at most n items from each queue, so one busy channel cannot hold up the
  // others. A pass that finds nothing ends the loop.
  bool moved = true;
  while (moved) {
    moved = false;
    for (const auto& [key, view] : traffic_tables) {
      Touched& t = views[key];
      if (!_traffic_state(key).has_pending()) {
        continue;
      }
      traffic_updated = true;
      moved = true;
      touch(t, view);
      TrafficTableModel* model = traffic_models[key];
      if (grouped) {
        // The call stands to the left of the ||, otherwise a row added by an earlier batch would
        // short-circuit it and the records would never be taken.
        t.rows_added = model->upsert_records(take_grouped_records(key, n)) || t.rows_added;
      } else {
        std::vector<TrafficRecord> records = take_log_records(key, n);
        running_log_guard.rows_taken(records.size());
        model->append_records(records);
        _id_ordered_views.remove(view);  // new rows of the log go to the end
      }
    }

    // These tables follow every new row. Painting is off for the batches, so one
    // scroll after them ends where a scroll after each row would, without laying
    // the table out again for every row.
    if (!pending_request_rows.empty()) {
      moved = true;
      touch(requests, request_table);
      for (PendingRow& row : take_front(pending_request_rows, n)) {
        _append_row(request_table, row.cols, row.trace_index, false);
      }
    }

    if (grouped && !pending_uds_updates.empty()) {
      moved = true;
      touch(uds, uds_table);
      // uds_rows maps a key to its row number in the table. The first update of a key appends a
      // row and notes its number, later ones overwrite that row, so rows must not be removed or
      // reordered while the map holds them.
      for (auto& [key, cols] : pending_uds_updates.take_front(n)) {
        const auto it = uds_rows.constFind(key);
        if (it == uds_rows.constEnd()) {
          uds_rows.insert(key, _append_row_with_cols(uds_table, cols, std::nullopt, false));
        } else {
          _update_row_with_cols(uds_table, *it, cols);
        }
      }
    } else if (!grouped && !pending_uds_rows.empty()) {
      moved = true;
      touch(uds, uds_table);
      // The ungrouped log scrolls to its end in any case, overriding what touch found; the grouped
      // table moves only if it was following its newest row.
      uds.should_scroll = true;
      for (QStringList& cols : take_front(pending_uds_rows, n)) {
        _append_row_with_cols(uds_table, cols, std::nullopt, false);
      }
    }
    // Tested after a whole pass, so every queue gets its turn even when the budget is already
    // spent. What remains stays queued for a later flush.
    if (ui_flush_clock() - started >= ui_flush_budget_ms) {
      break;
    }
  }

  for (const auto& [key, t] : views) {
    // A null table marks a view that received no batch in this tick.
    if (t.table == nullptr) {
      continue;
    }
    QTableView* view = traffic_tables[key];
    view->setUpdatesEnabled(true);
    // Updating existing grouped rows leaves their order intact, so only added rows call for a
    // sort. The sort takes care of the scroll position itself.
    if (t.rows_added) {
      _sort_traffic_table_by_id(view);
    } else if (t.should_scroll) {
      view->scrollToBottom();
    }
    _show_traffic_sort_order(view);
  }
  if (requests.table != nullptr) {
    request_table->scrollToBottom();
  }
  if (uds.table != nullptr && uds.should_scroll) {
    uds_table->scrollToBottom();
  }
}

// Each move restarts the timer, so it fires only after UI_IDLE_MS without one. Rows that arrive
// meanwhile stay queued, because _flush_pending returns early.
void TrafficWindow::moveEvent(QMoveEvent* event) {
  ui_suspended = true;
  ui_resume_timer->start(UI_IDLE_MS);
  QWidget::moveEvent(event);
}

void TrafficWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
}

void TrafficWindow::_resume_ui() {
  ui_suspended = false;
}

void TrafficWindow::set_ui_suspended(bool suspended) {
  ui_suspended = suspended;
}

// Grouped rows and log rows cannot share a table, so both kinds start empty in the new mode.
// Requests have no grouped form and stay.
void TrafficWindow::_on_group_by_id_toggled(bool /*checked*/) {
  clear_traffic();
  clear_uds();
}

// Emptied before the signal, so that rows a receiver queues in answer are not wiped.
void TrafficWindow::_on_uds_view_mode_changed(bool checked) {
  clear_uds();
  emit udsViewModeChanged(checked);
}

void TrafficWindow::_on_traffic_header_clicked(int section) {
  if (section == COL_ID) {
    _sort_traffic_by_id();
  }
}

void TrafficWindow::_sort_traffic_by_id() {
  _sort_traffic_table_by_id(_active_traffic_table());
}

// Sorting moves rows away from their numbers, so the selected record is remembered by direction
// and identifier and selected again afterwards. With fewer than two rows there is nothing to
// order.
void TrafficWindow::_sort_traffic_table_by_id(QTableView* table) {
  if (_table_row_count(table) < 2) {
    return;
  }
  TrafficTableModel* model = _traffic_model_for_table(table);
  if (model == nullptr) {
    return;
  }
  const auto anchor = _selected_traffic_anchor(table);
  QScrollBar* bar = table->verticalScrollBar();
  const int scroll_value = bar ? bar->value() : 0;
  const bool keep_bottom = follows_newest_row(table);
  const bool resume_detail_updates = !_suspend_detail_updates;
  if (resume_detail_updates) {
    _suspend_detail_updates = true;
  }
  ui_suspended = true;
  // The order counts: making a row current can scroll the view, so the scroll position is set
  // after the anchor is restored. The detail panels come last and see the final selection.
  const ScopeExit finish([&] {
    table->setUpdatesEnabled(true);
    ui_suspended = false;
    _restore_traffic_anchor(table, anchor);
    if (bar != nullptr) {
      if (keep_bottom) {
        table->scrollToBottom();
      } else {
        bar->setValue(std::min(scroll_value, bar->maximum()));
      }
    }
    // The mark lasts until new log rows are appended to the table or the traffic is cleared.
    _id_ordered_views.insert(table);
    _show_traffic_sort_order(table);
    if (resume_detail_updates) {
      _suspend_detail_updates = false;
      _update_detail_panels();
    }
  });
  table->setUpdatesEnabled(false);
  model->sort_by_can_id();
}

void TrafficWindow::_show_traffic_sort_order(QTableView* table) {
  if (table == nullptr) {
    return;
  }
  // Section -1 makes Qt show no sort arrow at all.
  table->horizontalHeader()->setSortIndicator(_id_ordered_views.contains(table) ? COL_ID : -1,
                                              Qt::AscendingOrder);
}

// A row number would be useless after a sort, so the anchor holds the two texts that form the row
// key. A row lacking either of them gives no anchor.
std::optional<TrafficAnchor> TrafficWindow::_selected_traffic_anchor(QWidget* table) const {
  if (table == nullptr || !_is_traffic_table(table)) {
    return std::nullopt;
  }
  const int row = _table_current_row(table);
  if (row < 0) {
    return std::nullopt;
  }
  const QString dir = _table_text(table, row, COL_DIR);
  const QString id = _table_text(table, row, COL_ID);
  if (dir.isEmpty() || id.isEmpty()) {
    return std::nullopt;
  }
  return TrafficAnchor{RowKey{dir, id}};
}

void TrafficWindow::_restore_traffic_anchor(QWidget* table, const std::optional<TrafficAnchor>& anchor) {
  if (table == nullptr || !anchor) {
    return;
  }
  TrafficTableModel* model = _traffic_model_for_table(table);
  if (model == nullptr) {
    return;
  }
  const RowKey& key = anchor->key;
  const int current = _table_current_row(table);
  // Leaving a matching row alone also keeps its current column, which the call at the end would
  // set to 0.
  if (current >= 0 &&
      RowKey{_table_text(table, current, COL_DIR), _table_text(table, current, COL_ID)} == key) {
    return;
  }
  const auto row = model->row_for_key(key);
  if (!row || *row < 0 || *row >= _table_row_count(table)) {
    return;
  }
  _suspend_detail_updates = true;
  const ScopeExit resume([&] { _suspend_detail_updates = false; });
  _table_set_current_row(table, *row, 0);
}

}  // namespace tarkvel
