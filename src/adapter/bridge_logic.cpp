#include "adapter/bridge_logic.h"

#include <algorithm>
#include <array>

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
  return {};
}

void prune_bridge_recent(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms) {
  while (!recent.empty() && now_ms - recent.front().time_ms > window_ms) {
    recent.pop_front();
  }
}

void remember_bridge_write(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                           uint32_t can_id, const QByteArray& payload, int64_t written_ms) {
  prune_bridge_recent(recent, now_ms, window_ms);
  while (recent.size() >= BRIDGE_RECENT_MAX) {
    recent.pop_front();
  }
  recent.push_back(BridgeRecentTx{now_ms, can_id, payload, written_ms});
}

bool consume_bridge_echo(std::deque<BridgeRecentTx>& recent, int64_t now_ms, int64_t window_ms,
                         uint32_t can_id, const QByteArray& payload, int64_t read_ms) {
  prune_bridge_recent(recent, now_ms, window_ms);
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
  switch (status) {
    case J2534Error::STATUS_NOERROR:
      out.taken = std::min<std::size_t>(count, given);
      break;
    case J2534Error::ERR_BUFFER_FULL:
      if (count < given) {
        out.taken = count;
      } else {
        out.may_hold = true;
      }
      break;
    case J2534Error::ERR_TIMEOUT:
      out.may_hold = true;
      out.failed = true;
      break;
    case J2534Error::ERR_INVALID_CHANNEL_ID:
    case J2534Error::ERR_INVALID_DEVICE_ID:
    case J2534Error::ERR_DEVICE_NOT_CONNECTED:
      // The channel itself, not a record: trying the frames apart only repeats it.
      out.failed = true;
      break;
    default:
      out.failed = true;
      out.refused = true;
      break;
  }
  return out;
}

BridgeBatchResult write_bridge_batch(
    std::size_t count, int max_writes,
    const std::function<BridgeWriteOutcome(std::size_t, std::size_t)>& write) {
  BridgeBatchResult result;
  // The spans still to write, the next one last.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (count > 0) {
    spans.emplace_back(0, count);
  }
  int writes = 0;
  bool ended = false;
  while (!spans.empty()) {
    const auto [from, to] = spans.back();
    spans.pop_back();
    if (ended || writes >= max_writes) {
      result.not_written += to - from;
      continue;
    }
    ++writes;
    const BridgeWriteOutcome out = write(from, to);
    const std::size_t taken = std::min(out.taken, to - from);
    for (std::size_t i = from; i < from + taken; ++i) {
      result.taken.push_back(i);
    }
    if (out.refused && to - from > 1) {
      const std::size_t mid = from + (to - from) / 2;
      spans.emplace_back(mid, to);
      spans.emplace_back(from, mid);
      continue;
    }
    result.not_written += to - from - taken;
    if (!out.refused && taken < to - from) {
      ended = true;
    }
  }
  return result;
}

int can_frame_bus_bits(uint32_t can_id, bool extended, const QByteArray& payload) {
  // Start of frame to the end of the CRC: the bits that stuffing covers.
  std::array<uint8_t, 128> bits{};
  int n = 0;
  const auto put = [&](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      bits[static_cast<std::size_t>(n++)] = static_cast<uint8_t>((value >> i) & 1u);
    }
  };
  const int dlc = std::min(static_cast<int>(payload.size()), 8);
  put(0, 1);
  if (extended) {
    put((can_id >> 18) & 0x7FFu, 11);
    put(0b11, 2);  // SRR, IDE
    put(can_id & 0x3FFFFu, 18);
    put(0, 3);  // RTR, r1, r0
  } else {
    put(can_id & 0x7FFu, 11);
    put(0, 3);  // RTR, IDE, r0
  }
  put(static_cast<uint32_t>(dlc), 4);
  for (int i = 0; i < dlc; ++i) {
    put(static_cast<uint8_t>(payload.at(i)), 8);
  }
  uint32_t crc = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t next = bits[static_cast<std::size_t>(i)] ^ ((crc >> 14) & 1u);
    crc = (crc << 1) & 0x7FFFu;
    if (next != 0) {
      crc ^= 0x4599u;
    }
  }
  put(crc, 15);
  int stuff = 0;
  int run = 0;
  int last = -1;
  for (int i = 0; i < n; ++i) {
    const int bit = bits[static_cast<std::size_t>(i)];
    run = bit == last ? run + 1 : 1;
    last = bit;
    if (run == 5) {
      // The stuff bit is the opposite and starts the next run.
      ++stuff;
      last = 1 - bit;
      run = 1;
    }
  }
  // CRC delimiter, acknowledgement slot and delimiter, end of frame, intermission, margin.
  return n + stuff + 1 + 2 + 7 + 3 + 3;
}

namespace {

constexpr int64_t kNsPerMs = 1000000;

}  // namespace

int64_t BridgeDriverQueue::frame_ns(uint32_t can_id, bool extended, const QByteArray& payload) const {
  if (bit_rate_ == 0) {
    return 0;
  }
  return static_cast<int64_t>(can_frame_bus_bits(can_id, extended, payload)) * 1000000000 / bit_rate_;
}

int64_t BridgeDriverQueue::held_ns(int64_t now_ns) const {
  const double share = others_share(now_ns);
  // The part of the time since the latest report in which ours waited.
  const int64_t from = std::max(others_through_ns_, busy_from_ns_);
  const int64_t to = std::min(now_ns, free_at_ns_);
  const int64_t unreported = to > from ? static_cast<int64_t>(share * static_cast<double>(to - from)) : 0;
  return std::max<int64_t>(0, free_at_ns_ + unreported - now_ns);
}

double BridgeDriverQueue::others_share(int64_t now_ns) const {
  const int64_t window_from = now_ns - SHARE_WINDOW_MS * kNsPerMs;
  // Nothing reported lately: the other nodes are quiet.
  if (others_.empty() || others_through_ns_ <= window_from) {
    return 0;
  }
  int64_t busy = 0;
  for (const auto& [end_ns, frame_ns] : others_) {
    busy += end_ns > window_from ? frame_ns : 0;
  }
  return std::min(MAX_OTHERS_SHARE,
                  static_cast<double>(busy) / static_cast<double>(others_through_ns_ - window_from));
}

int64_t BridgeDriverQueue::waiting_ns(int64_t now_ms) const {
  const int64_t now_ns = now_ms * kNsPerMs;
  return static_cast<int64_t>(static_cast<double>(held_ns(now_ns)) / (1.0 - others_share(now_ns)));
}

std::size_t BridgeDriverQueue::waiting_frames(int64_t now_ms) {
  const int64_t waiting = held_ns(now_ms * kNsPerMs);
  // The newest frames are the ones still held: the older ones went first.
  while (!held_.empty() &&
         (waiting == 0 || (held_.size() > 1 && held_total_ns_ - held_.front().first >= waiting))) {
    drop_oldest();
  }
  return held_confirmed_;
}

void BridgeDriverQueue::drop_oldest() {
  held_total_ns_ -= held_.front().first;
  held_confirmed_ -= held_.front().second ? 1 : 0;
  held_.pop_front();
}

std::size_t BridgeDriverQueue::fitting(int64_t now_ms, int64_t limit_ms,
                                       const std::vector<int64_t>& frames_ns) const {
  if (bit_rate_ == 0) {
    return frames_ns.size();
  }
  const int64_t now_ns = now_ms * kNsPerMs;
  // Each frame more waits its length and the other nodes' frames between.
  const double stretch = 1.0 / (1.0 - others_share(now_ns));
  double waiting = static_cast<double>(waiting_ns(now_ms));
  std::size_t n = 0;
  while (n < frames_ns.size() && waiting < static_cast<double>(limit_ms * kNsPerMs)) {
    waiting += stretch * static_cast<double>(frames_ns[n++]);
  }
  return n;
}

void BridgeDriverQueue::handed(int64_t now_ms, int64_t frame_ns, bool confirmed) {
  const int64_t now_ns = now_ms * kNsPerMs;
  if (free_at_ns_ <= now_ns) {
    busy_from_ns_ = now_ns;
    free_at_ns_ = now_ns;
  }
  free_at_ns_ += frame_ns;
  held_.emplace_back(frame_ns, confirmed);
  held_total_ns_ += frame_ns;
  held_confirmed_ += confirmed ? 1 : 0;
  waiting_frames(now_ms);  // keeps the list as short as what may still be held
}

void BridgeDriverQueue::other_traffic(int64_t end_ms, int64_t frame_ns) {
  const int64_t end_ns = end_ms * kNsPerMs;
  if (!held_.empty() && end_ns > busy_from_ns_ && end_ns - frame_ns < free_at_ns_) {
    free_at_ns_ += frame_ns;
  }
  others_.emplace_back(end_ns, frame_ns);
  others_through_ns_ = std::max(others_through_ns_, end_ns);
  while (others_.front().first <= others_through_ns_ - SHARE_WINDOW_MS * kNsPerMs) {
    others_.pop_front();
  }
}

void BridgeDriverQueue::clear() {
  busy_from_ns_ = 0;
  free_at_ns_ = 0;
  held_.clear();
  held_total_ns_ = 0;
  held_confirmed_ = 0;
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
