// What the user does with a row: the context menu, sending the selected, previous
// or next row, and making a template of a trace row; all rest on the frame read
// back from the row's texts.
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "traffic/dialog_seam.h"
#include "traffic/number_text.h"
#include "traffic/row_text.h"
#include "traffic/slot_guard.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

QString quoted(const QString& text) {
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// The largest 29-bit extended CAN identifier, 2^29 - 1 or 536870911.
constexpr int64_t kMaxCanId = 0x1FFFFFFF;

}  // namespace

void TrafficWindow::_install_table_menu(QTableView* table) {
  // With this policy Qt emits the signal connected below instead of calling the table's own
  // context menu handler.
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table, &QWidget::customContextMenuRequested, this,
          guarded([this, table](const QPoint& pos) { _show_table_menu(table, pos); }));
}

// The row under the cursor becomes current first, so the menu acts on what was clicked. A click on
// empty space leaves the current row alone, and the menu then acts on that one.
void TrafficWindow::_show_table_menu(QTableView* table, const QPoint& pos) {
  // The item tables are table views as well, so the cast tells the two kinds apart.
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    if (QTableWidgetItem* item = items->itemAt(pos)) {
      items->setCurrentItem(item);
    }
  } else {
    const QModelIndex index = table->indexAt(pos);
    if (index.isValid()) {
      _table_set_current_row(table, index.row(), index.column());
    }
  }
  std::optional<RowFrame> frame;
  const int row = _table_current_row(table);
  if (row >= 0) {
    frame = _get_message_at_row(table, row);
  }
  QMenu menu(table);
  QAction* action = menu.addAction(QStringLiteral("Добавить в цикличность"));
  // The entry stays visible but disabled when the row yields no frame.
  action->setEnabled(frame.has_value());
  if (frame) {
    // Captured by value: the signal carries the frame read when the menu opened, even if the table
    // changes while it is open.
    const RowFrame taken = *frame;
    connect(action, &QAction::triggered, this,
            guarded([this, taken] { emit addCycleRequested(taken.first, taken.second); }));
  }
  // The position comes in viewport coordinates, like indexAt's.
  dialogs().exec_menu(&menu, table->viewport()->mapToGlobal(pos));
}

// Puts the ISO-TP header bytes, which the table shows as PCI and LEN texts, back in front of the
// data. The texts must arrive trimmed and in upper case, as they are compared exactly. Any other
// PCI text gives no frame.
std::optional<QByteArray> TrafficWindow::_build_uds_frame(const QString& pci_text, const QString& len_text,
                                                          const QByteArray& data) {
  const auto number = parse_signed_decimal(len_text);
  const int64_t data_count = data.size();
  QByteArray frame;
  if (pci_text == QLatin1String("SF")) {
    // The low four bits hold the length. LEN 3 with data 22 F1 90 becomes 03 22 F1 90 and four
    // zero bytes; without a number in LEN the data size is used.
    frame.append(static_cast<char>(number.value_or(data_count) & 0x0F));
  } else if (pci_text == QLatin1String("FF")) {
    const int64_t total = number.value_or(data_count + 6);
    // The total length takes 12 bits over two bytes: 300 is 0x12C and gives 0x11 0x2C. Higher bits
    // are dropped.
    frame.append(static_cast<char>(0x10 | ((total >> 8) & 0x0F)));
    frame.append(static_cast<char>(total & 0xFF));
  } else if (pci_text == QLatin1String("CF")) {
    // LEN holds the sequence number here, of which four bits are kept: 5 gives 0x25 and 17 gives
    // 0x21.
    frame.append(static_cast<char>(0x20 | (number.value_or(1) & 0x0F)));
  } else if (pci_text == QLatin1String("FC")) {
    // LEN holds a status word here. WAIT gives 0x31, OVFL 0x32, and any other text counts as 0 and
    // gives 0x30.
    int status = 0;
    if (len_text == QLatin1String("WAIT")) {
      status = 1;
    } else if (len_text == QLatin1String("OVFL")) {
      status = 2;
    }
    frame.append(static_cast<char>(0x30 | (status & 0x0F)));
  } else {
    return std::nullopt;
  }
  frame.append(data);
  // Short frames are filled with zeros to 8 bytes; longer ones are not cut.
  if (frame.size() < 8) {
    frame.append(QByteArray(8 - frame.size(), '\0'));
  }
  return frame;
}

// Reads the frame back from the texts shown in the row. Columns are found by their header titles,
// so tables with different layouts share this code, and renaming a header breaks it. A missing
// column or an unreadable text gives no frame.
std::optional<RowFrame> TrafficWindow::_get_message_at_row(QWidget* table, int row) const {
  if (row < 0 || row >= _table_row_count(table)) {
    return std::nullopt;
  }
  const auto id_column = _find_column_index(table, QStringLiteral("ID"));
  const auto data_column = _find_column_index(table, QStringLiteral("DATA"));
  if (!id_column || !data_column) {
    return std::nullopt;
  }
  // An identifier or byte outside its range is no frame: nothing is sent that
  // differs from what the row shows.
  const auto can_id = _parse_can_id_token(_table_text(table, row, *id_column));
  if (!can_id || *can_id < 0 || *can_id > kMaxCanId) {
    return std::nullopt;
  }
  const auto data = parse_data_bytes(_table_text(table, row, *data_column));
  if (!data) {
    return std::nullopt;
  }
  // The range check above must come first: a negative identifier would wrap to a large unsigned
  // value in this cast.
  const RowFrame frame{static_cast<uint32_t>(*can_id), *data};
  // Outside the UDS table the DATA column is taken as the whole frame; there it needs its header
  // bytes rebuilt.
  if (table != static_cast<QWidget*>(uds_table)) {
    return frame;
  }
  const auto pci_column = _find_column_index(table, QStringLiteral("PCI"));
  const auto len_column = _find_column_index(table, QStringLiteral("LEN"));
  if (!pci_column || !len_column) {
    return std::nullopt;
  }
  const QString pci = _table_text(table, row, *pci_column).trimmed().toUpper();
  const QString len = _table_text(table, row, *len_column).trimmed().toUpper();
  // This mark is none of the four frame types, so the row does not stand for a single frame that
  // could be sent.
  if (pci == QLatin1String("UDS")) {
    return std::nullopt;
  }
  const auto rebuilt = _build_uds_frame(pci, len, frame.second);
  if (!rebuilt) {
    return std::nullopt;
  }
  return RowFrame{frame.first, *rebuilt};
}

// Reads the table of the open tab. No table, no current row and a row without a frame all give the
// same empty result.
std::optional<RowFrame> TrafficWindow::get_selected_message() const {
  QWidget* table = _get_active_table();
  if (table == nullptr) {
    return std::nullopt;
  }
  const int row = _table_current_row(table);
  if (row < 0) {
    return std::nullopt;
  }
  return _get_message_at_row(table, row);
}

// Works on whichever tab is open, which is why the message names the tab. The frame leaves through
// a signal; nothing is sent here.
void TrafficWindow::_on_send_selected() {
  const auto frame = get_selected_message();
  if (!frame) {
    dialogs().information(this, QStringLiteral("Трафик"),
                          QStringLiteral("Сначала выберите строку во вкладке ") +
                              quoted(tabs->tabText(tabs->currentIndex())) + QLatin1Char('.'));
    return;
  }
  emit resendRequested(frame->first, frame->second);
}

void TrafficWindow::_on_add_preset() {
  // Tested first because get_selected_message reads the open tab and would also return a frame
  // from another table.
  if (tabs->currentWidget() != trace_table) {
    dialogs().information(this, QStringLiteral("Трафик"),
                          QStringLiteral("Выберите строку во вкладке ") + quoted(QStringLiteral("Трасса")) +
                              QStringLiteral(" (сейчас: ") + quoted(tabs->tabText(tabs->currentIndex())) +
                              QStringLiteral(")."));
    return;
  }
  const auto frame = get_selected_message();
  if (!frame) {
    dialogs().information(this, QStringLiteral("Трафик"),
                          QStringLiteral("Сначала выберите строку во вкладке ") +
                              quoted(QStringLiteral("Трасса")) + QLatin1Char('.'));
    return;
  }
  emit addPresetRequested(frame->first, frame->second);
}

// Stops at the first and last row without wrapping. The target becomes current before its frame is
// read, so a row without a frame sends nothing but is still stepped over by the next call.
void TrafficWindow::_send_adjacent(int delta) {
  QWidget* table = _get_active_table();
  if (table == nullptr) {
    return;
  }
  const int current = std::max(0, _table_current_row(table));
  const int target = current + delta;
  if (target < 0 || target >= _table_row_count(table)) {
    return;
  }
  _table_set_current_row(table, target, 0);
  const auto frame = _get_message_at_row(table, target);
  if (frame) {
    emit resendRequested(frame->first, frame->second);
  }
}

// Moves the selection of the active traffic table one row down and sends nothing. With no
// selection, or on the last row, it does nothing.
void TrafficWindow::advance_traffic_selection() {
  QTableView* table = _active_traffic_table();
  const int current = _table_current_row(table);
  if (current < 0) {
    return;
  }
  const int next = current + 1;
  if (next >= _table_row_count(table)) {
    return;
  }
  _table_set_current_row(table, next, 0);
  _table_scroll_to_row(table, next);
}

std::optional<int> TrafficWindow::get_selected_trace_index() const {
  QTableView* table = _active_traffic_table();
  const int row = _table_current_row(table);
  if (row < 0) {
    return std::nullopt;
  }
  const QVariant value = _table_role_data(table, row, 0, TRACE_INDEX_ROLE);
  // An empty variant would convert to 0 and pass for the first trace index, so the stored type is
  // checked before the conversion.
  if (value.userType() != QMetaType::Int) {
    return std::nullopt;
  }
  return value.toInt();
}

// Changes only the button's caption; the flow of traffic is not touched here.
void TrafficWindow::set_traffic_enabled(bool enabled) {
  traffic_toggle_button->setText(enabled ? QStringLiteral("Трафик: ВКЛ") : QStringLiteral("Трафик: ВЫКЛ"));
}

// Covers the three sending buttons only. The context menu entry depends on the row alone.
void TrafficWindow::set_connection_active(bool connected) {
  send_selected_button->setEnabled(connected);
  prev_button->setEnabled(connected);
  next_button->setEnabled(connected);
}

bool TrafficWindow::is_uds_show_reassembled() const {
  return uds_show_reassembled_checkbox->isChecked();
}

}  // namespace tarkvel
