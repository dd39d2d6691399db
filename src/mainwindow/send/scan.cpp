#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "mainwindow/send/input_parsers.h"
#include "mainwindow/send/tick_flag.h"
#include "shell/status_label.h"

namespace tarkvel {

namespace {

QString hex(uint32_t value) {
  return QString::number(value, 16).toUpper();
}

}  // namespace

std::optional<int64_t> MainWindow::_scan_delay_ms() {
  const FieldRead delay = scan_delay_from_text(scan_delay_edit->text());
  if (!delay.value) {
    j2534_status_label->setText(delay.error);
  }
  return delay.value;
}

void MainWindow::start_scan() {
  if (!_require_j2534_channel()) {
    return;
  }
  const std::optional<uint32_t> start = _parse_can_id(scan_start_edit->text());
  if (!start) {
    return;
  }
  const std::optional<uint32_t> end = _parse_can_id(scan_end_edit->text());
  if (!end) {
    return;
  }
  if (*end < *start) {
    j2534_status_label->setText(QStringLiteral("Конечный ID должен быть >= начального."));
    return;
  }
  const std::optional<QByteArray> payload = _collect_data_bytes();
  if (!payload) {
    return;
  }
  const std::optional<int64_t> delay = _scan_delay_ms();
  if (!delay) {
    return;
  }
  const bool use_active_ids = use_active_ids_checkbox->isChecked();
  if (use_active_ids && active_ids.empty()) {
    j2534_status_label->setText(QStringLiteral("Нет собранных активных ID."));
    return;
  }
  scan_use_active_ids = use_active_ids;
  if (use_active_ids) {
    scan_active_id_list.assign(active_ids.begin(), active_ids.end());  // ascending
    scan_active_id_index = 0;
  }
  scan_active = true;
  scan_paused = false;
  scan_stop_requested = false;
  if (traffic_enabled && j2534_channel_id && !traffic_timer->isActive()) {
    traffic_timer->start();
  }
  scan_current_id = *start;
  scan_end_id = *end;
  scan_payload = *payload;
  scan_delay_ms = *delay;
  scan_start_button->setEnabled(false);
  scan_pause_button->setEnabled(true);
  scan_pause_button->setText(QStringLiteral("Пауза сканирования"));
  scan_stop_button->setEnabled(true);
  _save_user_settings();
  _log_event(QStringLiteral("Сканирование начато: 0x") + hex(*start) + QStringLiteral("-0x") + hex(*end) +
             QStringLiteral(", задержка ") + QString::number(*delay) + QStringLiteral(" мс"));
  _scan_next();
}

void MainWindow::_scan_next() {
  if (!scan_active || scan_paused) {
    return;
  }
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    stop_scan(QStringLiteral("Сканирование остановлено: нет канала."));
    return;
  }
  if (scan_in_tick) {
    return;
  }
  const TickFlag in_tick(scan_in_tick);
  uint32_t can_id = 0;
  if (scan_use_active_ids) {
    if (scan_active_id_index < 0 ||
        static_cast<std::size_t>(scan_active_id_index) >= scan_active_id_list.size()) {
      stop_scan(QStringLiteral("Сканирование завершено."));
      return;
    }
    can_id = scan_active_id_list[static_cast<std::size_t>(scan_active_id_index)];
    scan_current_id = can_id;
  } else {
    if (!scan_current_id || !scan_end_id || *scan_current_id > *scan_end_id) {
      stop_scan(QStringLiteral("Сканирование завершено."));
      return;
    }
    can_id = *scan_current_id;
  }
  _log_event(QStringLiteral("Скан: отправка ID=0x") + hex(can_id));
  const uint16_t channel_key = channel->key;
  const QByteArray payload = scan_payload.value_or(QByteArray());
  const TxAttempt sent = _check_and_write(channel->id, can_id, payload, channel_key);
  if (sent.result == TxAttempt::Result::ModeRefused) {
    j2534_status_label->setText(sent.text);
    _log_event(sent.text);
    stop_scan(QStringLiteral("Сканирование остановлено из-за несоответствия 11/29-bit."));
    return;
  }
  if (sent.result == TxAttempt::Result::WriteFailed) {
    // A fault inside the driver ends the scan too, so none is left running without its timer.
    _log_event(QStringLiteral("Ошибка записи при сканировании: ") + sent.text);
    stop_scan(QStringLiteral("Сканирование остановлено из-за ошибки."));
    return;
  }
  _record_sent_frame(can_id, payload, channel_key, QStringLiteral("raw"), sent.tx_flags, sent.written_ms);
  if (scan_use_active_ids) {
    ++scan_active_id_index;
    if (static_cast<std::size_t>(scan_active_id_index) >= scan_active_id_list.size()) {
      stop_scan(QStringLiteral("Сканирование завершено."));
      return;
    }
  } else {
    scan_current_id = can_id + 1;
    if (*scan_current_id > *scan_end_id) {
      stop_scan(QStringLiteral("Сканирование завершено."));
      return;
    }
  }
  if (const std::optional<int64_t> delay = _scan_delay_ms()) {
    scan_delay_ms = *delay;
  }
  if (scan_active && !scan_stop_requested) {
    scan_timer->start(static_cast<int>(scan_delay_ms));
  }
}

void MainWindow::toggle_scan_pause() {
  if (!scan_active) {
    return;
  }
  scan_paused = !scan_paused;
  if (scan_paused) {
    scan_timer->stop();
    scan_pause_button->setText(QStringLiteral("Продолжить сканирование"));
    _log_event(QStringLiteral("Сканирование на паузе."));
  } else {
    scan_pause_button->setText(QStringLiteral("Пауза сканирования"));
    _log_event(QStringLiteral("Сканирование продолжено."));
    _scan_next();
  }
}

void MainWindow::stop_scan(const QVariant& message) {
  if (!scan_active && !scan_in_tick) {
    return;
  }
  scan_stop_requested = true;
  scan_active = false;
  scan_paused = false;
  scan_timer->stop();
  scan_start_button->setEnabled(true);
  scan_pause_button->setEnabled(false);
  scan_stop_button->setEnabled(false);
  _log_event(message);
}

}  // namespace tarkvel
