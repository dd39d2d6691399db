#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "mainwindow/send/byte_sweep.h"
#include "mainwindow/send/input_parsers.h"
#include "mainwindow/send/tick_flag.h"
#include "shell/status_label.h"

namespace tarkvel {

std::vector<int> MainWindow::_data_inc_selected_indices(int dlc) const {
  std::vector<int> indices;
  const int n = std::min(dlc, static_cast<int>(msg_data_inc_checks.size()));
  for (int i = 0; i < n; ++i) {
    if (msg_data_inc_checks[static_cast<std::size_t>(i)]->isChecked()) {
      indices.push_back(i);
    }
  }
  return indices;
}

bool MainWindow::_increment_selected_bytes(QByteArray& data, const std::vector<int>& indices,
                                           int step) const {
  return increment_selected_bytes(data, indices, step, data_inc_all_checkbox->isChecked());
}

std::optional<int> MainWindow::_data_inc_step() {
  const FieldRead step = data_inc_step_from_text(data_inc_step_edit->text());
  if (!step.value) {
    j2534_status_label->setText(step.error);
    return std::nullopt;
  }
  return static_cast<int>(*step.value);
}

void MainWindow::start_data_increment() {
  if (!_require_j2534_channel()) {
    return;
  }
  if (scan_active) {
    j2534_status_label->setText(QStringLiteral("Сначала остановите сканирование CAN."));
    return;
  }
  const std::optional<uint32_t> can_id = _parse_can_id(msg_id_edit->text());
  if (!can_id) {
    return;
  }
  const std::optional<QByteArray> payload = _collect_data_bytes();
  if (!payload) {
    return;
  }
  const std::vector<int> indices = _data_inc_selected_indices(static_cast<int>(payload->size()));
  if (indices.empty()) {
    j2534_status_label->setText(QStringLiteral("Выберите байты для инкремента."));
    return;
  }
  const std::optional<int64_t> delay = _scan_delay_ms();
  if (!delay) {
    return;
  }
  const std::optional<int> step = _data_inc_step();
  if (!step) {
    return;
  }
  data_inc_active = true;
  data_inc_paused = false;
  if (traffic_enabled && j2534_channel_id && !traffic_timer->isActive()) {
    traffic_timer->start();
  }
  data_inc_can_id = *can_id;
  data_inc_payload = *payload;
  data_inc_indices = indices;
  data_inc_delay_ms = *delay;
  data_inc_step = *step;
  data_inc_start_button->setEnabled(false);
  data_inc_pause_button->setEnabled(true);
  data_inc_pause_button->setText(QStringLiteral("Пауза инкремента"));
  data_inc_stop_button->setEnabled(true);
  _save_user_settings();
  _log_event(QStringLiteral("Инкремент данных начат: ID=0x") + QString::number(*can_id, 16).toUpper() +
             QStringLiteral(", задержка ") + QString::number(*delay) + QStringLiteral(" мс"));
  _data_increment_next();
}

void MainWindow::_data_increment_next() {
  if (!data_inc_active || data_inc_paused) {
    return;
  }
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    stop_data_increment(QStringLiteral("Инкремент данных остановлен: нет канала."));
    return;
  }
  if (data_inc_in_tick) {
    return;
  }
  const TickFlag in_tick(data_inc_in_tick);
  if (!data_inc_can_id || !data_inc_payload || data_inc_indices.empty()) {
    stop_data_increment(QStringLiteral("Инкремент данных остановлен: некорректное состояние."));
    return;
  }
  const uint32_t can_id = *data_inc_can_id;
  _log_event(QStringLiteral("Инкремент: отправка ID=0x") + QString::number(can_id, 16).toUpper());
  const uint16_t channel_key = channel->key;
  // A copy: the increment below changes the sweep's payload, and the last
  // transmission must keep the frame as sent.
  const QByteArray payload = *data_inc_payload;
  const TxAttempt sent = _check_and_write(channel->id, can_id, payload, channel_key);
  if (sent.result == TxAttempt::Result::ModeRefused) {
    j2534_status_label->setText(sent.text);
    _log_event(sent.text);
    stop_data_increment(QStringLiteral("Инкремент данных остановлен из-за несоответствия 11/29-bit."));
    return;
  }
  if (sent.result == TxAttempt::Result::WriteFailed) {
    // A fault inside the driver ends the sweep too.
    _log_event(QStringLiteral("Ошибка инкремента: ") + sent.text);
    stop_data_increment(QStringLiteral("Инкремент данных остановлен из-за ошибки."));
    return;
  }
  _record_sent_frame(can_id, payload, channel_key, QStringLiteral("raw"), sent.tx_flags, sent.written_ms);
  if (!_increment_selected_bytes(*data_inc_payload, data_inc_indices, data_inc_step)) {
    stop_data_increment(QStringLiteral("Инкремент данных завершен."));
    return;
  }
  if (const std::optional<int64_t> delay = _scan_delay_ms()) {
    data_inc_delay_ms = *delay;
  }
  if (data_inc_active) {
    data_inc_timer->start(static_cast<int>(data_inc_delay_ms));
  }
}

void MainWindow::toggle_data_increment_pause() {
  if (!data_inc_active) {
    return;
  }
  data_inc_paused = !data_inc_paused;
  if (data_inc_paused) {
    data_inc_timer->stop();
    data_inc_pause_button->setText(QStringLiteral("Продолжить инкремент"));
    _log_event(QStringLiteral("Инкремент данных на паузе."));
  } else {
    data_inc_pause_button->setText(QStringLiteral("Пауза инкремента"));
    _log_event(QStringLiteral("Инкремент данных продолжен."));
    _data_increment_next();
  }
}

void MainWindow::stop_data_increment(const QVariant& message) {
  if (!data_inc_active) {
    return;
  }
  data_inc_active = false;
  data_inc_paused = false;
  data_inc_timer->stop();
  data_inc_start_button->setEnabled(true);
  data_inc_pause_button->setEnabled(false);
  data_inc_stop_button->setEnabled(false);
  _log_event(message);
}

}  // namespace tarkvel
