// The identifier enable table of the cyclic page, its dialog and the two
// status labels of a run.
#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include "mainwindow/cycle/cycle_guard.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

// Parses an identifier as a signed 64-bit number and checks the range before narrowing, so a
// negative or oversized value is refused instead of wrapping into another identifier. The limit
// 0x1FFFFFFF is the largest 29-bit CAN identifier.
std::optional<uint32_t> MainWindow::_cycle_cell_can_id(const QString& text) const {
  const std::optional<int64_t> value = _parse_trace_can_id(text);
  if (!value || *value < 0 || *value > 0x1FFFFFFF) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

// Reads the check boxes into a map from identifier to ticked. Rows without both items, or whose
// identifier cannot be read, are left out, and cycle_id_enabled counts a missing identifier as
// enabled.
CycleIdStates MainWindow::_cycle_id_enabled_states() const {
  CycleIdStates states;
  if (cycle_id_table == nullptr) {
    return states;
  }
  for (int row = 0; row < cycle_id_table->rowCount(); ++row) {
    const QTableWidgetItem* on_item = cycle_id_table->item(row, CYCLE_ID_COL_ENABLED);
    const QTableWidgetItem* id_item = cycle_id_table->item(row, CYCLE_ID_COL_ID);
    if (on_item == nullptr || id_item == nullptr) {
      continue;
    }
    std::optional<uint32_t> can_id;
    // The number stored by _rebuild_cycle_id_table comes first; the shown text is parsed only when
    // no usable number is there.
    const QVariant data = id_item->data(Qt::UserRole);
    if (data.isValid() && !data.isNull()) {
      bool ok = false;
      const uint value = data.toUInt(&ok);
      if (ok) {
        can_id = value;
      }
    }
    if (!can_id) {
      can_id = _cycle_cell_can_id(id_item->text());
    }
    if (can_id) {
      states[*can_id] = on_item->checkState() == Qt::Checked;
    }
  }
  return states;
}

// Builds one row for each distinct identifier in the cyclic table, in ascending order because the
// map is sorted. Rows reading 0x200, 0x100, 0x200 give 0x100 with count 1, then 0x200 with count
// 2. Call it after rows or their identifiers change, or the counts go stale.
void MainWindow::_rebuild_cycle_id_table() {
  if (cycle_id_table == nullptr) {
    return;
  }
  // Taken before setRowCount(0) below removes the check boxes; read later, the map would be empty
  // and every identifier would come back ticked.
  const CycleIdStates earlier = _cycle_id_enabled_states();
  std::map<uint32_t, int> counts;
  for (int row = 0; row < cycle_table->rowCount(); ++row) {
    const QTableWidgetItem* cell = cycle_table->item(row, CYCLE_COL_ID);
    if (cell == nullptr) {
      continue;
    }
    if (const std::optional<uint32_t> can_id = _cycle_cell_can_id(cell->text())) {
      ++counts[*can_id];
    }
  }

  // While this flag is set, _on_cycle_id_item_changed returns at once, so filling the cells does
  // not re-arm the timer of a running cycle.
  CycleGuardScope guard(cycle_id_table_updating);
  cycle_id_table->setRowCount(0);
  const QFont& font = traffic_window->mono_font;
  const Qt::ItemFlags read_only = QTableWidgetItem().flags() & ~Qt::ItemIsEditable;
  for (const auto& [can_id, count] : counts) {
    const int row = cycle_id_table->rowCount();
    cycle_id_table->insertRow(row);
    auto* on_item = new QTableWidgetItem();
    on_item->setFont(font);
    // Setting the flags whole leaves out Qt::ItemIsEditable: the box can be ticked, but no text
    // can be typed beside it.
    on_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    on_item->setCheckState(cycle_id_enabled(can_id, earlier) ? Qt::Checked : Qt::Unchecked);
    on_item->setTextAlignment(Qt::AlignCenter);
    auto* id_item = new QTableWidgetItem(QStringLiteral("0x") + _format_can_id(can_id));
    id_item->setFont(font);
    // Keeps the number itself, so reading the states back does not depend on how the text is
    // formatted.
    id_item->setData(Qt::UserRole, can_id);
    id_item->setFlags(read_only);
    auto* count_item = new QTableWidgetItem(QString::number(count));
    count_item->setFont(font);
    count_item->setTextAlignment(Qt::AlignCenter);
    count_item->setFlags(read_only);
    cycle_id_table->setItem(row, CYCLE_ID_COL_ENABLED, on_item);
    cycle_id_table->setItem(row, CYCLE_ID_COL_ID, id_item);
    cycle_id_table->setItem(row, CYCLE_ID_COL_COUNT, count_item);
  }
}

// A caller that already holds the states passes them in; otherwise the table is read again on each
// call, which adds up inside a loop.
bool MainWindow::_is_cycle_id_enabled(uint32_t can_id,
                                      const std::optional<CycleIdStates>& enabled_states) const {
  return cycle_id_enabled(can_id, enabled_states ? *enabled_states : _cycle_id_enabled_states());
}

std::optional<int> MainWindow::_find_next_enabled_cycle_index(
    int start_index, const std::optional<CycleIdStates>& enabled_states) const {
  if (cycle_items.empty()) {
    return std::nullopt;
  }
  return find_next_enabled_cycle_index(cycle_items, start_index,
                                       enabled_states ? *enabled_states : _cycle_id_enabled_states());
}

void MainWindow::_show_cycle_id_dialog() {
  if (cycle_id_dialog == nullptr) {
    return;
  }
  cycle_id_dialog->show();
  cycle_id_dialog->raise();
  cycle_id_dialog->activateWindow();
}

void MainWindow::_reset_cycle_status() {
  if (cycle_status_label != nullptr) {
    cycle_status_label->setText(QStringLiteral("Строка: — / —"));
  }
  if (cycle_status_id_label != nullptr) {
    cycle_status_id_label->setText(QStringLiteral("ID: —"));
  }
}

// Shows the given item when both arguments are present. Otherwise it falls back to the current
// position of a sequence, and shows dashes in parallel mode or when that position lies outside the
// list.
void MainWindow::_update_cycle_status(const std::optional<CycleItem>& item, std::optional<int> index) {
  if (cycle_status_label == nullptr) {
    return;
  }
  if (cycle_items.empty()) {
    _reset_cycle_status();
    return;
  }
  const int total = static_cast<int>(cycle_items.size());
  // Plain values, not optionals: the optimiser cannot see through the reassigned optionals and warns.
  int shown_index = 0;
  uint32_t shown_id = 0;
  if (item && index) {
    shown_index = *index;
    shown_id = item->can_id;
  } else {
    if (!_is_cycle_sequence_mode() || cycle_sequence_index < 0 || cycle_sequence_index >= total) {
      _reset_cycle_status();
      return;
    }
    shown_index = cycle_sequence_index;
    shown_id = cycle_items[static_cast<size_t>(shown_index)].can_id;
  }
  // The index counts from 0 and the label from 1: index 0 of 5 items reads 1 / 5.
  cycle_status_label->setText(QStringLiteral("Строка: %1 / %2").arg(shown_index + 1).arg(total));
  cycle_status_id_label->setText(QStringLiteral("ID: 0x") + _format_can_id(shown_id));
}

// Lets a check box take effect in the middle of a run by working out the next due item again. A
// paused run is left alone, since resuming reads the boxes anyway. Unticking the last enabled
// identifier leaves the run active with its timer stopped; ticking one again comes through here
// and arms it.
void MainWindow::_on_cycle_id_item_changed(QTableWidgetItem* item) {
  if (cycle_id_table_updating || item == nullptr || item->column() != CYCLE_ID_COL_ENABLED) {
    return;
  }
  if (!cycle_active || cycle_paused) {
    return;
  }
  const int64_t now = _current_ms();
  if (cycle_timer->isActive()) {
    cycle_timer->stop();
  }
  _schedule_cycle_timer(now);
}

}  // namespace tarkvel
