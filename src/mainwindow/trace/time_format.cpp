// Switching the time format: every time text on screen is read back and made
// again in the new format; texts that are no time stay as they are.
#include <QTableView>
#include <QTableWidget>

#include "mainwindow/main_window.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// A time text in the current format; a text that is no time stays as it is.
QString retimed(const MainWindow& window, const QString& text) {
  const auto ms = MainWindow::_parse_trace_time(text);
  return ms ? window._format_trace_time(*ms) : text;
}

}  // namespace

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
  // A file being read is made into rows of the new format: read it again.
  if (trace_open_request) {
    trace_open_request->time_format = _trace_time_format();
    _start_trace_open(*trace_open_request);
  }
  if (traffic_window == nullptr || traffic_window->trace_rows_all.empty()) {
    return;
  }
  // The rows keep their milliseconds: the texts take the new format when shown.
  traffic_window->trace_rows_all.retime(_trace_time_format(),
                                        [this](const QString& text) { return retimed(*this, text); });
  traffic_window->_refresh_trace_table();
}

void MainWindow::_refresh_traffic_tables_time() {
  if (traffic_window == nullptr) {
    return;
  }
  for (QTableView* table : traffic_window->_all_tables()) {
    _refresh_time_column(table);
  }
  traffic_window->rewrite_pending_times([this](const QString& text) { return retimed(*this, text); });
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
      const QString text = item->text();
      const QString shown = retimed(*this, text);
      if (shown != text) {
        item->setText(shown);
      }
    }
  } else if (auto* model = qobject_cast<TrafficTableModel*>(table->model())) {
    for (int row = 0; row < model->rowCount(); ++row) {
      const QString text = TrafficWindow::_table_text(table, row, 0);
      const QString shown = retimed(*this, text);
      if (shown != text) {
        model->set_text(row, 0, shown);
      }
    }
  }
  table->setUpdatesEnabled(true);
}

}  // namespace tarkvel
