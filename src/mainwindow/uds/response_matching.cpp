/*
 * Decides whether a received frame answers the last send, judging by time window, channel and
 * identifier. match_response tries its rules in a fixed order and the first that fits names the
 * result. last_tx_seen_at_read prepares the record beforehand, so that the window is measured from
 * the write. The only state changed is the caller's set of candidates.
 */
#include "mainwindow/uds/response_matching.h"

#include "decode/j1939.h"
#include "mainwindow/uds/uds_addressing.h"

namespace tarkvel {

namespace {

bool on_channel(const std::optional<uint16_t>& recorded, uint16_t channel_key) {
  // A send recorded without a channel matches every channel.
  return !recorded || *recorded == channel_key;
}

// The conditions the three tests share, for a send of `source`.
bool answers_send_of(const LastTxRecord& tx, const QString& source, int64_t now_ms, uint16_t channel_key) {
  return tx.source && *tx.source == source && tx.id && tx.time && on_channel(tx.channel_key, channel_key) &&
         within_response_window(now_ms, *tx.time, tx.window_ms);
}

}  // namespace

LastTxRecord last_tx_seen_at_read(LastTxRecord tx, int64_t read_ms, int64_t frame_ms, int64_t now_ms) {
  if (!tx.written_ms) {
    return tx;
  }
  for (std::optional<int64_t>* time : {&tx.time, &tx.request_time}) {
    // With a write at 500, a frame read at 530 and standing at 10030 puts the send at 10000. A
    // frame read at 490 and standing at 9990 gives 10000 too, which is later than the frame
    // itself.
    if (*time && **time <= now_ms) {
      *time = frame_ms - (read_ms - *tx.written_ms);
    }
  }
  return tx;
}

bool within_response_window(int64_t now_ms, int64_t recorded_ms, int64_t window_ms) {
  // The first test is needed because a later recorded time gives a negative difference, which
  // would pass the second.
  return recorded_ms <= now_ms && now_ms - recorded_ms <= window_ms;
}

bool is_raw_uds_response(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms,
                         uint16_t channel_key, uint32_t can_id) {
  return answers_send_of(tx, QStringLiteral("raw"), now_ms, channel_key) && uds_is_rx_id(config, can_id);
}

bool is_uds_response(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms, uint16_t channel_key,
                     uint32_t can_id) {
  return answers_send_of(tx, QStringLiteral("uds"), now_ms, channel_key) && uds_is_rx_id(config, can_id);
}

bool is_raw_response_candidate(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms,
                               uint16_t channel_key, uint32_t can_id) {
  if (!tx.source || *tx.source != QLatin1String("raw") || !tx.id || !tx.time || tx.request_pgn ||
      !on_channel(tx.channel_key, channel_key) || !within_response_window(now_ms, *tx.time, tx.window_ms)) {
    return false;
  }
  return can_id != *tx.id && !uds_is_tx_id(config, *tx.id) && !uds_is_rx_id(config, can_id);
}

ResponseMatch match_response(const LastTxRecord& tx, ResponseCandidates& candidates, const UdsConfig& config,
                             int64_t now_ms, bool cycle_running, uint16_t channel_key, uint32_t can_id,
                             const QByteArray& payload) {
  if (cycle_running) {
    return ResponseMatch::None;
  }
  // This rule uses the request's own time and channel and needs neither source nor identifier, so
  // it must come before the checks below that demand them.
  if (tx.request_pgn && tx.request_time && within_response_window(now_ms, *tx.request_time, tx.window_ms) &&
      on_channel(tx.request_channel_key, channel_key) && _j1939_pgn(can_id) == *tx.request_pgn) {
    return ResponseMatch::J1939Request;
  }
  if (!tx.source || *tx.source == QLatin1String("uds") || !tx.id || !tx.time ||
      !within_response_window(now_ms, *tx.time, tx.window_ms) || !on_channel(tx.channel_key, channel_key)) {
    return ResponseMatch::None;
  }
  // Tested before the same-identifier rule, so a UDS response identifier equal to the sent one
  // counts as RawUds.
  if (is_raw_uds_response(tx, config, now_ms, channel_key, can_id)) {
    return ResponseMatch::RawUds;
  }
  if (can_id == *tx.id) {
    return ResponseMatch::SameId;
  }
  if (!is_raw_response_candidate(tx, config, now_ms, channel_key, can_id)) {
    return ResponseMatch::None;
  }
  // Insertion succeeds once per channel, identifier and payload. A repeat gives None, while the
  // same identifier with changed bytes is a new sighting.
  return candidates.emplace(channel_key, can_id, payload).second ? ResponseMatch::FirstSighting
                                                                 : ResponseMatch::None;
}

}  // namespace tarkvel
