// The bridge's rules without widgets or driver: which channel a frame goes to,
// the memory of its own writes that hides their echoes, what a write of a
// batch took and the limit on repeated log lines. Every time is a millisecond
// reading of a monotonic clock that the caller passes in.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "adapter/adapter_records.h"
#include "adapter/j2534_abi.h"
#include "adapter/ordered_map.h"

namespace tarkvel {

// Whole milliseconds of the system's monotonic clock.
int64_t monotonic_now_ms();
// The same clock in microseconds.
int64_t monotonic_now_us();

// The channels a frame received on `source_key` is forwarded to now: none
// unless the pin mode is "pins_both" with two channels open.
std::vector<uint16_t> bridge_targets(const QString& pin_mode, const QString& bridge_mode,
                                     std::size_t open_channel_count, std::optional<uint16_t> source_key);

// The memory of one channel's bridge writes, pairing the echoes that the
// driver marks as the channel's own with the writes they come from. An entry
// stays at most `window_ms` after it was remembered (one exactly that old
// stays), and a channel keeps at most BRIDGE_RECENT_MAX of them, the oldest
// going first: a quarter of a second of a full 1 Mbit/s bus is about 2,200.
inline constexpr std::size_t BRIDGE_RECENT_MAX = 4096;
void prune_bridge_recent(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms);
void remember_bridge_write(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                           uint32_t can_id, const QByteArray& payload, int64_t written_ms);
// True, and that entry used up, when a remembered write has this identifier
// and these data bytes and returned no later than the frame was read
// (`read_ms`, on the clock of `written_ms`).
bool consume_bridge_echo(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                         uint32_t can_id, const QByteArray& payload, int64_t read_ms);

// What one write of `given` frames to a target came to, from the driver's
// status and count: the first `taken` frames are queued for the bus;
// `refused` were not taken for want of room (ERR_BUFFER_FULL, or fewer taken
// than given) and are dropped; `failed` says the status is a failure to log,
// after which nothing counts as taken.
struct BridgeWriteOutcome {
  std::size_t taken = 0;
  std::size_t refused = 0;
  bool failed = false;
};
BridgeWriteOutcome bridge_write_outcome(uint32_t status, uint32_t count, std::size_t given);

// True when a line under `key` may be written now, and then records the time:
// a key never logged before always may; afterwards only `interval_ms` later.
template <typename Key>
bool log_rate_allows(std::map<Key, int64_t>& last_logged_ms, const Key& key, int64_t now_ms,
                     int64_t interval_ms) {
  const auto it = last_logged_ms.find(key);
  if (it != last_logged_ms.end() && now_ms - it->second < interval_ms) {
    return false;
  }
  last_logged_ms[key] = now_ms;
  return true;
}

// The record a bridge item is written as: its identifier big-endian in the
// first four data bytes, then the payload; the item's own protocol and flags.
PASSTHRU_MSG bridge_item_msg(const BridgeItem& item);

// "Bridge <source> -> <target> ошибка: <text>".
QString bridge_error_text(std::optional<uint32_t> source_key, std::optional<uint32_t> target_key,
                          const QString& text);

}  // namespace tarkvel
