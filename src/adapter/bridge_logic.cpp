/*
 * Works out where a bridged frame goes, what a driver write achieved and which received frame is
 * the echo of a bridge write. The functions keep no state: the caller owns the deque that
 * remember_bridge_write fills and consume_bridge_echo draws from. Both prune that deque first,
 * which relies on entries being added in time order on one clock.
 */
#include "adapter/bridge_logic.h"

#include <algorithm>

#include "adapter/can_message.h"
#include "adapter/channel_settings.h"

namespace tarkvel {

int64_t monotonic_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t monotonic_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<uint16_t> bridge_targets(const QString& pin_mode, const QString& bridge_mode,
                                     std::size_t open_channel_count, std::optional<uint16_t> source_key) {
  if (pin_mode != QLatin1String(J2534_PIN_MODE_BOTH) || open_channel_count < 2 || !source_key) {
    return {};
  }
  const bool both = bridge_mode == QLatin1String(J2534_BRIDGE_BOTH);
  if (*source_key == J2534_PIN_CAN_06_14 && (both || bridge_mode == QLatin1String(J2534_BRIDGE_06_TO_03))) {
    return {J2534_PIN_CAN_03_11};
  }
  if (*source_key == J2534_PIN_CAN_03_11 && (both || bridge_mode == QLatin1String(J2534_BRIDGE_03_TO_06))) {
    return {J2534_PIN_CAN_06_14};
  }
  // Reached for a direction that is switched off or a source on neither bridged pin pair, so such
  // a frame is not forwarded.
  return {};
}

void prune_bridge_recent(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms) {
  // The oldest entry is at the front, so the loop can stop at the first one still inside the
  // window.
  while (!recent.empty() && now_ms - recent.front().time_ms > window_ms) {
    recent.pop_front();
  }
}

void remember_bridge_write(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                           uint32_t can_id, const QByteArray& payload, int64_t written_ms) {
  prune_bridge_recent(recent, now_ms, window_ms);
  // Makes room before the push, so the deque holds no more than BRIDGE_RECENT_MAX entries
  // afterwards.
  while (recent.size() >= BRIDGE_RECENT_MAX) {
    recent.pop_front();
  }
  recent.push_back(BridgeRecentTx{now_ms, can_id, payload, written_ms});
}

bool consume_bridge_echo(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                         uint32_t can_id, const QByteArray& payload, int64_t read_ms) {
  prune_bridge_recent(recent, now_ms, window_ms);
  // The search starts at the oldest entry and uses up one match. Two identical writes therefore
  // need two echoes, and a third identical frame finds nothing.
  const auto it = std::find_if(recent.begin(), recent.end(), [&](const BridgeRecentTx& entry) {
    return entry.can_id == can_id && entry.payload == payload && entry.written_ms <= read_ms;
  });
  if (it == recent.end()) {
    return false;
  }
  recent.erase(it);
  return true;
}

BridgeWriteOutcome bridge_write_outcome(uint32_t status, uint32_t count, std::size_t given) {
  BridgeWriteOutcome out;
  // A full buffer is no failure here, because the driver may have queued part of the batch and its
  // count still matters.
  if (status != J2534Error::STATUS_NOERROR && status != J2534Error::ERR_BUFFER_FULL) {
    out.failed = true;
    return out;
  }
  // Capped so that the subtraction below cannot wrap. With 5 given and a count of 3, 3 are taken
  // and 2 refused.
  out.taken = std::min<std::size_t>(count, given);
  out.refused = given - out.taken;
  return out;
}

PASSTHRU_MSG bridge_item_msg(const BridgeItem& item) {
  // A received frame always fits; the cut only keeps the packing from throwing.
  return pack_can_msg(item.protocol_id, item.flags, item.can_id,
                      item.payload.left(static_cast<int>(CAN_MSG_MAX_PAYLOAD)));
}

QString bridge_error_text(std::optional<uint32_t> source_key, std::optional<uint32_t> target_key,
                          const QString& text) {
  return QStringLiteral("Bridge ") + pin_label(source_key) + QStringLiteral(" -> ") + pin_label(target_key) +
         QStringLiteral(" ошибка: ") + text;
}

}  // namespace tarkvel
