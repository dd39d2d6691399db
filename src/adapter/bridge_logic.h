// The bridge's rules without widgets or driver: which channel a frame goes to,
// the memory of its own writes that hides their echoes, what a write of a
// batch took, how much the driver still holds and the limit on repeated log
// lines. Every time is a millisecond
// reading of a monotonic clock that the caller passes in.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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

// What one write of `given` frames to a target came to. The driver's count
// is believed only with STATUS_NOERROR, and with ERR_BUFFER_FULL only where
// the driver lowered it (`count` below `given`): a count left as given says
// nothing. The first `taken` frames are queued for the bus; the others are
// not written. `refused`: the driver refused the write as a whole, as it does
// for one record it will not take, so the frames may be tried apart.
// `may_hold`: the driver may still hold frames it did not confirm (a time-out,
// a count it did not set), so nothing more goes to it in this tick and its
// transmit buffer is cleared when the direction ends. `failed`: a status to log.
struct BridgeWriteOutcome {
  std::size_t taken = 0;
  bool refused = false;
  bool may_hold = false;
  bool failed = false;
};
BridgeWriteOutcome bridge_write_outcome(uint32_t status, uint32_t count, std::size_t given);

// What a tick's writes of `count` frames to one target came to: `taken`, the
// indices of the frames the driver took, in order; `not_written`, all others.
struct BridgeBatchResult {
  std::vector<std::size_t> taken;
  std::size_t not_written = 0;
};
// Writes frames 0 to `count` - 1 with `write`, which writes frames [from, to)
// in one driver call. Normally that is one call. A write refused as a whole
// is tried again in halves, down to the single record that is refused, so
// that record costs only itself; at most `max_writes` calls are made, and what
// they did not reach is not written. A write whose frames the driver did not
// all take ends the tick's writing: what follows is not written.
BridgeBatchResult write_bridge_batch(
    std::size_t count, int max_writes,
    const std::function<BridgeWriteOutcome(std::size_t, std::size_t)>& write);

// Bits a CAN frame takes on the bus: its stuff bits counted, and three more
// than the intermission. Adapters differ in the gap they leave after a frame
// (the simulated one leaves six bits); an estimate that errs short would let
// the driver's queue grow without end while the bus is full.
int can_frame_bus_bits(uint32_t can_id, bool extended, const QByteArray& payload);

// What the driver still holds of the bridge's frames for one channel: the
// frames handed to it, less what the bus at `bit_rate` can have sent since.
// A frame of another node that was on the bus while ours waited (read on the
// channel, reported late or not) held ours back for its length; one that came
// while the driver's queue was empty did not. Frames are reported some time
// after they were on the bus: for the time since the latest one reported, and
// for the time ours still wait, the other nodes are taken to go on with their
// share of the bus in the SHARE_WINDOW_MS before it (MAX_OTHERS_SHARE at most).
// Times are milliseconds of the caller's monotonic clock. Without a bit rate
// nothing is ever held.
class BridgeDriverQueue {
 public:
  explicit BridgeDriverQueue(uint32_t bit_rate = 0) : bit_rate_(bit_rate) {}
  static constexpr int64_t SHARE_WINDOW_MS = 200;
  static constexpr double MAX_OTHERS_SHARE = 0.9;

  // The bus time of a frame on this channel, in nanoseconds.
  int64_t frame_ns(uint32_t can_id, bool extended, const QByteArray& payload) const;
  // How long what the driver holds at `now_ms` still waits there: its bus
  // time, stretched by the other nodes' share of the bus.
  int64_t waiting_ns(int64_t now_ms) const;
  // How many of the frames the driver confirmed taking it still holds at
  // `now_ms`, the one on the wire included.
  std::size_t waiting_frames(int64_t now_ms);
  // How many of the frames of `frames_ns` (bus times, in their order) the
  // driver may be handed at `now_ms`: frames are handed while less than
  // `limit_ms` waits there.
  std::size_t fitting(int64_t now_ms, int64_t limit_ms, const std::vector<int64_t>& frames_ns) const;
  // A frame of `frame_ns` handed to the driver at `now_ms`; `confirmed` when
  // the driver said it took it, not when it only may hold it.
  void handed(int64_t now_ms, int64_t frame_ns, bool confirmed = true);
  // A frame of another node on the bus, its end at `end_ms`.
  void other_traffic(int64_t end_ms, int64_t frame_ns);
  // The driver's transmit buffer was emptied.
  void clear();

 private:
  uint32_t bit_rate_ = 0;
  // Since when the driver has held frames without a pause, and when the bus
  // will have sent them (nanoseconds on the caller's clock).
  int64_t busy_from_ns_ = 0;
  int64_t free_at_ns_ = 0;
  // The frames it may still hold, oldest first: bus time and whether the
  // driver confirmed it; their total time and how many are confirmed.
  std::deque<std::pair<int64_t, bool>> held_;
  int64_t held_total_ns_ = 0;
  std::size_t held_confirmed_ = 0;
  // Other nodes' frames reported in the share window before the latest one
  // (end and bus time), and that latest end.
  std::deque<std::pair<int64_t, int64_t>> others_;
  int64_t others_through_ns_ = 0;
  void drop_oldest();
  // The bus time of ours still held, with the other nodes' frames not yet
  // reported taken at their share.
  int64_t held_ns(int64_t now_ns) const;
  // The other nodes' share of the bus lately, 0 when they are quiet.
  double others_share(int64_t now_ns) const;
};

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
