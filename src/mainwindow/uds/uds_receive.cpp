// ISO-TP frames of both directions: the UDS table, reassembly, this
// program's flow control for received messages and the hand-over of
// received flow control to a waiting send.
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

QString id_text(uint32_t can_id) {
  return QStringLiteral("0x") + QString::number(can_id, 16).toUpper();
}

}  // namespace

void MainWindow::_process_uds_frame(const QString& direction, uint16_t channel_key, uint32_t can_id,
                                    const QByteArray& payload) {
  const bool received = direction == QLatin1String("RX");
  if (received ? !_uds_is_rx_id(can_id) : !_uds_is_tx_id(can_id)) {
    return;
  }
  const std::optional<IsoTpFrame> frame = parse_isotp_frame(payload);
  if (!frame) {
    return;
  }
  // A waiting send gets its flow control whatever else is sent meanwhile.
  if (frame->type == IsoTpFrame::Type::FlowControl) {
    _append_uds_frame(direction, channel_key, can_id, QStringLiteral("FC"),
                      isotp_flow_status_text(frame->status), frame->data,
                      isotp_flow_control_info(frame->bs, frame->stmin));
    if (received) {
      _handle_fc_received(channel_key, can_id, frame->status, frame->bs, frame->stmin);
    }
    return;
  }
  // Answers to a raw frame sent to a UDS request identifier belong to the
  // requests table alone; raw frames to other identifiers (cyclic sending, a
  // scan) do not take the UDS answers from the reassembly.
  if (received && last_tx_id && _uds_is_tx_id(*last_tx_id) && _is_raw_uds_response(channel_key, can_id)) {
    return;
  }
  const IsoTpReassembly::Key key{direction, channel_key, can_id};
  switch (frame->type) {
    case IsoTpFrame::Type::Single:
      _append_uds_frame(direction, channel_key, can_id, QStringLiteral("SF"), QString::number(frame->length),
                        frame->data, QString());
      _append_uds_message(direction, channel_key, can_id, frame->data);
      return;
    case IsoTpFrame::Type::First: {
      _append_uds_frame(direction, channel_key, can_id, QStringLiteral("FF"), QString::number(frame->length),
                        frame->data, QString());
      const auto outcome = uds_sessions.first_frame(key, frame->length, frame->data, _rx_frame_ms(),
                                                    received ? uds_config.bs : 0);
      if (!received) {
        return;
      }
      if (outcome == IsoTpReassembly::FirstFrameOutcome::Opened) {
        _send_isotp_flow_control(can_id, channel_key);
      } else if (outcome == IsoTpReassembly::FirstFrameOutcome::Overflow) {
        // More than 4095 bytes: this program cannot take them.
        _send_isotp_flow_control(can_id, channel_key, 2);
      } else {
        _log_event(QStringLiteral("UDS: первый кадр от ") + id_text(can_id) + QStringLiteral(" объявляет ") +
                   QString::number(frame->length) + QStringLiteral(" байт, сборка не начата."));
      }
      return;
    }
    case IsoTpFrame::Type::Consecutive: {
      _append_uds_frame(direction, channel_key, can_id, QStringLiteral("CF"), QString::number(frame->seq),
                        frame->data, QString());
      const auto outcome = uds_sessions.consecutive_frame(key, frame->seq, frame->data, _rx_frame_ms());
      if (outcome.kind == IsoTpReassembly::ConsecutiveOutcome::Kind::Complete) {
        _append_uds_message(direction, channel_key, can_id, outcome.message);
      } else if (outcome.kind == IsoTpReassembly::ConsecutiveOutcome::Kind::TimedOut) {
        // Read too late for its session: the same end as an expiry's.
        _log_uds_session_timeout(can_id);
      } else if (outcome.flow_control_due && received) {
        // With a block size the sender stops after each block until told to go on.
        _send_isotp_flow_control(can_id, channel_key);
      }
      return;
    }
    case IsoTpFrame::Type::FlowControl:
      return;
  }
}

void MainWindow::_append_uds_frame(const QString& direction, uint16_t channel_key, uint32_t can_id,
                                   const QString& pci, const QString& length, const QByteArray& payload,
                                   const QString& info) {
  if (traffic_window == nullptr || traffic_window->is_uds_show_reassembled() || !traffic_enabled) {
    return;
  }
  traffic_window->append_uds(
      _format_uds_columns(direction, can_id, pci, length, payload, info, std::nullopt, channel_key));
}

void MainWindow::_append_uds_message(const QString& direction, uint16_t channel_key, uint32_t can_id,
                                     const QByteArray& payload) {
  if (traffic_window == nullptr || !traffic_window->is_uds_show_reassembled() || !traffic_enabled) {
    return;
  }
  traffic_window->append_uds(_format_uds_columns(direction, can_id, QStringLiteral("UDS"),
                                                 QString::number(payload.size()), payload,
                                                 _decode_uds_message(payload), std::nullopt, channel_key));
}

void MainWindow::_handle_fc_received(uint16_t channel_key, uint32_t can_id, int status, int bs, int stmin) {
  uds_link->offer_flow_control(channel_key, can_id, UdsFcInfo{status, bs, stmin});
}

void MainWindow::_expire_uds_sessions(int64_t now_ms) {
  for (const IsoTpReassembly::Key& key : uds_sessions.expire(now_ms)) {
    _log_uds_session_timeout(std::get<2>(key));
  }
}

void MainWindow::_log_uds_session_timeout(uint32_t can_id) {
  _log_event(QStringLiteral("UDS: сборка сообщения от ") + id_text(can_id) +
             QStringLiteral(" прервана: нет CF ") + QString::number(ISOTP_SESSION_TIMEOUT_MS) +
             QStringLiteral(" мс."));
}

}  // namespace tarkvel
