// The row pipeline of the window: the append operations and the rows of the item tables.
#include <QCheckBox>
#include <QTableWidget>

#include "traffic/row_text.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Table items are editable by default; clearing the flag keeps the user from changing received
// data. The caller hands the item to a table, which then owns it.
QTableWidgetItem* new_item(const QString& text, const QFont& font) {
  auto* item = new QTableWidgetItem(text);
  item->setFont(font);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

QStringList TrafficWindow::_parse_columns(const QString& text) {
  return parse_columns(text);
}

std::optional<std::vector<int64_t>> TrafficWindow::_parse_hex_data_text(const QString& text) {
  return parse_hex_data_text(text);
}

// Returns the number of the new row, which the grouped flush keeps to find the row again. Callers
// adding many rows pass scroll as false and scroll once themselves.
int TrafficWindow::_append_row_with_cols(QTableWidget* table, const QStringList& cols,
                                         std::optional<int> trace_index, bool scroll) {
  const int row = table->rowCount();
  table->insertRow(row);
  for (int c = 0; c < cols.size(); ++c) {
    QTableWidgetItem* item = new_item(cols.at(c), mono_font);
    // Only the first cell carries the trace index, so a row with no columns loses it.
    if (c == 0 && trace_index) {
      item->setData(TRACE_INDEX_ROLE, *trace_index);
    }
    table->setItem(row, c, item);
  }
  if (scroll) {
    table->scrollToBottom();
  }
  return row;
}

// Cells beyond the given columns keep their old text: three columns written to a row of five leave
// the last two as they were. Without a trace index the stored one stays too.
void TrafficWindow::_update_row_with_cols(QTableWidget* table, int row, const QStringList& cols,
                                          std::optional<int> trace_index) {
  for (int c = 0; c < cols.size(); ++c) {
    QTableWidgetItem* item = table->item(row, c);
    // A cell that was never set has no item, so one is created before the text is written.
    if (item == nullptr) {
      item = new_item(QString(), mono_font);
      table->setItem(row, c, item);
    }
    item->setText(cols.at(c));
    if (c == 0 && trace_index) {
      item->setData(TRACE_INDEX_ROLE, *trace_index);
    }
  }
}

void TrafficWindow::_append_row(QTableWidget* table, const QStringList& cols, std::optional<int> trace_index,
                                bool scroll) {
  _append_row_with_cols(table, cols, trace_index, scroll);
}

void TrafficWindow::_append_row(QTableWidget* table, const QString& line, std::optional<int> trace_index,
                                bool scroll) {
  _append_row_with_cols(table, _parse_columns(line), trace_index, scroll);
}

// The filter is applied before queueing, so a filtered row takes up no queue space. The grouping
// mode is read now and decides how the row is queued; switching the mode clears the queues'
// tables.
void TrafficWindow::append_traffic(const QStringList& cols, std::optional<int> trace_index,
                                   std::optional<uint16_t> channel_key) {
  // value() yields an empty text when the row is too short, where at() would be out of range.
  if (_is_filtered_id(cols.value(COL_ID))) {
    return;
  }
  queue_traffic(cols, trace_index, channel_key, group_by_id_checkbox->isChecked());
}

void TrafficWindow::append_traffic(const QString& line, std::optional<int> trace_index,
                                   std::optional<uint16_t> channel_key) {
  append_traffic(_parse_columns(line), trace_index, channel_key);
}

// Unlike traffic, requests are queued the same way in both modes, and every one becomes a row of
// its own.
void TrafficWindow::append_request(const QStringList& cols, std::optional<int> trace_index) {
  if (_is_filtered_id(cols.value(COL_ID))) {
    return;
  }
  queue_request(cols, trace_index);
}

void TrafficWindow::append_request(const QString& line, std::optional<int> trace_index) {
  append_request(_parse_columns(line), trace_index);
}

void TrafficWindow::append_uds(QStringList cols) {
  if (_is_filtered_id(cols.value(COL_ID))) {
    return;
  }
  // The list is moved away here, so the filter has to read it first.
  queue_uds(std::move(cols), group_by_id_checkbox->isChecked());
}

}  // namespace tarkvel
