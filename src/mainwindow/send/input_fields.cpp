#include <QLineEdit>
#include <algorithm>

#include "mainwindow/main_window.h"
#include "mainwindow/send/input_parsers.h"
#include "shell/status_label.h"

namespace tarkvel {

std::optional<int64_t> MainWindow::_parse_hex_id(const QString& text) {
  const std::optional<int64_t> value = read_id_text(text);
  if (!value) {
    j2534_status_label->setText(INVALID_ID_TEXT);
  }
  return value;
}

std::optional<std::vector<int64_t>> MainWindow::_parse_hex_data(const QString& text) {
  std::optional<std::vector<int64_t>> values = read_data_text(text);
  if (!values) {
    j2534_status_label->setText(INVALID_DATA_TEXT);
  }
  return values;
}

int64_t MainWindow::_parse_hex_byte(const QString& text, int64_t default_value) {
  return read_byte_text(text, default_value);
}

std::optional<int64_t> MainWindow::_try_parse_hex_id(const QString& text) {
  return read_id_text(text);
}

std::optional<int64_t> MainWindow::_parse_int_field(const QString& text, int64_t default_value,
                                                    int64_t min_value, int64_t max_value) {
  return read_int_field(text, default_value, min_value, max_value);
}

std::optional<uint32_t> MainWindow::_parse_can_id(const QString& text) {
  const std::optional<int64_t> value = _parse_hex_id(text);
  if (!value) {
    return std::nullopt;
  }
  // Packing keeps only the low bits, so a value out of range would send
  // another identifier than the field shows.
  const std::optional<uint32_t> can_id = can_id_in_range(*value);
  if (!can_id) {
    j2534_status_label->setText(INVALID_ID_TEXT);
  }
  return can_id;
}

int MainWindow::_timeout_ms() const {
  return timeout_from_text(msg_timeout_edit != nullptr ? msg_timeout_edit->text() : QString());
}

int64_t MainWindow::_response_window_ms() const {
  return std::max<int64_t>(2000, _timeout_ms());
}

}  // namespace tarkvel
