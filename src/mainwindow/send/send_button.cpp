/*
 * Sends the composed frame once and reads one frame on demand, with the outcome of both going to
 * the message log. The send takes a channel and a frame, passes them to the shared check and write
 * step and branches on its result; a success is recorded before the response wait starts. The read
 * asks the adapter for one message at a time, in at most five attempts, and ends at the first
 * received frame or the first error other than an overflow that still brought a frame.
 */
#include <QLineEdit>
#include <QPlainTextEdit>
#include <exception>

#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "decode/frame_text.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_append_msg_log(const QString& text) {
  if (msg_log != nullptr) {
    msg_log->appendPlainText(text);
  }
}

void MainWindow::send_j2534_message() {
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    return;
  }
  const std::optional<std::pair<uint32_t, QByteArray>> frame = _composer_frame();
  if (!frame) {
    return;
  }
  const auto& [can_id, data] = *frame;
  const uint16_t channel_key = channel->key;
  const TxAttempt sent = _check_and_write(channel->id, can_id, data, channel_key);
  // A refusal comes before the driver is called, so nothing has been sent or recorded. It also
  // shows on the status label, unlike a write failure, which goes to the log alone.
  if (sent.result == TxAttempt::Result::ModeRefused) {
    j2534_status_label->setText(sent.text);
    _append_msg_log(sent.text);
    return;
  }
  if (sent.result == TxAttempt::Result::WriteFailed) {
    _append_msg_log(QStringLiteral("Ошибка записи: ") + sent.text);
    return;
  }
  // The flags and the time come from the write itself, so the record describes the message as it
  // was packed, not a later state of the controls.
  _record_sent_frame(can_id, data, channel_key, QStringLiteral("raw"), sent.tx_flags, sent.written_ms);
  _append_msg_log(QStringLiteral("Запись выполнена, сообщений=") + QString::number(sent.count));
  traffic_window->append_request(
      _format_can_columns(QStringLiteral("TX"), can_id, data, std::nullopt, channel_key));
  _start_response_wait();
}

void MainWindow::read_j2534_message() {
  const std::optional<uint32_t> channel_id = _require_j2534_channel();
  if (!channel_id) {
    return;
  }
  // Each attempt passes the full time-out to the driver: with 100 ms, a silent channel can take
  // about 500 ms before the closing log line.
  for (int attempt = 0; attempt < 5; ++attempt) {
    PASSTHRU_MSG msg{};
    uint32_t status = J2534Error::STATUS_NOERROR;
    uint32_t count = 0;
    try {
      // The guard ends with the try block, so decoding and logging run without the driver lock,
      // which the write path shares.
      std::lock_guard<std::mutex> guard(j2534_lock);
      std::tie(status, count) =
          j2534_api->read_msg(*channel_id, &msg, 1, static_cast<uint32_t>(_timeout_ms()));
    } catch (const std::exception& e) {
      _append_msg_log(QStringLiteral("Ошибка чтения: ") + QString::fromStdString(e.what()));
      return;
    }
    // As the reception workers read: an empty buffer or a time-out is an
    // empty attempt; a count of 0 with another failure is an error; a frame
    // that comes with an overflow is valid, the overflow is reported.
    const bool empty_status = status == J2534Error::STATUS_NOERROR ||
                              status == J2534Error::ERR_BUFFER_EMPTY || status == J2534Error::ERR_TIMEOUT;
    if (status == J2534Error::ERR_BUFFER_EMPTY || status == J2534Error::ERR_TIMEOUT || count == 0) {
      if (!empty_status) {
        _append_msg_log(QStringLiteral("Ошибка чтения: ") + j2534_error_name(status));
        return;
      }
      continue;
    }
    if (status == J2534Error::ERR_BUFFER_OVERFLOW) {
      _append_msg_log(QStringLiteral("Ошибка чтения: ") + j2534_error_name(status));
    } else if (status != J2534Error::STATUS_NOERROR) {
      _append_msg_log(QStringLiteral("Ошибка чтения: ") + j2534_error_name(status));
      return;
    }
    uint32_t can_id = 0;
    QByteArray payload;
    try {
      std::tie(can_id, payload) = _decode_msg(msg);
    } catch (const std::exception&) {
      _append_msg_log(QStringLiteral("Ошибка чтения: ") + j2534_error_name(J2534Error::ERR_INVALID_MSG));
      return;
    }
    // Tested after decoding, so an echo that does not decode ends the read with an error instead
    // of being skipped.
    if ((static_cast<uint32_t>(msg.RxStatus) & j2534::TX_MSG_TYPE) != 0) {
      continue;  // an echo of the channel's own send uses up its attempt
    }
    _append_msg_log(QStringLiteral("Чтение ОК: ID=0x") + QString::number(can_id, 16).toUpper() +
                    QStringLiteral(" Данные=") + format_data_text(payload));
    traffic_window->append_request(
        _format_can_columns(QStringLiteral("RX"), can_id, payload, std::nullopt, _selected_tx_channel_key()));
    return;
  }
  // Reached when all five attempts were empty or echoes; a frame or a fatal error has returned by
  // then.
  _append_msg_log(QStringLiteral("Чтение: сообщений нет"));
}

}  // namespace tarkvel
