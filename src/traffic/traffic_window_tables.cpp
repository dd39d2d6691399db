// Traffic views and table access: the same current-row, text, role and selection
// operations for model views and item tables.
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include "traffic/traffic_window.h"

namespace tarkvel {

// Picks the first three entries of traffic_tables by position. _traffic_view_key_for_table walks
// the whole container instead, so a further entry would be recognised there but left out of this
// list.
QList<QTableView*> TrafficWindow::_traffic_tables() const {
  return {traffic_tables.at_index(0), traffic_tables.at_index(1), traffic_tables.at_index(2)};
}

// Item tables fit in this list because QTableWidget derives from QTableView. A table added here
// also gets its font from set_display_font.
QList<QTableView*> TrafficWindow::_all_tables() const {
  QList<QTableView*> tables = _traffic_tables();
  tables << request_table << uds_table << trace_table;
  return tables;
}

// Reverse lookup by pointer identity, which also serves as the membership test. The early return
// keeps a null argument from matching a null entry.
std::optional<ViewKey> TrafficWindow::_traffic_view_key_for_table(QWidget* table) const {
  if (table == nullptr) {
    return std::nullopt;
  }
  for (const auto& [key, view] : traffic_tables) {
    if (view == table) {
      return key;
    }
  }
  return std::nullopt;
}

bool TrafficWindow::_is_traffic_table(QWidget* table) const {
  return _traffic_view_key_for_table(table).has_value();
}

// Relies on traffic_models using the same keys as traffic_tables. Any other widget, null included,
// gives nullptr.
TrafficTableModel* TrafficWindow::_traffic_model_for_table(QWidget* table) const {
  const auto key = _traffic_view_key_for_table(table);
  return key ? traffic_models[*key] : nullptr;
}

// A tab page is either a table itself or, for cycle_tab, a page wrapping one. The cast accepts
// item tables too, so the result may be either kind, or null on other pages.
QWidget* TrafficWindow::_get_active_table() const {
  QWidget* current = tabs->currentWidget();
  if (qobject_cast<QTableView*>(current) != nullptr) {
    return current;
  }
  if (current != nullptr && current == cycle_tab && cycle_table != nullptr) {
    return cycle_table;
  }
  return nullptr;
}

// The static_cast holds because _is_traffic_table has just found this pointer among the QTableView
// values of traffic_tables. On any other tab the main traffic_table stands in.
QTableView* TrafficWindow::_active_traffic_table() const {
  QWidget* active = _get_active_table();
  return _is_traffic_table(active) ? static_cast<QTableView*>(active) : traffic_table;
}

// The QTableWidget test comes first here and in the helpers below: such a widget would also pass
// the QTableView cast. A null or foreign widget falls through to -1, the same answer as no current
// row.
int TrafficWindow::_table_current_row(QWidget* table) {
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    return items->currentRow();
  }
  if (auto* view = qobject_cast<QTableView*>(table)) {
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? current.row() : -1;
  }
  return -1;
}

int TrafficWindow::_table_row_count(QWidget* table) {
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    return items->rowCount();
  }
  if (auto* view = qobject_cast<QTableView*>(table)) {
    return view->model() ? view->model()->rowCount() : 0;
  }
  return 0;
}

// An item table holds no item for a cell that was never filled, so a null item is normal and reads
// as empty text.
QString TrafficWindow::_table_text(QWidget* table, int row, int column) {
  if (table == nullptr || row < 0 || column < 0) {
    return QString();
  }
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    const QTableWidgetItem* item = items->item(row, column);
    return item ? item->text() : QString();
  }
  if (auto* view = qobject_cast<QTableView*>(table)) {
    if (view->model() == nullptr) {
      return QString();
    }
    const QVariant value = view->model()->data(view->model()->index(row, column), Qt::DisplayRole);
    return value.isValid() ? value.toString() : QString();
  }
  return QString();
}

QVariant TrafficWindow::_table_role_data(QWidget* table, int row, int column, int role) {
  if (table == nullptr || row < 0 || column < 0) {
    return {};
  }
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    const QTableWidgetItem* item = items->item(row, column);
    return item ? item->data(role) : QVariant();
  }
  if (auto* view = qobject_cast<QTableView*>(table)) {
    return view->model() ? view->model()->data(view->model()->index(row, column), role) : QVariant();
  }
  return {};
}

// An item table gets the row unchecked, while a view without a model, or a row or column outside
// it, is left alone.
void TrafficWindow::_table_set_current_row(QWidget* table, int row, int column) {
  if (table == nullptr || row < 0) {
    return;
  }
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    items->setCurrentCell(row, column);
    return;
  }
  auto* view = qobject_cast<QTableView*>(table);
  if (view == nullptr || view->model() == nullptr || row >= view->model()->rowCount()) {
    return;
  }
  const QModelIndex index = view->model()->index(row, column);
  if (!index.isValid()) {
    return;
  }
  view->setCurrentIndex(index);
  // setCurrentIndex selects by the view's own settings; this makes the whole row the sole
  // selection.
  if (QItemSelectionModel* selection = view->selectionModel()) {
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

// Item tables scroll by the item in column 0, so a row with no item there does not scroll.
void TrafficWindow::_table_scroll_to_row(QWidget* table, int row, QAbstractItemView::ScrollHint hint) {
  if (table == nullptr || row < 0) {
    return;
  }
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    if (QTableWidgetItem* item = items->item(row, 0)) {
      items->scrollToItem(item, hint);
    }
    return;
  }
  auto* view = qobject_cast<QTableView*>(table);
  if (view == nullptr || view->model() == nullptr || row >= view->model()->rowCount()) {
    return;
  }
  const QModelIndex index = view->model()->index(row, 0);
  if (index.isValid()) {
    view->scrollTo(index, hint);
  }
}

}  // namespace tarkvel
