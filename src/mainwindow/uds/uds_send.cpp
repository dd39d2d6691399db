// UDS sends: the send button, tester present and the sender thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "adapter/can_message.h"
#include "adapter/input_error.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

std::optional<uint32_t> MainWindow::_uds_tx_id() {
  const bool functional = uds_mode_combo->currentData().toString() == QLatin1String("functional");
  return _parse_can_id(functional ? uds_fun_tx_edit->text() : uds_phy_tx_edit->text());
}

UdsSendSettings MainWindow::_uds_send_settings() {
  UdsSendSettings settings;
  settings.pad_enabled = uds_config.pad_enabled;
  settings.pad_byte = uds_config.pad_byte;
  settings.timeout_ms = _timeout_ms();
  settings.expected_ids = _uds_expected_rx_ids();
  settings.default_bs = uds_config.bs;
  settings.default_stmin = uds_config.stmin;
  return settings;
}

void MainWindow::send_uds_message() {
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    return;
  }
  const std::optional<std::vector<int64_t>> values = _parse_hex_data(uds_payload_edit->text());
  QByteArray payload;
  bool readable = values && !values->empty();
  for (int64_t value : values.value_or(std::vector<int64_t>{})) {
    readable = readable && value >= 0 && value <= 255;
    payload.append(static_cast<char>(value & 0xFF));
  }
  if (!readable) {
    j2534_status_label->setText(QStringLiteral("Введите UDS данные."));
    return;
  }
  const std::optional<uint32_t> tx_id = _uds_tx_id();
  if (!tx_id) {
    return;
  }
  if (payload.size() > ISOTP_MAX_LENGTH) {
    j2534_status_label->setText(QStringLiteral("UDS: данные длиннее 4095 байт."));
    return;
  }
  if (payload.size() > 7 && uds_mode_combo->currentData().toString() == QLatin1String("functional")) {
    // Every ECU would answer a first frame with flow control of its own.
    j2534_status_label->setText(QStringLiteral("UDS: функциональный запрос не длиннее 7 байт."));
    return;
  }
  try {
    _validate_tx_can_id_mode(*tx_id, channel->key, channel->id);
  } catch (const InputError& e) {
    j2534_status_label->setText(e.message());
    msg_log->appendPlainText(e.message());
    return;
  }
  if (!uds_send_lock.tryAcquire()) {
    msg_log->appendPlainText(QStringLiteral("UDS: отправка уже выполняется."));
    return;
  }
  _start_uds_send(channel->id, channel->key, *tx_id, payload);
}

void MainWindow::_send_uds_payload(const QByteArray& payload, bool log_busy, const QString& label) {
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel || !j2534_api) {
    return;
  }
  const std::optional<uint32_t> tx_id = _uds_tx_id();
  if (!tx_id) {
    return;
  }
  try {
    _validate_tx_can_id_mode(*tx_id, channel->key, channel->id);
  } catch (const InputError& e) {
    // Tester present, the only caller, would be refused at every tick: said
    // once, and its box cleared (which stops the timer), as for a bad interval.
    j2534_status_label->setText(e.message());
    msg_log->appendPlainText(e.message());
    uds_tp_checkbox->setChecked(false);
    return;
  }
  if (!uds_send_lock.tryAcquire()) {
    if (log_busy) {
      msg_log->appendPlainText(label + QStringLiteral(": отправка уже выполняется."));
    }
    return;
  }
  _start_uds_send(channel->id, channel->key, *tx_id, payload);
}

void MainWindow::_uds_tester_present_tick() {
  if (!uds_tp_checkbox->isChecked() || !j2534_api || !j2534_channel_id) {
    return;
  }
  _send_uds_payload(QByteArray::fromHex("3E00"));
}

void MainWindow::_start_uds_send(uint32_t channel_id, uint16_t channel_key, uint32_t tx_id,
                                 const QByteArray& payload) {
  try {
    // What the thread needs of the channel, taken now: a disconnect clears it.
    const PASSTHRU_MSG probe = _build_tx_msg(tx_id, QByteArray(), channel_key, channel_id);
    const uint32_t protocol_id = probe.ProtocolID;
    const uint32_t tx_flags = probe.TxFlags;
    const UdsSendSettings settings = _uds_send_settings();
    const std::shared_ptr<J2534Api> api = j2534_api;
    const std::shared_ptr<UdsSendLink> link = uds_link;
    if (uds_sender_thread.joinable()) {
      // The send lock was free, so that thread has ended or is about to.
      uds_sender_thread.join();
    }
    const std::shared_ptr<UdsWritesInFlight> in_flight = uds_writes_in_flight;
    uds_sender_thread = std::thread([this, api, link, in_flight, settings, protocol_id, tx_flags, channel_id,
                                     channel_key, tx_id, payload, clock = rx_clock] {
      try {
        UdsSendIo io;
        io.write = [&](const QByteArray& frame) -> std::optional<uint32_t> {
          PASSTHRU_MSG msg = pack_can_msg(protocol_id, tx_flags, tx_id, frame);
          in_flight->begin(clock());
          const std::optional<uint32_t> status = write_frame_in_tries(
              [&](uint32_t timeout_ms) -> std::optional<DriverWrite> {
                // Disconnect cancels, then takes this lock before it closes the channel.
                std::lock_guard<std::mutex> guard(j2534_lock);
                if (link->cancelled()) {
                  return std::nullopt;
                }
                return api->write_msg_taking_back(channel_id, &msg, 1, timeout_ms);
              },
              settings.timeout_ms);
          if (!status || *status != 0) {
            in_flight->abandoned();
          }
          return status;
        };
        // The window records the frame later; answers read after the write are
        // its answers, and the window handles none of them before it.
        io.frame_written = [&](const QByteArray& frame) {
          emit udsTxFrameQueued(tx_id, frame, channel_key, in_flight->posted(clock));
        };
        io.log = [&](const QString& text) { emit logRequested(text); };
        io.error_name = [](uint32_t status) { return j2534_error_name(status); };
        run_uds_send(channel_key, payload, settings, *link, io);
      } catch (...) {
        // A driver fault ends the send; the lock is freed below.
      }
      in_flight->abandoned();
      emit udsSendEnded(tx_id, channel_key);
      uds_send_lock.release();
    });
  } catch (const InputError& e) {
    uds_send_lock.release();
    j2534_status_label->setText(e.message());
  } catch (const std::exception& e) {
    // No thread could be started: the next send must find the lock free.
    uds_send_lock.release();
    _log_event(QStringLiteral("UDS ошибка: ") + QString::fromStdString(e.what()));
  }
}

void MainWindow::_cancel_uds_send() {
  uds_link->cancel();
  {
    // A try in progress ends within its bound; none starts after this.
    std::lock_guard<std::mutex> guard(j2534_lock);
  }
  uds_link = std::make_shared<UdsSendLink>();
}

void MainWindow::_join_uds_sender() {
  uds_link->cancel();
  if (uds_sender_thread.joinable()) {
    uds_sender_thread.join();
  }
}

}  // namespace tarkvel
