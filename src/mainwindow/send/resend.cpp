#include <QTabWidget>
#include <QTableWidget>

#include "mainwindow/main_window.h"
#include "mainwindow/send/input_parsers.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

const QString RESEND_TOO_LONG_TEXT = QStringLiteral("Кадр длиннее 8 байт. Повторная отправка невозможна.");

void MainWindow::_send_selected_from_traffic(quint32 can_id, const QByteArray& data) {
  // A running replay is paused first, also when the resend is then refused.
  if (replay_active && !replay_paused) {
    toggle_replay_pause();
  }
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    return;
  }
  const uint16_t channel_key = channel->key;
  int cycle_row = -1;
  if (traffic_window->tabs->currentWidget() == traffic_window->cycle_tab && cycle_table != nullptr) {
    cycle_row = cycle_table->currentRow();
  }
  // A row of the UDS or trace table may hold more than a CAN frame carries,
  // or an identifier no frame can have; either would go out other than shown.
  if (data.size() > 8) {
    j2534_status_label->setText(RESEND_TOO_LONG_TEXT);
    return;
  }
  if (!can_id_in_range(can_id)) {
    j2534_status_label->setText(INVALID_ID_TEXT);
    return;
  }
  const TxAttempt sent = _check_and_write(channel->id, can_id, data, channel_key);
  if (sent.result == TxAttempt::Result::ModeRefused) {
    j2534_status_label->setText(sent.text);
    _append_msg_log(sent.text);
    return;
  }
  if (sent.result == TxAttempt::Result::WriteFailed) {
    _append_msg_log(QStringLiteral("Ошибка повторной отправки: ") + sent.text);
    return;
  }
  _record_sent_frame(can_id, data, channel_key, QStringLiteral("uds"), sent.tx_flags, sent.written_ms);
  if (cycle_row >= 0) {
    traffic_window->append_request(
        _format_can_columns(QStringLiteral("TX"), can_id, data, std::nullopt, channel_key));
    const QTableWidgetItem* cell = cycle_table->item(cycle_row, CYCLE_COL_COUNT);
    _update_cycle_count(cycle_row, next_count_from_text(cell != nullptr ? cell->text() : QString()));
  }
  _append_msg_log(QStringLiteral("Повторная отправка выполнена, сообщений=") + QString::number(sent.count));
  _start_response_wait();
}

}  // namespace tarkvel
