// Which received frames answer the last transmission, for the requests table
// and for the response wait's traffic rows. No widgets.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>

#include "mainwindow/construction/feature_state.h"

namespace tarkvel {

// The parts of the last transmission the matching reads.
struct LastTxRecord {
  std::optional<uint32_t> id;
  std::optional<int64_t> time;
  std::optional<uint16_t> channel_key;
  std::optional<QString> source;  // "raw" or "uds"
  std::optional<uint32_t> request_pgn;
  std::optional<int64_t> request_time;
  std::optional<uint16_t> request_channel_key;
  // When the send was written, on the reception clock the read times of
  // received frames are on.
  std::optional<int64_t> written_ms;
  int64_t window_ms = 2000;
};

using ResponseCandidates = std::set<std::tuple<uint16_t, uint32_t, QByteArray>>;

// Inside the window when at most `window_ms` have passed since `recorded`;
// a time recorded before a reconnect (later than now) is outside every window.
bool within_response_window(int64_t now_ms, int64_t recorded_ms, int64_t window_ms);

// The last transmission as a frame read at `read_ms` (reception clock), which
// stands at `frame_ms` on the time base and is handled at `now_ms`, sees it:
// the send's times become its write, placed on the frame's time line, so a
// frame read before the write falls before the send and answers nothing,
// however late it is handled, and one read after it keeps its whole window
// even when the send was recorded later (the UDS sender's bookkeeping comes
// after its writes). A time recorded before a reconnect stays later than now.
LastTxRecord last_tx_seen_at_read(LastTxRecord tx, int64_t read_ms, int64_t frame_ms, int64_t now_ms);

// A UDS response identifier on the send's channel within the window, after a
// send of source "raw" (the first) or "uds" (the second).
bool is_raw_uds_response(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms,
                         uint16_t channel_key, uint32_t can_id);
bool is_uds_response(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms, uint16_t channel_key,
                     uint32_t can_id);
// A frame that may be a first sighting after a raw send that was neither a
// J1939 request nor addressed to a UDS request identifier.
bool is_raw_response_candidate(const LastTxRecord& tx, const UdsConfig& config, int64_t now_ms,
                               uint16_t channel_key, uint32_t can_id);

enum class ResponseMatch { None, J1939Request, RawUds, SameId, FirstSighting };

// Whether a received frame gets a requests-table row, and by which rule; a
// first sighting is recorded in `candidates`. Nothing while cyclic sending
// runs unpaused.
ResponseMatch match_response(const LastTxRecord& tx, ResponseCandidates& candidates, const UdsConfig& config,
                             int64_t now_ms, bool cycle_running, uint16_t channel_key, uint32_t can_id,
                             const QByteArray& payload);

}  // namespace tarkvel
