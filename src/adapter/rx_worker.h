// The reception worker: one thread per open channel that reads the driver,
// many messages per call, and queues what it read, never waiting for the GUI
// thread.
#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "adapter/adapter_records.h"
#include "adapter/bounded_queue.h"
#include "adapter/bridge_logic.h"
#include "adapter/driver_time_mapper.h"
#include "adapter/j2534_abi.h"

namespace tarkvel {

class J2534Api;

// The stop flag of one generation of workers: set once by the stop and never
// cleared, so a worker that missed its join still ends at its next turn.
using RxStopFlag = std::atomic<bool>;
// Events the workers of one generation could not queue because it was full.
using RxDropCounter = std::atomic<uint64_t>;
// One driver read of at most `num_msgs` messages into the records at `msgs`:
// status and the count the driver left.
using RxReadFn = std::function<std::pair<uint32_t, uint32_t>(uint32_t channel_id, PASSTHRU_MSG* msgs,
                                                             uint32_t num_msgs, uint32_t timeout_ms)>;

// The most frames a CAN bus carries in a second at `bit_rate`: eight-byte
// frames with standard identifiers, 114 bits each with the gap after them.
uint32_t can_frame_limit_per_s(uint32_t bit_rate);
// Room for RX_QUEUE_SECONDS of every channel at its frame limit, at least
// `least`: the window may be held that long (a long trace opened, millions of
// rows cleared, a slow driver call) without a frame being lost.
inline constexpr uint32_t RX_QUEUE_SECONDS = 10;
std::size_t rx_queue_capacity(const std::vector<uint32_t>& bit_rates, std::size_t least);

class RxWorker {
 public:
  // Reads through `api`'s read_msg. Making the worker does not start it.
  // `lock_owner`, when given, keeps `lock` alive for as long as the worker
  // lives, which lets an abandoned worker outlive the lock's first owner.
  RxWorker(std::shared_ptr<J2534Api> api, uint32_t channel_id, uint16_t channel_key, std::mutex& lock,
           std::shared_ptr<BoundedQueue<RxEvent>> out_queue, std::shared_ptr<RxStopFlag> stop_event,
           std::shared_ptr<RxDropCounter> dropped, std::shared_ptr<std::mutex> lock_owner = nullptr);
  // Reads through `read`, which holds whatever it needs.
  RxWorker(RxReadFn read, uint32_t channel_id, uint16_t channel_key, std::mutex& lock,
           std::shared_ptr<BoundedQueue<RxEvent>> out_queue, std::shared_ptr<RxStopFlag> stop_event,
           std::shared_ptr<RxDropCounter> dropped, std::shared_ptr<std::mutex> lock_owner = nullptr);
  RxWorker(const RxWorker&) = delete;
  RxWorker& operator=(const RxWorker&) = delete;
  // Sets the stop flag and waits for the thread, however long its turn takes:
  // the lock, queue and driver it uses must outlive it.
  ~RxWorker();

  void start();
  bool is_alive() const;
  // Waits at most `timeout` for the thread to end; true once it has ended and
  // been joined (also when it never started).
  bool join(std::chrono::milliseconds timeout);
  // Lets go of a worker that may still be inside a driver call: its stop flag
  // is set and it frees itself once its thread ends, so nothing waits for it.
  // Its read function and its lock (through its lock owner) must stay valid.
  static void abandon(std::unique_ptr<RxWorker> worker);

  // The thread body; returns when the stop flag is seen (tested under the
  // lock, right before each read) or a read failed.
  void run();
  // Queues one event without waiting; a full queue drops it and counts it.
  bool _push(RxEvent item);
  // Identifier, payload and 29-bit flag of a received record. Fewer than four
  // data bytes give identifier 0 and every byte as payload; nothing beyond
  // the data area is read.
  static std::tuple<uint32_t, QByteArray, uint32_t> _decode_msg(const PASSTHRU_MSG& msg);

  const std::shared_ptr<J2534Api> api;  // null for a worker made with a read function
  const uint32_t channel_id;
  const uint16_t channel_key;
  std::mutex& lock;
  const std::shared_ptr<BoundedQueue<RxEvent>> out_queue;
  const std::shared_ptr<RxStopFlag> stop_event;
  const std::shared_ptr<RxDropCounter> dropped;
  const uint32_t read_timeout_ms = 0;
  // Messages asked for per read. A full 1 Mbit/s bus ends about 9 frames a
  // millisecond, so one read after each pause takes them with room for pauses
  // that a loaded machine stretches to 7 ms; a read that fills every record
  // is followed by the next at once.
  const uint32_t read_batch = 64;
  // After a read that emptied the driver (fewer messages than asked), failed
  // or brought a record that was refused.
  const std::chrono::microseconds idle_sleep{1000};
  // A read error equal to the last one queued is queued again only this much
  // later: a lasting error then cannot fill the queue that frames share.
  const std::chrono::milliseconds error_repeat_interval{500};
  // Workers that share `lock` and wait for it: set before start(), the same
  // counter for all of them, so each read of one gives the others their turn.
  // Turns are counted in messages, not reads: the other channel's frames wait
  // in its driver for as long as this worker reads, which grows with what it
  // reads.
  std::shared_ptr<std::atomic<int>> lock_waiters;
  const std::chrono::microseconds handover_wait{200};
  const uint32_t msgs_per_turn = 64;
  // Stamps each frame read (RxEvent::read_ms, in microseconds here) and the
  // start of each read; set before start() to replace it.
  std::function<int64_t()> clock_us = monotonic_now_us;

  // A time on the frames' clock (RxEvent::frame_ms) such that every frame of
  // this channel timed at or before it has been queued or counted as dropped:
  // the latest frame time queued, or, once a read found the driver empty (or
  // failed, so that a channel that cannot be read holds no line), 1 ms before
  // that read began (a frame not in the driver by then ended later), and,
  // while the driver's stamps are mapped, DriverTimeMapper::LATE_DELIVERY_US
  // before that too: a driver may hand a frame over that long after it ended.
  // It never decreases; the least int64_t before the first read. Take it
  // before taking the events it is to vouch for from the queue.
  int64_t read_through_ms() const { return read_through_ms_.load(std::memory_order_acquire); }
  // When the latest read whose events are all queued began, on the clock of
  // RxEvent::read_ms (whole ms); the least int64_t before the first. Once it
  // is past a moment, every frame read before that moment is queued.
  int64_t queued_reads_from_ms() const { return queued_reads_from_ms_.load(std::memory_order_acquire); }
  // Started and ended: no event of it comes any more.
  bool has_ended() const;

 private:
  RxReadFn read_;
  std::thread thread_;
  mutable std::mutex state_mutex_;
  std::condition_variable ended_cv_;
  bool started_ = false;
  bool ended_ = false;
  bool abandoned_ = false;
  const std::shared_ptr<std::mutex> lock_owner_;
  std::optional<std::pair<uint32_t, std::chrono::steady_clock::time_point>>
      last_error_;           // worker thread only
  DriverTimeMapper stamps_;  // worker thread only
  // The start of the last read that found the driver empty; worker thread only.
  std::optional<int64_t> empty_at_us_;
  uint32_t msgs_this_turn_ = 0;  // worker thread only
  std::atomic<int64_t> read_through_ms_{std::numeric_limits<int64_t>::min()};
  std::atomic<int64_t> queued_reads_from_ms_{std::numeric_limits<int64_t>::min()};

  // Moves read_through_ms() on to `ms` unless it is there already; the events
  // it vouches for are queued before.
  void read_through(int64_t ms);
  // After a read begun at `asked_us` found the driver empty.
  void found_empty(int64_t asked_us);
  // Moves read_through_ms() on to what is sure once a read began at
  // `asked_us` and got nothing more.
  void read_through_before(int64_t asked_us);

  void let_a_waiting_worker_read();
  // The idle pause, with the lock released; it also ends this worker's turn.
  void pause();
  // Queues the frame of a valid record read at `read_us`; returns its frame time.
  int64_t push_frame(const PASSTHRU_MSG& msg, int64_t read_us);
  void push_error(uint32_t status);
  // The last event of a worker that ends on a failed read.
  void push_final_error(uint32_t status);
};

}  // namespace tarkvel
