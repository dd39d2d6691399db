#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "mainwindow/main_window.h"
#include "mainwindow/send/input_parsers.h"
#include "shell/status_label.h"

namespace tarkvel {

int MainWindow::_selected_dlc() const {
  if (msg_dlc_combo == nullptr || msg_dlc_combo->currentIndex() < 0) {
    return 8;
  }
  return msg_dlc_combo->currentData().toInt();
}

int MainWindow::_data_inc_mask() const {
  int mask = 0;
  for (std::size_t i = 0; i < msg_data_inc_checks.size() && i < 8; ++i) {
    if (msg_data_inc_checks[i]->isChecked()) {
      mask |= 1 << i;
    }
  }
  return mask;
}

void MainWindow::_set_data_inc_mask(int64_t mask) {
  for (std::size_t i = 0; i < msg_data_inc_checks.size() && i < 8; ++i) {
    msg_data_inc_checks[i]->setChecked(((mask >> i) & 1) != 0);
  }
}

std::optional<QByteArray> MainWindow::_collect_data_bytes() {
  const int dlc = std::clamp(_selected_dlc(), 0, static_cast<int>(msg_data_edits.size()));
  QByteArray data;
  for (int i = 0; i < dlc; ++i) {
    const FieldRead byte = editor_byte_from_text(msg_data_edits[static_cast<std::size_t>(i)]->text());
    if (!byte.value) {
      j2534_status_label->setText(byte.error);
      return std::nullopt;
    }
    data.append(static_cast<char>(*byte.value));
  }
  return data;
}

std::optional<std::pair<uint32_t, QByteArray>> MainWindow::_composer_frame() {
  const std::optional<uint32_t> can_id = _parse_can_id(msg_id_edit->text());
  if (!can_id) {
    return std::nullopt;
  }
  std::optional<QByteArray> data = _collect_data_bytes();
  if (!data) {
    return std::nullopt;
  }
  return std::make_pair(*can_id, std::move(*data));
}

void MainWindow::_set_data_bytes(const QByteArray& data) {
  for (std::size_t i = 0; i < msg_data_edits.size(); ++i) {
    const int at = static_cast<int>(i);
    msg_data_edits[i]->setText(
        at < data.size()
            ? QStringLiteral("%1").arg(static_cast<uint8_t>(data.at(at)), 2, 16, QLatin1Char('0')).toUpper()
            : QString());
  }
  msg_dlc_combo->setCurrentIndex(std::min(static_cast<int>(data.size()), 8));
}

}  // namespace tarkvel
