#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>

#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_start_rx_thread() {
  if (!j2534_api || j2534_channels.empty()) {
    return;
  }
  _stop_rx_thread();
  rx_stop_event = std::make_shared<RxStopFlag>(false);
  rx_dropped = std::make_shared<RxDropCounter>(0);
  rx_queue = std::make_shared<BoundedQueue<RxEvent>>(_rx_queue_capacity());
  rx_threads.clear();
  rx_handled_through_ms.clear();
  const auto lock_waiters = std::make_shared<std::atomic<int>>(0);
  for (const auto& [channel_key, channel_id] : j2534_channels) {
    auto worker = std::make_unique<RxWorker>(j2534_api, channel_id, channel_key, j2534_lock, rx_queue,
                                             rx_stop_event, rx_dropped, j2534_lock_owner);
    worker->lock_waiters = lock_waiters;
    worker->start();
    rx_threads.push_back(std::move(worker));
  }
  _start_bridge_thread();
}

std::size_t MainWindow::_rx_queue_capacity() const {
  std::vector<uint32_t> bit_rates;
  for (const auto& entry : j2534_channels) {
    bit_rates.push_back(_selected_baud_for_pin(entry.first));
  }
  return rx_queue_capacity(bit_rates, static_cast<std::size_t>(std::max(rx_queue_max, 0)));
}

void MainWindow::_stop_rx_thread() {
  rx_stop_event->store(true);
  for (auto& worker : rx_threads) {
    if (!worker->join(std::chrono::seconds(1))) {
      // Still waiting for the adapter lock; its own flag stays set, so it ends
      // after that read.
      rx_late_threads.push_back(std::move(worker));
    }
  }
  rx_threads.clear();
  // What they read is handled, not dropped with the queue: shown and traced.
  _handle_rx_backlog();
  // No frame of these workers comes any more.
  _release_all_trace_lines();
  rx_late_threads.erase(std::remove_if(rx_late_threads.begin(), rx_late_threads.end(),
                                       [](const std::unique_ptr<RxWorker>& w) { return !w->is_alive(); }),
                        rx_late_threads.end());
  rx_stop_event = std::make_shared<RxStopFlag>(false);
  // What this generation lost is still reported.
  _report_rx_drops();
  rx_dropped = std::make_shared<RxDropCounter>(0);
  rx_queue = std::make_shared<BoundedQueue<RxEvent>>(static_cast<std::size_t>(rx_queue_max));
  _stop_bridge_thread();
}

void MainWindow::_handle_rx_backlog() {
  const std::shared_ptr<BoundedQueue<RxEvent>> queue = rx_queue;
  while (std::optional<RxEvent> event = queue->try_get()) {
    try {
      if (event->kind == RxEvent::Kind::Error) {
        _handle_rx_error(*event);
      } else {
        _handle_rx_frame(*event);
      }
    } catch (...) {
      // One frame's failing step costs only that frame.
    }
  }
}

void MainWindow::_release_rx_workers() {
  rx_stop_event->store(true);
  const auto deadline = std::chrono::steady_clock::now() + rx_exit_wait;
  for (auto* workers : {&rx_threads, &rx_late_threads}) {
    for (auto& worker : *workers) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!worker->join(std::max(left, std::chrono::milliseconds(0)))) {
        RxWorker::abandon(std::move(worker));
      }
    }
    workers->clear();
  }
}

void MainWindow::_traffic_poll() {
  try {
    _report_rx_drops();
    const int64_t started = rx_clock();
    // Hold the queue this tick drains, even if a step renews the member.
    const std::shared_ptr<BoundedQueue<RxEvent>> queue = rx_queue;
    // Taken before the drain: once it finds the queue empty, every frame the
    // workers had read by then has been handled.
    const int64_t read_through = _trace_lines_through(_rx_read_through_ms());
    // Reassemblies end only once the frames that could continue them are
    // handled: at the read time of the last frame when the tick leaves some
    // queued, else now.
    std::optional<int64_t> handled_until;
    // While events wait, a channel is through only as far as its frames handled.
    const auto release_handled = [&] {
      int64_t handled_through = std::numeric_limits<int64_t>::max();
      for (const auto& entry : j2534_channels) {
        const auto it = rx_handled_through_ms.find(entry.first);
        handled_through =
            std::min(handled_through,
                     it == rx_handled_through_ms.end() ? std::numeric_limits<int64_t>::min() : it->second);
      }
      _release_trace_lines(std::min(handled_through, read_through));
      if (handled_until) {
        _expire_uds_sessions(*handled_until);
      }
    };
    // A frame read after a request was written waits until the window has
    // taken that request in: it may be its answer.
    const std::shared_ptr<UdsWritesInFlight> in_flight = uds_writes_in_flight;
    const auto may_handle = [&](const RxEvent& e) {
      return e.kind == RxEvent::Kind::Error || in_flight->may_handle_read_at(e.read_ms);
    };
    for (;;) {
      for (int count = 0; count < RX_POLL_MAX_ITEMS; ++count) {
        std::optional<RxEvent> event = queue->try_get_if(may_handle);
        if (!event) {
          if (queue->empty()) {
            _release_trace_lines(read_through);
            _expire_uds_sessions(rx_clock());
          } else {
            release_handled();
            _poll_again_soon();
          }
          return;
        }
        if (event->kind == RxEvent::Kind::Error) {
          _handle_rx_error(*event);
        } else {
          _handle_rx_frame(*event);
          handled_until = event->read_ms;
          int64_t& through =
              rx_handled_through_ms.try_emplace(event->channel_key, std::numeric_limits<int64_t>::min())
                  .first->second;
          through = std::max(through, event->frame_ms());
        }
      }
      if (rx_clock() - started >= rx_poll_budget_ms || queue != rx_queue) {
        release_handled();
        if (queue == rx_queue && !queue->empty()) {
          _poll_again_soon();
        }
        return;
      }
    }
  } catch (...) {
    // A step that failed ends the tick; the queued events wait for the next.
  }
}

int64_t MainWindow::_trace_lines_through(int64_t read_through_ms) const {
  // A request under way or posted carries a time at or after its start.
  const std::optional<int64_t> from = uds_writes_in_flight->lines_from_ms();
  return from ? std::min(read_through_ms, *from - 1) : read_through_ms;
}

void MainWindow::_poll_again_soon() {
  if (rx_poll_again_pending) {
    return;
  }
  rx_poll_again_pending = true;
  QTimer::singleShot(0, this, [this] {
    rx_poll_again_pending = false;
    // Only while the poll runs at all.
    if (traffic_timer != nullptr && traffic_timer->isActive()) {
      _traffic_poll();
    }
  });
}

int64_t MainWindow::_rx_frame_ms() const {
  return rx_frame_read_ms ? *rx_frame_read_ms : rx_clock();
}

int64_t MainWindow::_rx_frame_time_base_ms() const {
  return _time_base_at(_rx_frame_ms());
}

int64_t MainWindow::_handled_frame_ms() const {
  return handled_frame_ms ? *handled_frame_ms : rx_clock();
}

int64_t MainWindow::_handled_frame_time_base_ms() const {
  return _time_base_at(_handled_frame_ms());
}

int64_t MainWindow::_time_base_at(int64_t clock_ms) const {
  return _current_ms() - std::max<int64_t>(0, rx_clock() - clock_ms);
}

void MainWindow::_handle_rx_error(const RxEvent& event) {
  // A worker's last line says its channel reads no more: never held back.
  if (!log_rate_allows(rx_error_log_ms, std::make_pair(event.channel_key, event.status), rx_clock(),
                       rx_error_log_interval_ms) &&
      !event.final) {
    return;
  }
  if (_connected_channel_count() > 1) {
    _log_event(QStringLiteral("Ошибка чтения [") + _pin_label(event.channel_key) + QStringLiteral("]: ") +
               j2534_error_name(event.status));
  } else {
    _log_event(QStringLiteral("Ошибка чтения: ") + j2534_error_name(event.status));
  }
}

void MainWindow::_handle_rx_frame(const RxEvent& event) {
  // Every step below times the frame by its read time; none after it.
  const ReadTimeScope read_time(*this, event.read_ms);
  const FrameTimeScope frame_time(*this, event.frame_ms());
  // Only the driver knows an echo: another node often sends the same frame.
  // A marked one is the channel's own, paired with its write where it is the
  // last send's or the bridge's, and never a received frame.
  if (event.own_tx) {
    // Timed on rx_clock, not on the time base that a reconnect restarts.
    const SentFrame sent{last_tx_id, last_tx_payload, last_tx_echo_ms, last_tx_channel_key};
    if (!rx_own_echo.consume(sent, event.channel_key, event.can_id, event.payload, event.read_ms)) {
      _consume_bridge_echo(event.channel_key, event.can_id, event.payload);
    }
    return;
  }
  _note_active_id(event.can_id);
  _write_trace_entry(QStringLiteral("RX"), event.can_id, event.payload);
  // Request matching and ISO-TP after the row, and the bridge last.
  if (_rx_frame_makes_row(event.channel_key, event.can_id)) {
    if (traffic_window != nullptr) {
      traffic_window->append_traffic(_format_can_columns(QStringLiteral("RX"), event.can_id, event.payload,
                                                         std::nullopt, event.channel_key),
                                     std::nullopt, event.channel_key);
    }
  }
  _maybe_log_request_response(event.channel_key, event.can_id, event.payload);
  _process_uds_frame(QStringLiteral("RX"), event.channel_key, event.can_id, event.payload);
  _bridge_forward_frame(event.channel_key, event.can_id, event.payload, event.is_29bit);
}

bool MainWindow::_rx_frame_makes_row(uint16_t channel_key, uint32_t can_id) const {
  if (!traffic_enabled) {
    return false;
  }
  // While a response wait runs with automatic waiting on, only answers to the last send.
  if (response_wait_deadline && auto_wait_checkbox != nullptr && auto_wait_checkbox->isChecked()) {
    return _is_raw_uds_response(channel_key, can_id) || _is_uds_response(channel_key, can_id);
  }
  return true;
}

void MainWindow::_report_rx_drops() {
  rx_dropped_unreported += rx_dropped->exchange(0);
  if (rx_dropped_unreported == 0 ||
      !log_rate_allows(rx_drop_log_ms, 0, rx_clock(), rx_error_log_interval_ms)) {
    return;
  }
  _log_event(QStringLiteral("Ошибка чтения: очередь приёма переполнена, потеряно событий: ") +
             QString::number(rx_dropped_unreported));
  rx_dropped_unreported = 0;
}

}  // namespace tarkvel
