// The connections of the cyclic page: its commands, the item handlers of its
// two tables, and the cycle timer.
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "traffic/slot_guard.h"

namespace tarkvel {

void MainWindow::_connect_cycle_controls() {
  const auto on_click = [this](QPushButton* button, void (MainWindow::*slot)()) {
    connect(button, &QPushButton::clicked, this, guarded([this, slot] { (this->*slot)(); }));
  };
  on_click(cycle_add_button, &MainWindow::add_cycle_row);
  on_click(cycle_remove_button, &MainWindow::remove_cycle_row);
  on_click(cycle_clear_button, &MainWindow::clear_cycle_rows);
  on_click(cycle_import_button, &MainWindow::import_cycle_rows);
  on_click(cycle_export_button, &MainWindow::export_cycle_rows);
  on_click(cycle_id_button, &MainWindow::_show_cycle_id_dialog);
  on_click(cycle_start_button, &MainWindow::start_cycle);
  on_click(cycle_pause_button, &MainWindow::toggle_cycle_pause);
  // The Stop button ends the run without a line of its own.
  connect(cycle_stop_button, &QPushButton::clicked, this, guarded([this] { stop_cycle(QString()); }));
  connect(cycle_table, &QTableWidget::itemChanged, this,
          guarded([this](QTableWidgetItem* item) { _on_cycle_item_changed(item); }));
  connect(cycle_id_table, &QTableWidget::itemChanged, this,
          guarded([this](QTableWidgetItem* item) { _on_cycle_id_item_changed(item); }));
}

}  // namespace tarkvel
