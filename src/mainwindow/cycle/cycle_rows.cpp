// The cyclic page's interval and mode, its row commands, and the run items
// read from the table.
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Refuses a missing value, zero, negatives and anything longer than a Qt timer can hold. The
// page's common interval and the rows' own intervals both go through this check.
bool valid_interval(const std::optional<int64_t>& interval) {
  return interval && *interval > 0 && *interval <= CYCLE_MAX_INTERVAL_MS;
}

}  // namespace

// Reports a bad interval in the status label itself, so callers just return when there is no
// value.
std::optional<int64_t> MainWindow::_cycle_interval_ms() {
  const std::optional<int64_t> interval = _parse_trace_time(cycle_interval_edit->text().trimmed());
  if (!valid_interval(interval)) {
    j2534_status_label->setText(QStringLiteral("Неверный интервал цикличности."));
    return std::nullopt;
  }
  return interval;
}

// Without a mode box the answer is false, which means parallel mode.
bool MainWindow::_is_cycle_sequence_mode() const {
  return cycle_mode_combo != nullptr &&
         cycle_mode_combo->currentData().toString() == QLatin1String("sequence");
}

// The interval goes into the row's time column, where _collect_cycle_items reads it back in
// parallel mode. An identifier already unticked in the identifier table stays unticked after the
// rebuild.
void MainWindow::add_cycle_row() {
  const std::optional<int64_t> interval = _cycle_interval_ms();
  if (!interval) {
    return;
  }
  const std::optional<std::pair<uint32_t, QByteArray>> frame = _composer_frame();
  if (!frame) {
    return;
  }
  QStringList cols = _format_trace_columns_list(*interval, QStringLiteral("TX"), frame->first, frame->second);
  cols[CYCLE_COL_COUNT] = QStringLiteral("0");
  _append_cycle_row(cols);
  _rebuild_cycle_id_table();
}

void MainWindow::remove_cycle_row() {
  if (cycle_active) {
    return;
  }
  // Qt gives -1 when no cell is current.
  const int row = cycle_table->currentRow();
  if (row < 0) {
    return;
  }
  cycle_table->removeRow(row);
  _rebuild_cycle_id_table();
}

// The rebuild also empties the identifier table, so the earlier ticks are forgotten: rows imported
// after this start with every identifier enabled.
void MainWindow::clear_cycle_rows() {
  if (cycle_active) {
    return;
  }
  cycle_table->setRowCount(0);
  _rebuild_cycle_id_table();
}

// Turns the table into run items, all or nothing: the first bad row stops the reading, names
// itself in the status label and yields no value. Both the start of a run and the export rely on
// this, so a returned list is never empty.
std::optional<std::vector<CycleItem>> MainWindow::_collect_cycle_items() {
  const bool sequence = _is_cycle_sequence_mode();
  std::optional<int64_t> common;
  // A sequence uses the page's interval for every item. The time cells must still exist, but their
  // text is not parsed.
  if (sequence) {
    common = _cycle_interval_ms();
    if (!common) {
      return std::nullopt;
    }
  }
  const auto refuse = [this](const char* text, int n) {
    j2534_status_label->setText(QString::fromUtf8(text) + QString::number(n) + QLatin1Char('.'));
    return std::nullopt;
  };
  std::vector<CycleItem> items;
  for (int row = 0; row < cycle_table->rowCount(); ++row) {
    // Messages count rows from 1, while item.row keeps the table's own index from 0.
    const int n = row + 1;
    const QTableWidgetItem* time_cell = cycle_table->item(row, CYCLE_COL_TIME);
    const QTableWidgetItem* id_cell = cycle_table->item(row, CYCLE_COL_ID);
    const QTableWidgetItem* data_cell = cycle_table->item(row, CYCLE_COL_DATA);
    if (time_cell == nullptr || id_cell == nullptr || data_cell == nullptr) {
      return refuse("Цикличность: пустая строка ", n);
    }
    const std::optional<int64_t> interval = sequence ? common : _parse_trace_time(time_cell->text());
    if (!valid_interval(interval)) {
      return refuse("Цикличность: неверный интервал в строке ", n);
    }
    const std::optional<uint32_t> can_id = _cycle_cell_can_id(id_cell->text());
    if (!can_id) {
      return refuse("Цикличность: неверный ID в строке ", n);
    }
    // A value beyond a byte would be cut short on the bus: refused like a bad token.
    const std::optional<QByteArray> data = parse_data_bytes(data_cell->text());
    if (!data) {
      return refuse("Цикличность: неверные данные в строке ", n);
    }
    CycleItem item;
    item.row = row;
    item.interval_ms = *interval;
    item.can_id = *can_id;
    item.data = *data;
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    j2534_status_label->setText(QStringLiteral("Цикличность: список пуст."));
    return std::nullopt;
  }
  return items;
}

}  // namespace tarkvel
