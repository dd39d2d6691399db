// The identifier filter of the window and the clearing of its tables.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <utility>

#include "traffic/traffic_window.h"

namespace tarkvel {

std::optional<int64_t> TrafficWindow::_parse_can_id_token(const QString& token) {
  return parse_can_id_token(token);
}

IdSet TrafficWindow::_parse_filter_ids(const QString& text) {
  return parse_filter_ids(text);
}

bool TrafficWindow::_is_filtered_id(const QString& id_text) const {
  return is_filtered_id(hidden_ids, filter_only_checkbox->isChecked(), id_text);
}

bool TrafficWindow::_is_filtered_value(int64_t value) const {
  return is_filtered_value(hidden_ids, filter_only_checkbox->isChecked(), value);
}

bool TrafficWindow::is_filtered_can_id(int64_t can_id) const {
  return _is_filtered_value(can_id);
}

QString TrafficWindow::get_filter_text() const {
  return filter_edit->text().trimmed();
}

void TrafficWindow::set_filter_text(const QString& text) {
  filter_edit->setText(text);
  _on_filter_changed();
}

bool TrafficWindow::get_filter_only() const {
  return filter_only_checkbox->isChecked();
}

void TrafficWindow::set_filter_only(bool enabled) {
  filter_only_checkbox->setChecked(enabled);
  _on_filter_changed();
}

void TrafficWindow::_on_filter_changed() {
  // Enter finishes the editing too, and every focus-out finishes it again: only a
  // filter that differs from the one applied may empty the live tables.
  const QString text = get_filter_text();
  const bool only = get_filter_only();
  if (text == applied_filter_text && only == applied_filter_only) {
    return;
  }
  applied_filter_text = text;
  applied_filter_only = only;
  hidden_ids = _parse_filter_ids(filter_edit->text());
  clear_traffic();
  clear_requests();
  clear_uds();
  _refresh_trace_table();
  filter_status_label->setText(filter_only_checkbox->isChecked() && hidden_ids.empty()
                                   ? QStringLiteral("Список пуст (трафик скрыт)")
                                   : QString());
  emit filterChanged();
}

void TrafficWindow::clear_traffic() {
  // Before the rows go: the guard reads the headroom they leave.
  running_log_guard.reset();
  for (TrafficTableModel* model :
       {traffic_models.at_index(0), traffic_models.at_index(1), traffic_models.at_index(2)}) {
    model->clear_rows();
  }
  // One slice now, so that a log stopped short of memory finds room at once; the
  // flush ticks free the rest.
  _release_cleared_rows(UI_RELEASE_SLICE_ROWS);
  _id_ordered_views.clear();
  for (QTableView* view : _traffic_tables()) {
    _show_traffic_sort_order(view);
  }
  reset_traffic_states();
  _update_detail_panels();
}

void TrafficWindow::clear_requests() {
  request_table->setRowCount(0);
  reset_request_queue();
  _update_detail_panels();
}

void TrafficWindow::clear_uds() {
  uds_table->setRowCount(0);
  reset_uds_state();
  _update_detail_panels();
}

void TrafficWindow::clear_trace() {
  _end_trace_fill(false);
  trace_table_model->show_positions({});
  trace_rows_all = TraceRows();
  _update_detail_panels();
  emit traceCleared();
}

void TrafficWindow::clear_all() {
  clear_traffic();
  clear_requests();
  clear_uds();
  clear_trace();
}

}  // namespace tarkvel
