// The bridge's rules without widgets or driver: which channel a frame goes to,
// the memory of its own writes that hides their echoes, the back-off of a
// target and the limit on repeated log lines. Every time is a millisecond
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

// Drops entries older than `window_ms`; an entry exactly that old stays.
void prune_bridge_recent(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms);
void remember_bridge_write(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                           uint32_t can_id, const QByteArray& payload);
// True, and that entry used up, when a remembered write has this identifier
// and these data bytes.
bool consume_bridge_echo(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                         uint32_t can_id, const QByteArray& payload);

// Back-off ends per target; keys that are not in the map are never backed off.
bool bridge_backoff_active(const InsertionOrderedMap<uint16_t, int64_t>& until_ms,
                           std::optional<uint16_t> target_key, int64_t now_ms);
void set_bridge_backoff(InsertionOrderedMap<uint16_t, int64_t>& until_ms, std::optional<uint16_t> target_key,
                        int64_t now_ms, int64_t duration_ms);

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

// The whole milliseconds a bridge tick that has used `used_us` of its
// `budget_ms` may still give its next write; none once less than
// `min_write_ms` is left.
std::optional<int64_t> bridge_tick_time_left_ms(int64_t used_us, int64_t budget_ms, int64_t min_write_ms);

// The record a bridge item is written as: its identifier big-endian in the
// first four data bytes, then the payload; the item's own protocol and flags.
PASSTHRU_MSG bridge_item_msg(const BridgeItem& item);

// "Bridge <source> -> <target> ошибка: <text>".
QString bridge_error_text(std::optional<uint32_t> source_key, std::optional<uint32_t> target_key,
                          const QString& text);

}  // namespace tarkvel
