#include "adapter/rx_worker.h"

#include <algorithm>

#include "adapter/j2534_api.h"

namespace tarkvel {

namespace {

// A read that found nothing and says so; any other status with no message
// is a read error.
bool is_empty_read_status(uint32_t status) {
  return status == J2534Error::STATUS_NOERROR || status == J2534Error::ERR_BUFFER_EMPTY ||
         status == J2534Error::ERR_TIMEOUT;
}

int64_t floor_div(int64_t a, int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

RxReadFn api_reader(const std::shared_ptr<J2534Api>& api) {
  return [api](uint32_t channel_id, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t timeout_ms) {
    return api->read_msg(channel_id, msgs, num_msgs, timeout_ms);
  };
}

}  // namespace

uint32_t can_frame_limit_per_s(uint32_t bit_rate) {
  constexpr uint32_t kBitsPerFrame = 114;
  return static_cast<uint32_t>((uint64_t{bit_rate} + kBitsPerFrame - 1) / kBitsPerFrame);
}

std::size_t rx_queue_capacity(const std::vector<uint32_t>& bit_rates, std::size_t least) {
  std::size_t frames = 0;
  for (const uint32_t rate : bit_rates) {
    frames += std::size_t{can_frame_limit_per_s(rate)} * RX_QUEUE_SECONDS;
  }
  return std::max(frames, least);
}

RxWorker::RxWorker(std::shared_ptr<J2534Api> api_, uint32_t channel_id_, uint16_t channel_key_,
                   std::mutex& lock_, std::shared_ptr<BoundedQueue<RxEvent>> out_queue_,
                   std::shared_ptr<RxStopFlag> stop_event_, std::shared_ptr<RxDropCounter> dropped_,
                   std::shared_ptr<std::mutex> lock_owner)
    : api(std::move(api_)),
      channel_id(channel_id_),
      channel_key(channel_key_),
      lock(lock_),
      out_queue(std::move(out_queue_)),
      stop_event(stop_event_ ? std::move(stop_event_) : std::make_shared<RxStopFlag>(false)),
      dropped(dropped_ ? std::move(dropped_) : std::make_shared<RxDropCounter>(0)),
      read_(api_reader(api)),
      lock_owner_(std::move(lock_owner)) {}

RxWorker::RxWorker(RxReadFn read, uint32_t channel_id_, uint16_t channel_key_, std::mutex& lock_,
                   std::shared_ptr<BoundedQueue<RxEvent>> out_queue_, std::shared_ptr<RxStopFlag> stop_event_,
                   std::shared_ptr<RxDropCounter> dropped_, std::shared_ptr<std::mutex> lock_owner)
    : channel_id(channel_id_),
      channel_key(channel_key_),
      lock(lock_),
      out_queue(std::move(out_queue_)),
      stop_event(stop_event_ ? std::move(stop_event_) : std::make_shared<RxStopFlag>(false)),
      dropped(dropped_ ? std::move(dropped_) : std::make_shared<RxDropCounter>(0)),
      read_(std::move(read)),
      lock_owner_(std::move(lock_owner)) {}

RxWorker::~RxWorker() {
  stop_event->store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
}

void RxWorker::start() {
  std::lock_guard<std::mutex> guard(state_mutex_);
  if (started_) {
    return;
  }
  started_ = true;
  thread_ = std::thread([this] {
    try {
      run();
    } catch (...) {
      // Nothing may leave the thread; run() itself reports its failures.
    }
    bool self_owned = false;
    {
      std::lock_guard<std::mutex> ended_guard(state_mutex_);
      ended_ = true;
      self_owned = abandoned_;
    }
    ended_cv_.notify_all();
    if (self_owned) {
      delete this;  // nobody holds an abandoned worker any more
    }
  });
}

void RxWorker::abandon(std::unique_ptr<RxWorker> worker) {
  if (!worker) {
    return;
  }
  worker->stop_event->store(true);
  {
    std::lock_guard<std::mutex> guard(worker->state_mutex_);
    if (worker->started_ && !worker->ended_) {
      worker->abandoned_ = true;
      worker->thread_.detach();
      worker.release();  // its thread frees it
      return;
    }
  }
  // Ended or never started: joined and freed here.
}

bool RxWorker::is_alive() const {
  std::lock_guard<std::mutex> guard(state_mutex_);
  return started_ && !ended_;
}

bool RxWorker::has_ended() const {
  std::lock_guard<std::mutex> guard(state_mutex_);
  return started_ && ended_;
}

bool RxWorker::join(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> guard(state_mutex_);
    if (!started_) {
      return true;
    }
    if (!ended_cv_.wait_for(guard, timeout, [this] { return ended_; })) {
      return false;
    }
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  return true;
}

void RxWorker::run() {
  std::vector<PASSTHRU_MSG> msgs(read_batch);
  uint32_t counted = 0;  // records the last read counted
  std::optional<int64_t> last_asked_us;
  while (!stop_event->load()) {
    if (last_asked_us) {
      // Every event of the read before is queued by now.
      queued_reads_from_ms_.store(*last_asked_us / 1000, std::memory_order_release);
    }
    // A record the driver counts but does not fill is then refused, never
    // taken for the frame it held before.
    for (uint32_t i = 0; i < counted; ++i) {
      msgs[i].DataSize = 0;
    }
    std::pair<uint32_t, uint32_t> result;
    int64_t asked_us = 0;
    try {
      if (lock_waiters) {
        lock_waiters->fetch_add(1);
      }
      std::unique_lock<std::mutex> guard(lock);
      if (lock_waiters) {
        lock_waiters->fetch_sub(1);
      }
      // A stop may have come while this worker waited for the lock; its channel
      // identifier may by now belong to a newer connection.
      if (stop_event->load()) {
        return;
      }
      asked_us = clock_us();
      last_asked_us = asked_us;
      result = read_(channel_id, msgs.data(), read_batch, read_timeout_ms);
      guard.unlock();
    } catch (...) {
      push_final_error(J2534Error::ERR_FAILED);
      return;
    }
    const uint32_t status = result.first;
    const bool empty_status = status == J2534Error::ERR_BUFFER_EMPTY || status == J2534Error::ERR_TIMEOUT;
    // Never more than the records given. An empty buffer or a time-out with
    // the count as it was given read nothing (the driver left the cell alone);
    // with fewer it read those, as a time-out may.
    counted = std::min(result.second, read_batch);
    uint32_t count = counted;
    if (empty_status && count == read_batch) {
      count = 0;
    }
    if (count == 0) {
      // A count of 0 with a status other than these is a read error.
      if (!is_empty_read_status(status)) {
        push_error(status);
        // A channel whose reads fail counts as read through too: it must not
        // hold the other channel's lines.
        read_through_before(asked_us);
      } else {
        found_empty(asked_us);
      }
      // Nothing was read: pause with the lock released, whatever the status.
      pause();
      continue;
    }
    // Every status but success, and every record refused, is followed by
    // the pause too: a lasting one must not turn this worker into a busy loop.
    if (status == J2534Error::ERR_BUFFER_OVERFLOW) {
      // The adapter lost frames before these; these are valid and kept.
      push_error(status);
    } else if (status != J2534Error::STATUS_NOERROR && !empty_status) {
      push_error(status);
      read_through_before(asked_us);
      pause();
      continue;
    }
    const int64_t read_us = clock_us();
    bool refused = false;
    std::optional<int64_t> latest_ms;
    for (uint32_t i = 0; i < count; ++i) {
      PASSTHRU_MSG& msg = msgs[i];
      if (msg.DataSize < 4 || msg.DataSize > PASSTHRU_MSG_DATA_SIZE) {
        // No identifier, or a length beyond the record: no frame was received.
        push_error(J2534Error::ERR_INVALID_MSG);
        refused = true;
      } else {
        const int64_t frame_ms = push_frame(msg, read_us);
        latest_ms = std::max(latest_ms.value_or(frame_ms), frame_ms);
      }
    }
    if (latest_ms) {
      read_through(*latest_ms);
    }
    // Fewer than asked: the driver was emptied, and what it holds now came
    // after the read began.
    const bool drained = count < read_batch;
    if (drained) {
      found_empty(asked_us);
    }
    if (drained || refused || status != J2534Error::STATUS_NOERROR) {
      // A full read is followed by the next at once, so a backlog drains at
      // the driver's pace; one that emptied the driver leaves it a pause to fill.
      pause();
    } else if ((msgs_this_turn_ += count) >= msgs_per_turn) {
      msgs_this_turn_ = 0;
      let_a_waiting_worker_read();
    }
  }
}

int64_t RxWorker::push_frame(const PASSTHRU_MSG& msg, int64_t read_us) {
  RxEvent event;
  event.kind = RxEvent::Kind::Msg;
  event.channel_key = channel_key;
  event.read_ms = read_us / 1000;
  if (const std::optional<int64_t> stamped =
          stamps_.map(static_cast<uint32_t>(msg.Timestamp), read_us, empty_at_us_)) {
    event.driver_ms = *stamped / 1000;
  }
  std::tie(event.can_id, event.payload, event.is_29bit) = _decode_msg(msg);
  event.own_tx = (static_cast<uint32_t>(msg.RxStatus) & j2534::TX_MSG_TYPE) != 0;
  const int64_t frame_ms = event.frame_ms();
  _push(std::move(event));
  return frame_ms;
}

void RxWorker::pause() {
  msgs_this_turn_ = 0;
  std::this_thread::sleep_for(idle_sleep);
}

void RxWorker::read_through(int64_t ms) {
  if (ms > read_through_ms_.load(std::memory_order_relaxed)) {
    read_through_ms_.store(ms, std::memory_order_release);
  }
}

void RxWorker::found_empty(int64_t asked_us) {
  empty_at_us_ = asked_us;
  read_through_before(asked_us);
}

void RxWorker::read_through_before(int64_t asked_us) {
  // Whatever ended on the bus before the read began was in the driver, or,
  // with the driver's stamps, is mapped no earlier than the bound before it.
  const int64_t late_us = stamps_.maps_before_read() ? DriverTimeMapper::LATE_DELIVERY_US : 0;
  read_through(floor_div(asked_us - late_us, 1000) - 1);
}

void RxWorker::let_a_waiting_worker_read() {
  if (!lock_waiters || lock_waiters->load() == 0) {
    return;
  }
  // A mutex is no queue: the worker that lets go takes it again long before a
  // woken one runs, and would read its whole backlog while the other channel's
  // frames wait in the driver. So after a few reads it waits, a little, for
  // the other to start; the few keep that wait from costing every read.
  const auto until = std::chrono::steady_clock::now() + handover_wait;
  while (lock_waiters->load() > 0 && std::chrono::steady_clock::now() < until && !stop_event->load()) {
    std::this_thread::yield();
  }
}

bool RxWorker::_push(RxEvent item) {
  if (out_queue->try_put(std::move(item))) {
    return true;
  }
  dropped->fetch_add(1);
  return false;
}

void RxWorker::push_error(uint32_t status) {
  const auto now = std::chrono::steady_clock::now();
  if (last_error_ && last_error_->first == status && now - last_error_->second < error_repeat_interval) {
    return;
  }
  last_error_ = std::make_pair(status, now);
  RxEvent event;
  event.kind = RxEvent::Kind::Error;
  event.channel_key = channel_key;
  event.status = status;
  _push(std::move(event));
}

void RxWorker::push_final_error(uint32_t status) {
  RxEvent event;
  event.kind = RxEvent::Kind::Error;
  event.channel_key = channel_key;
  event.status = status;
  event.final = true;
  out_queue->put_beyond_capacity(std::move(event));
}

std::tuple<uint32_t, QByteArray, uint32_t> RxWorker::_decode_msg(const PASSTHRU_MSG& msg) {
  const std::size_t size = std::min<std::size_t>(msg.DataSize, PASSTHRU_MSG_DATA_SIZE);
  const auto* data = reinterpret_cast<const char*>(msg.Data);
  uint32_t can_id = 0;
  QByteArray payload;
  if (size >= 4) {
    can_id = (uint32_t{msg.Data[0]} << 24) | (uint32_t{msg.Data[1]} << 16) | (uint32_t{msg.Data[2]} << 8) |
             uint32_t{msg.Data[3]};
    payload = QByteArray(data + 4, static_cast<int>(size - 4));
  } else {
    payload = QByteArray(data, static_cast<int>(size));
  }
  uint32_t is_29bit = static_cast<uint32_t>(msg.RxStatus) & J2534_CAN_29BIT_ID;
  if (can_id > 0x7FF) {
    is_29bit = J2534_CAN_29BIT_ID;
  }
  return {can_id, payload, is_29bit};
}

}  // namespace tarkvel
