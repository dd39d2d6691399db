/*
 * Packs, checks, writes and records outgoing frames. _check_and_write tests the identifier against
 * the channel's mode and then calls _write_can_message, which packs the message and writes it with
 * the driver lock. After a success the caller hands the returned flags and time to
 * _record_sent_frame, which updates the last-send fields, the trace and the traffic row in that
 * order. The last-send fields are replaced together, so they describe one and the same frame.
 */
#include <QCheckBox>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "adapter/can_message.h"
#include "adapter/input_error.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

PASSTHRU_MSG MainWindow::_build_tx_msg(uint32_t can_id, const QByteArray& data,
                                       std::optional<uint32_t> channel_key,
                                       std::optional<uint32_t> channel_id) const {
  // The key decides both the protocol and the flags, so the most specific source wins: the
  // caller's key, then the key of the open channel, then the current selection.
  uint32_t key = 0;
  if (channel_key) {
    key = *channel_key;
  } else if (const std::optional<uint16_t> open = _channel_key_for_id(channel_id)) {
    key = *open;
  } else {
    key = _selected_tx_channel_key();
  }
  return pack_can_msg(_protocol_id_for_pin(key), _effective_tx_flags(key, channel_id), can_id, data);
}

std::pair<uint32_t, uint32_t> MainWindow::_write_can_message(uint32_t channel_id, uint32_t can_id,
                                                             const QByteArray& data,
                                                             std::optional<int64_t> timeout_ms,
                                                             std::optional<uint32_t> channel_key,
                                                             uint32_t* packed_tx_flags, int64_t* written_ms) {
  // Packing comes before the driver check, so flags that cannot be read raise their own error even
  // when no driver is loaded.
  PASSTHRU_MSG msg = _build_tx_msg(can_id, data, channel_key, channel_id);
  const uint32_t timeout = driver_timeout_ms(timeout_ms ? *timeout_ms : _timeout_ms());
  if (!j2534_api) {
    throw std::runtime_error("no driver loaded");
  }
  const std::pair<uint32_t, uint32_t> result =
      write_one_msg(*j2534_api, j2534_lock, channel_id, msg, timeout);
  // Taken as soon as the write returns, whatever its status. Both outputs are filled for a failed
  // status too, so the caller must look at the status first; after an exception they keep their
  // old values.
  if (written_ms != nullptr) {
    *written_ms = rx_clock();
  }
  if (packed_tx_flags != nullptr) {
    *packed_tx_flags = static_cast<uint32_t>(msg.TxFlags);
  }
  return result;
}

void MainWindow::_update_last_tx(uint32_t can_id, const QByteArray& data, const QString& source,
                                 std::optional<uint16_t> channel_key, std::optional<uint32_t> tx_flags,
                                 std::optional<int64_t> written_ms) {
  last_tx_id = can_id;
  // QByteArray copies on write: a sender changing its own array later leaves this one as sent.
  last_tx_payload = data;
  const int64_t now = rx_clock();
  // The send time is held at or below the current clock: written at 1200 with now at 1205 gives
  // 1200, while 1210 would be cut to 1205. Without a write time, the time of the frame being
  // handled stands in.
  last_tx_echo_ms = std::min(written_ms ? *written_ms : _handled_frame_ms(), now);
  last_tx_time = _time_base_at(*last_tx_echo_ms);
  last_tx_channel_key = channel_key ? *channel_key : _selected_tx_channel_key();
  last_tx_source = source;
  // Cleared before the test below, so an ordinary frame sent after a request does not leave the
  // earlier request in place.
  last_request_pgn.reset();
  last_request_time.reset();
  last_request_channel_key.reset();
  raw_response_candidates.clear();

  std::optional<uint32_t> flags = tx_flags;
  if (!flags) {
    try {
      flags = _effective_tx_flags(*last_tx_channel_key);
    } catch (const InputError&) {
      // The send went out; without readable flags it counts as no request.
    }
  }
  // A request needs a 29-bit identifier, PGN 0xEA00 and three data bytes, low byte first. Data 00
  // EE 00 gives 0 + 256 * 238 + 0 = 60928, which is 0xEE00. The size test also keeps the reads
  // below within the array.
  if (flags && (*flags & J2534_CAN_29BIT_ID) != 0 && _j1939_pgn(can_id) == 0xEA00 && data.size() >= 3) {
    // The step through uint8_t keeps 0xEE at 238; a signed char would be sign-extended to a huge
    // value.
    const auto byte = [&data](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(data.at(i))); };
    last_request_pgn = byte(0) + 256 * byte(1) + 65536 * byte(2);
    last_request_time = last_tx_time;
    last_request_channel_key = last_tx_channel_key;
  }
  response_window_ms = _response_window_ms();
}

MainWindow::TxAttempt MainWindow::_check_and_write(uint32_t channel_id, uint32_t can_id,
                                                   const QByteArray& data, uint16_t channel_key) {
  TxAttempt attempt;
  try {
    // Only an InputError counts as a refused mode; an exception of another type leaves this
    // method.
    _validate_tx_can_id_mode(can_id, channel_key, channel_id);
  } catch (const InputError& e) {
    attempt.result = TxAttempt::Result::ModeRefused;
    attempt.text = e.message();
    return attempt;
  }
  uint32_t status = J2534Error::STATUS_NOERROR;
  try {
    std::tie(status, attempt.count) = _write_can_message(channel_id, can_id, data, _timeout_ms(), channel_key,
                                                         &attempt.tx_flags, &attempt.written_ms);
  } catch (const std::exception& e) {
    // Nothing is known to be sent, so nothing is recorded.
    attempt.result = TxAttempt::Result::WriteFailed;
    attempt.text = QString::fromStdString(e.what());
    return attempt;
  }
  // The count, flags and time stay filled in after a failed status, so callers must go by the
  // result before using them.
  if (status != J2534Error::STATUS_NOERROR) {
    attempt.result = TxAttempt::Result::WriteFailed;
    attempt.text = j2534_error_name(status);
  }
  return attempt;
}

void MainWindow::_record_sent_frame(uint32_t can_id, const QByteArray& data, uint16_t channel_key,
                                    const QString& source, std::optional<uint32_t> tx_flags,
                                    int64_t written_ms) {
  // The named scope object lives to the end of the method and so spans all three steps below; an
  // unnamed one would be destroyed at once.
  const FrameTimeScope frame_time(*this, written_ms);
  _update_last_tx(can_id, data, source, channel_key, tx_flags, written_ms);
  _write_trace_entry(QStringLiteral("TX"), can_id, data);
  _append_tx_traffic_row(can_id, data, channel_key);
}

void MainWindow::_append_tx_traffic_row(uint32_t can_id, const QByteArray& data, uint16_t channel_key) {
  // The check box governs the traffic row alone; the trace entry and the last-send fields are
  // written before this and do not depend on it.
  if (show_tx_checkbox == nullptr || !show_tx_checkbox->isChecked() || traffic_window == nullptr) {
    return;
  }
  traffic_window->append_traffic(
      _format_can_columns(QStringLiteral("TX"), can_id, data, std::nullopt, channel_key), std::nullopt,
      channel_key);
}

}  // namespace tarkvel
