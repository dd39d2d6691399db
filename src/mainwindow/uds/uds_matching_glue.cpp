// Response matching against the window's last transmission.
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

// Gathers the window's members into one record, so that the four matchers below judge a frame
// against the last transmission in the same way. They get what last_tx_seen_at_read returns for
// the received frame's times, not the bare members.
LastTxRecord MainWindow::_last_tx_record() const {
  LastTxRecord tx;
  tx.id = last_tx_id;
  tx.time = last_tx_time;
  tx.channel_key = last_tx_channel_key;
  tx.source = last_tx_source;
  tx.request_pgn = last_request_pgn;
  tx.request_time = last_request_time;
  tx.request_channel_key = last_request_channel_key;
  tx.written_ms = last_tx_echo_ms;
  tx.window_ms = response_window_ms;
  return last_tx_seen_at_read(tx, _rx_frame_ms(), _rx_frame_time_base_ms(), _current_ms());
}

// _process_uds_frame asks this before reassembly, and only when the last transmission went to a
// UDS request identifier.
bool MainWindow::_is_raw_uds_response(uint16_t channel_key, uint32_t can_id) const {
  return is_raw_uds_response(_last_tx_record(), uds_config, _rx_frame_time_base_ms(), channel_key, can_id);
}

bool MainWindow::_is_uds_response(uint16_t channel_key, uint32_t can_id) const {
  return is_uds_response(_last_tx_record(), uds_config, _rx_frame_time_base_ms(), channel_key, can_id);
}

bool MainWindow::_is_raw_response_candidate(uint16_t channel_key, uint32_t can_id) const {
  return is_raw_response_candidate(_last_tx_record(), uds_config, _rx_frame_time_base_ms(), channel_key,
                                   can_id);
}

void MainWindow::_maybe_log_request_response(uint16_t channel_key, uint32_t can_id,
                                             const QByteArray& payload) {
  // A paused cycle counts as not running for the match.
  const bool cycle_running = cycle_active && !cycle_paused;
  if (match_response(_last_tx_record(), raw_response_candidates, uds_config, _rx_frame_time_base_ms(),
                     cycle_running, channel_key, can_id, payload) == ResponseMatch::None) {
    return;
  }
  // The match above runs even without a traffic window; only the row depends on it. Each result
  // other than None gives the same kind of RX row.
  if (traffic_window != nullptr) {
    traffic_window->append_request(
        _format_can_columns(QStringLiteral("RX"), can_id, payload, std::nullopt, channel_key));
  }
}

}  // namespace tarkvel
