// This program's own flow-control frames and the bookkeeping of every UDS
// frame written, on the GUI thread.
#include "adapter/channel_settings.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Tester present and flow control keep a session and a transfer going; they
// are not requests whose answers anything waits for.
bool is_keep_alive_frame(const QByteArray& data) {
  const std::optional<IsoTpFrame> frame = parse_isotp_frame(data);
  // Data that does not parse as ISO-TP is handled like a request, so it is recorded and starts a
  // response wait.
  if (!frame) {
    return false;
  }
  // The first data byte of a single frame is the service: 02 3E 00 counts as keep-alive, 02 10 03
  // does not.
  return frame->type == IsoTpFrame::Type::FlowControl ||
         (frame->type == IsoTpFrame::Type::Single && !frame->data.isEmpty() &&
          static_cast<uint8_t>(frame->data[0]) == 0x3E);
}

}  // namespace

// Answers a first frame or a finished block from resp_id; _process_uds_frame passes status 2 when
// the message is too long to take. Each early return before the write leaves the frame unsent, and
// of these only a refused identifier is logged.
void MainWindow::_send_isotp_flow_control(uint32_t resp_id, uint16_t channel_key, int status) {
  const uint32_t* channel_id = j2534_channels.get(channel_key);
  if (channel_id == nullptr || !j2534_api) {
    return;
  }
  const std::optional<uint32_t> target = _uds_fc_tx_id(resp_id);
  if (!target) {
    return;
  }
  const std::optional<uint32_t> channel_flags = _connected_flags_for_pin(channel_key);
  if (const std::optional<QString> refused =
          tx_can_id_mode_error(*target, channel_flags.value_or(0), channel_flags)) {
    _log_event(QStringLiteral("UDS FC ошибка: ") + *refused);
    return;
  }
  const auto [pad_enabled, pad_byte] = _uds_padding();
  const QByteArray frame = isotp_flow_control_frame(status, uds_config.bs, uds_config.stmin, pad_enabled,
                                                    static_cast<uint8_t>(pad_byte));
  int64_t written_ms = 0;
  const auto [result, count] =
      _write_can_message(*channel_id, *target, frame, std::nullopt, channel_key, nullptr, &written_ms);
  (void)count;
  if (result != J2534Error::STATUS_NOERROR) {
    _log_event(QStringLiteral("UDS FC ошибка: ") + j2534_error_name(result));
    return;
  }
  // Reached only after a successful write. It leads back into _process_uds_frame as TX, where a
  // flow-control frame is just listed, so no further flow control follows from it.
  _handle_uds_tx_frame(*target, frame, channel_key, written_ms);
}

void MainWindow::_handle_uds_tx_frame(uint32_t can_id, const QByteArray& data, uint16_t channel_key,
                                      std::optional<int64_t> written_ms) {
  const FrameTimeScope frame_time(*this, written_ms ? *written_ms : _handled_frame_ms());
  const bool keep_alive = is_keep_alive_frame(data);
  // A keep-alive leaves the last transmission as it is; otherwise a late answer to the real
  // request would be matched against the wrong frame.
  if (!keep_alive) {
    _update_last_tx(can_id, data, QStringLiteral("uds"), channel_key, std::nullopt, written_ms);
  }
  _write_trace_entry(QStringLiteral("TX"), can_id, data);
  _append_tx_traffic_row(can_id, data, channel_key);
  // A sent multi-frame request is reassembled too, under a key of its own because the direction is
  // part of it.
  _process_uds_frame(QStringLiteral("TX"), channel_key, can_id, data);
  if (!keep_alive) {
    _start_response_wait();
  }
}

}  // namespace tarkvel
