// The cyclic table's cells: the writers every row command uses, and the
// handling of the user's own edits.
#include <QTableWidget>

#include "mainwindow/cycle/cycle_guard.h"
#include "mainwindow/cycle/cycle_text.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Writes text into cells of cycle_table and normalises what the user types there. Changing an item
// makes QTableWidget emit itemChanged, which leads back to _on_cycle_item_changed, so the writers
// hold cycle_table_updating through a CycleGuardScope and the handler returns at once while it is
// set. _set_cycle_cell takes no guard itself, so its caller must hold one.
bool editable_column(int column) {
  return column == MainWindow::CYCLE_COL_TIME || column == MainWindow::CYCLE_COL_ID ||
         column == MainWindow::CYCLE_COL_DATA;
}

}  // namespace

void MainWindow::_set_cycle_cell(int row, int column, const QString& value, bool editable) {
  QTableWidgetItem* item = cycle_table->item(row, column);
  // A cell has no item until one is set; setItem hands the new item's ownership to the table.
  if (item == nullptr) {
    item = new QTableWidgetItem();
    cycle_table->setItem(row, column, item);
  }
  item->setFont(traffic_window->mono_font);
  // Only the editable bit changes, so the item's other flags survive repeated writes.
  item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
  item->setText(value);
}

void MainWindow::_append_cycle_row(const QStringList& cols, bool scroll) {
  {
    CycleGuardScope guard(cycle_table_updating);
    const int row = cycle_table->rowCount();
    cycle_table->insertRow(row);
    for (int column = 0; column < cols.size(); ++column) {
      _set_cycle_cell(row, column, cols.at(column), editable_column(column));
    }
  }
  if (scroll) {
    cycle_table->scrollToBottom();
  }
}

void MainWindow::_update_cycle_count(int row, int64_t count) {
  // With 3 rows, -1 and 3 are both ignored; past this check _set_cycle_cell would create an item
  // for a cell that does not exist.
  if (row < 0 || row >= cycle_table->rowCount()) {
    return;
  }
  CycleGuardScope guard(cycle_table_updating);
  _set_cycle_cell(row, CYCLE_COL_COUNT, QString::number(count), false);
}

void MainWindow::_refresh_cycle_time_cells() {
  if (cycle_table == nullptr) {
    return;
  }
  CycleGuardScope guard(cycle_table_updating);
  for (int row = 0; row < cycle_table->rowCount(); ++row) {
    const QTableWidgetItem* cell = cycle_table->item(row, CYCLE_COL_TIME);
    if (cell == nullptr) {
      continue;
    }
    // The period is read back from the cell's own text, so a cell that does not parse stays as it
    // is.
    if (const std::optional<int64_t> period = _parse_trace_time(cell->text())) {
      _set_cycle_cell(row, CYCLE_COL_TIME, _format_trace_time(*period), true);
    }
  }
}

void MainWindow::_on_cycle_item_changed(QTableWidgetItem* item) {
  if (cycle_table_updating || item == nullptr) {
    return;
  }
  const int row = item->row();
  const int column = item->column();
  if (column == CYCLE_COL_DATA) {
    const std::optional<std::vector<int64_t>> values = TrafficWindow::_parse_hex_data_text(item->text());
    // Unreadable text stays as typed, and DLC and ASCII keep their previous contents.
    if (!values) {
      return;
    }
    CycleGuardScope guard(cycle_table_updating);
    // The values 65 and 10 become "41 0A", with DLC 2 and ASCII "A.".
    _set_cycle_cell(row, CYCLE_COL_DATA, cycle_data_text(*values), true);
    _set_cycle_cell(row, CYCLE_COL_DLC, QString::number(values->size()), false);
    _set_cycle_cell(row, CYCLE_COL_ASCII, cycle_ascii_text(*values), false);
  } else if (column == CYCLE_COL_TIME) {
    const std::optional<int64_t> period = _parse_trace_time(item->text());
    if (!period) {
      return;
    }
    CycleGuardScope guard(cycle_table_updating);
    _set_cycle_cell(row, CYCLE_COL_TIME, _format_trace_time(*period), true);
  } else if (column == CYCLE_COL_ID) {
    _rebuild_cycle_id_table();
  }
}

}  // namespace tarkvel
