// Switching the time format: every time text on screen is read back and made
// again in the new format; texts that are no time stay as they are.
#include <QTableView>
#include <QTableWidget>

#include "mainwindow/main_window.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_on_time_format_changed() {
  _apply_time_format();
  _save_user_settings();
}

void MainWindow::_apply_time_format() {
  _refresh_cycle_time_cells();
  _refresh_trace_rows_time();
  _refresh_traffic_tables_time();
}

void MainWindow::_refresh_trace_rows_time() {
  if (traffic_window == nullptr || traffic_window->trace_rows_all.empty()) {
    return;
  }
  std::vector<QStringList> rows;
  rows.reserve(traffic_window->trace_rows_all.size());
  for (const QStringList& row : traffic_window->trace_rows_all) {
    const auto ms = row.isEmpty() ? std::nullopt : _parse_trace_time(row.front());
    if (!ms) {
      rows.push_back(row);
      continue;
    }
    QStringList copy = row;
    copy.front() = _format_trace_time(*ms);
    rows.push_back(std::move(copy));
  }
  traffic_window->trace_rows_all = std::move(rows);
  traffic_window->_refresh_trace_table();
}

void MainWindow::_refresh_traffic_tables_time() {
  if (traffic_window == nullptr) {
    return;
  }
  for (QTableView* table : traffic_window->_all_tables()) {
    _refresh_time_column(table);
  }
}

void MainWindow::_refresh_time_column(QTableView* table) {
  if (table == nullptr) {
    return;
  }
  table->setUpdatesEnabled(false);
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    for (int row = 0; row < items->rowCount(); ++row) {
      QTableWidgetItem* item = items->item(row, 0);
      if (item == nullptr) {
        continue;
      }
      if (const auto ms = _parse_trace_time(item->text())) {
        item->setText(_format_trace_time(*ms));
      }
    }
  } else if (auto* model = qobject_cast<TrafficTableModel*>(table->model())) {
    for (int row = 0; row < model->rowCount(); ++row) {
      if (const auto ms = _parse_trace_time(TrafficWindow::_table_text(table, row, 0))) {
        model->set_text(row, 0, _format_trace_time(*ms));
      }
    }
  }
  table->setUpdatesEnabled(true);
}

}  // namespace tarkvel
