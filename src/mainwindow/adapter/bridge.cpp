/*
 * Passes frames read on one open channel on to others. _bridge_forward_frame puts one item per
 * target into a bounded queue; each tick of _bridge_tx_poll empties it, groups the items by target
 * and hands the groups to _bridge_tx_process, which writes them under the adapter lock. Written
 * frames are remembered per channel, so that their echoes can be matched when read back. An
 * estimate of each driver's queue, fed by reads and writes, limits how much is written.
 * _start_bridge_thread has to come first, as it makes the queue and the estimates.
 */
#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>

#include "adapter/can_message.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

int64_t MainWindow::_bridge_now_ms() {
  return monotonic_now_ms();
}

namespace {

// The text under which a direction's frames not written are logged and limited.
const QString& refused_text() {
  static const QString text = QStringLiteral("отброшено кадров: ");
  return text;
}

}  // namespace

// Expects j2534_channels to be filled already, because each open channel gets its estimate here,
// built from the bit rate selected for its pin. The new queue also discards whatever an earlier
// one held.
void MainWindow::_start_bridge_thread() {
  bridge_queue = std::make_shared<BoundedQueue<BridgeItem>>(static_cast<std::size_t>(bridge_queue_max));
  bridge_directions_written.clear();
  bridge_driver_queues.clear();
  for (const auto& entry : j2534_channels) {
    bridge_driver_queues.insert_or_assign(entry.first,
                                          BridgeDriverQueue(_selected_baud_for_pin(entry.first)));
  }
  if (!bridge_timer->isActive()) {
    bridge_timer->start();
  }
}

void MainWindow::_stop_bridge_thread() {
  // The timer stops first, so no further tick writes frames that are counted as dropped below.
  if (bridge_timer->isActive()) {
    bridge_timer->stop();
  }
  // What was queued and never written is counted with the other drops.
  if (bridge_queue) {
    bridge_queue->remove_if([this](const BridgeItem& item) {
      ++bridge_refused_unreported[{item.source_key, item.target_key}];
      return true;
    });
  }
  // An empty queue is left in place, not a null pointer, because _bridge_forward_frame uses it
  // without a null test.
  bridge_queue = std::make_shared<BoundedQueue<BridgeItem>>(static_cast<std::size_t>(bridge_queue_max));
  bridge_directions_written.clear();
  _report_bridge_refused(true);
}

void MainWindow::_bridge_tx_poll() {
  try {
    // Reset ahead of the early return, so that an idle tick shows 0. Each write of this tick adds
    // the time it held the adapter lock.
    bridge_tick_lock_us = 0;
    if (!j2534_api || j2534_channels.empty()) {
      return;
    }
    // Everything queued goes out now, one write per target: the driver queues
    // what it can and returns at once, so the tick never waits for a busy bus
    // while it holds the adapter lock.
    std::vector<std::vector<BridgeItem>> batches;
    while (std::optional<BridgeItem> item = bridge_queue->try_get()) {
      // The selectors may have changed since the item was queued, so its direction is checked
      // again just before the write.
      if (!_bridge_item_bridged(*item)) {
        continue;
      }
      // The channel id is compared as well as the target, because a batch is written to the single
      // channel of its first item. Within a batch the frames keep the order in which they were
      // queued.
      auto batch = std::find_if(batches.begin(), batches.end(), [&](const std::vector<BridgeItem>& b) {
        return b.front().target_key == item->target_key && b.front().channel_id == item->channel_id;
      });
      if (batch == batches.end()) {
        // Appending may move the vector's storage, which invalidates the iterator, so it is taken
        // anew afterwards.
        batches.emplace_back();
        batch = batches.end() - 1;
      }
      batch->push_back(std::move(*item));
    }
    for (const std::vector<BridgeItem>& batch : batches) {
      _bridge_tx_process(batch);
    }
    _report_bridge_refused();
  } catch (...) {
    // A failure ends this tick; the next one goes on with the queue.
  }
}

bool MainWindow::_bridge_item_bridged(const BridgeItem& item) const {
  // The targets are worked out from the current selectors, not from anything stored in the item,
  // so a switched selector counts at once for items already queued.
  const std::vector<uint16_t> targets = _bridge_targets_for_source(item.source_key);
  return std::find(targets.begin(), targets.end(), item.target_key) != targets.end();
}

// A frame of a direction switched off can wait in two places, in bridge_queue or in the driver.
// The queue is cleaned first; then the driver is asked to clear, but only for directions in
// bridge_directions_written, where a write was or may have been accepted.
void MainWindow::_bridge_drop_unbridged() {
  if (!bridge_queue) {
    return;  // the selectors are wired before the queue is made
  }
  try {
    bridge_queue->remove_if([this](const BridgeItem& item) {
      if (_bridge_item_bridged(item)) {
        return false;
      }
      ++bridge_refused_unreported[{item.source_key, item.target_key}];
      return true;
    });
    _report_bridge_refused(true);
    // What the driver still holds of a direction switched off would go out
    // after the switch: its target's transmit buffer is emptied.
    for (auto it = bridge_directions_written.begin(); it != bridge_directions_written.end();) {
      BridgeItem direction;
      direction.source_key = it->first;
      direction.target_key = it->second;
      if (_bridge_item_bridged(direction)) {
        ++it;
        continue;
      }
      // erase returns the next position, so the loop can continue from any of the exits below. The
      // direction is forgotten even if the clear fails; it is entered again by its next write.
      it = bridge_directions_written.erase(it);
      const uint32_t* channel_id = j2534_channels.get(direction.target_key);
      if (!j2534_api || channel_id == nullptr) {
        continue;
      }
      uint32_t status = J2534Error::STATUS_NOERROR;
      std::size_t cleared = 0;
      try {
        std::lock_guard<std::mutex> guard(j2534_lock);
        status = j2534_api->ioctl(*channel_id, j2534::CLEAR_TX_BUFFER);
        // What the driver held when the clear came; the bus has sent the rest.
        const auto queue = bridge_driver_queues.find(direction.target_key);
        if (status == J2534Error::STATUS_NOERROR && queue != bridge_driver_queues.end()) {
          // The count has to be read before clear() resets the estimate. Both happen only after a
          // confirmed clear, since after a failed one the frames may still be waiting in the
          // driver.
          cleared = queue->second.waiting_frames(rx_clock());
          queue->second.clear();
        }
      } catch (const std::exception& e) {
        _log_bridge_error_once(direction.source_key, direction.target_key,
                               QStringLiteral("исключение DLL: ") + QString::fromStdString(e.what()));
        continue;
      }
      if (status != J2534Error::STATUS_NOERROR) {
        _log_bridge_error_once(direction.source_key, direction.target_key, j2534_error_name(status));
      } else if (cleared > 0) {
        // Shown and traced as sent, never on the bus: said, as far as the
        // estimate of the driver's queue knows it.
        _log_event(bridge_error_text(direction.source_key, direction.target_key,
                                     QStringLiteral("буфер передачи очищен, не отправлено кадров: около ") +
                                         QString::number(cleared)));
      }
    }
  } catch (...) {
    // Nothing leaves the selector's slot; a tick still writes no such item.
  }
}

std::vector<uint16_t> MainWindow::_bridge_targets_for_source(std::optional<uint16_t> channel_key) const {
  return bridge_targets(_selected_pin_mode(), _selected_bridge_mode(), j2534_channels.size(), channel_key);
}

void MainWindow::_bridge_forward_frame(std::optional<uint16_t> source_channel_key, uint32_t can_id,
                                       const QByteArray& payload, uint32_t tx_flags) {
  // A frame that was read has taken up time on its own bus, so it is noted there even when it has
  // no target.
  if (source_channel_key) {
    _bridge_note_read(*source_channel_key, can_id, payload, tx_flags);
  }
  for (const uint16_t target : _bridge_targets_for_source(source_channel_key)) {
    // A target without an open channel is skipped. The id is copied into the item and thus fixed
    // at queueing time.
    const uint32_t* channel_id = j2534_channels.get(target);
    if (channel_id == nullptr) {
      continue;
    }
    BridgeItem item;
    item.source_key = *source_channel_key;
    item.target_key = target;
    item.channel_id = *channel_id;
    item.protocol_id = _protocol_id_for_pin(target);
    item.flags = tx_flags;
    item.can_id = can_id;
    item.payload = payload;
    // A full queue refuses the item at once, so reading never waits for the bridge. The frame is
    // then not forwarded to this target, while the other targets are still tried.
    if (!bridge_queue->try_put(std::move(item))) {
      _log_bridge_error_once(*source_channel_key, target, QStringLiteral("очередь переполнена"));
    }
  }
}

void MainWindow::_bridge_note_read(uint16_t channel_key, uint32_t can_id, const QByteArray& payload,
                                   uint32_t tx_flags) {
  const auto queue = bridge_driver_queues.find(channel_key);
  if (queue == bridge_driver_queues.end()) {
    return;
  }
  BridgeDriverQueue& q = queue->second;
  // The frame's duration on the bus depends on its identifier length and payload. It is booked at
  // the time of the frame being handled, which can lie before the present moment.
  q.other_traffic(_handled_frame_ms(), q.frame_ns(can_id, (tx_flags & J2534_CAN_29BIT_ID) != 0, payload));
}

// Handles items that share one target and channel id: it works out bus times, cuts the batch to
// what fits, writes it and then books the result. frames_ns, msgs and written_ms use the same
// index as batch, so none of them may be reordered or filtered alone.
void MainWindow::_bridge_tx_process(const std::vector<BridgeItem>& batch) {
  if (batch.empty()) {
    return;
  }
  const BridgeItem& first = batch.front();
  const std::pair<uint16_t, uint16_t> direction{first.source_key, first.target_key};
  const auto queue_it = bridge_driver_queues.find(first.target_key);
  // Null when the target has no estimate. All frames then count as fitting, their durations are 0
  // and nothing is booked.
  BridgeDriverQueue* const queue = queue_it != bridge_driver_queues.end() ? &queue_it->second : nullptr;
  std::vector<int64_t> frames_ns;
  frames_ns.reserve(batch.size());
  for (const BridgeItem& item : batch) {
    frames_ns.push_back(
        queue != nullptr ? queue->frame_ns(item.can_id, (item.flags & J2534_CAN_29BIT_ID) != 0, item.payload)
                         : 0);
  }
  // Only what fits into the driver's short queue is handed to it; the rest
  // would reach the bus too late to be worth it.
  const std::size_t fitting =
      queue != nullptr ? queue->fitting(rx_clock(), bridge_driver_queue_ms, frames_ns) : batch.size();
  std::vector<PASSTHRU_MSG> msgs;
  msgs.reserve(fitting);
  // What fits is a leading part of the batch, so the oldest frames go out and their order is kept.
  for (std::size_t i = 0; i < fitting; ++i) {
    msgs.push_back(bridge_item_msg(batch[i]));
  }
  // When each write returned: the rows and trace lines of its frames carry it.
  std::vector<int64_t> written_ms(fitting, 0);
  // Writes frames from up to, but not including, to. Exceptions are turned into an outcome here,
  // so one failed write does not skip the counting and tracing of frames written before it.
  const auto write = [&](std::size_t from, std::size_t to) {
    std::pair<uint32_t, uint32_t> written{J2534Error::STATUS_NOERROR, 0};
    BridgeWriteOutcome outcome;
    int64_t returned_ms = 0;
    try {
      std::lock_guard<std::mutex> guard(j2534_lock);
      const int64_t held_from = monotonic_now_us();
      // The timeout of 0 asks the driver to queue the frames and return without waiting for their
      // transmission.
      written =
          j2534_api->write_msg(first.channel_id, msgs.data() + from, static_cast<uint32_t>(to - from), 0);
      returned_ms = rx_clock();
      bridge_tick_lock_us += monotonic_now_us() - held_from;
      outcome = bridge_write_outcome(written.first, written.second, to - from);
    } catch (const std::exception& e) {
      _log_bridge_error_once(first.source_key, first.target_key,
                             QStringLiteral("исключение DLL: ") + QString::fromStdString(e.what()));
      // An exception does not tell how many frames the driver took, so the whole range is marked
      // as possibly held.
      outcome.may_hold = true;
      returned_ms = rx_clock();
    } catch (...) {
      _log_bridge_error_once(first.source_key, first.target_key,
                             QStringLiteral("исключение DLL: неизвестная ошибка"));
      outcome.may_hold = true;
      returned_ms = rx_clock();
    }
    std::fill(written_ms.begin() + static_cast<std::ptrdiff_t>(from),
              written_ms.begin() + static_cast<std::ptrdiff_t>(to), returned_ms);
    if (outcome.failed) {
      _log_bridge_error_once(first.source_key, first.target_key, j2534_error_name(written.first));
    }
    // Entered also in doubt, so that _bridge_drop_unbridged later clears the driver's buffer for
    // this direction.
    if (outcome.taken > 0 || outcome.may_hold) {
      bridge_directions_written.insert(direction);
    }
    if (queue != nullptr) {
      // A driver that may hold more than it confirmed is counted as holding it.
      const std::size_t taken = std::min(outcome.taken, to - from);
      // The confirmed count is capped at the range's length, so the loop stays within frames_ns.
      // With 4 frames written, 1 confirmed and may_hold set, held is 4: the first is booked as
      // confirmed, the other three as unconfirmed.
      const std::size_t held = outcome.may_hold ? to - from : taken;
      for (std::size_t i = from; i < from + held; ++i) {
        queue->handed(returned_ms, frames_ns[i], i < from + taken);
      }
    }
    return outcome;
  };
  const BridgeBatchResult result = write_bridge_batch(fitting, bridge_max_writes, write);
  // Two losses are added: frames that were tried but not written, and frames never tried for lack
  // of room. With 8 items, 5 fitting and 1 of those not written, the sum is 1 + 3 = 4.
  const std::size_t not_written = result.not_written + (batch.size() - fitting);
  if (not_written > 0) {
    bridge_refused_unreported[direction] += not_written;
  }
  const bool show = show_tx_checkbox != nullptr && show_tx_checkbox->isChecked() && traffic_window != nullptr;
  // Only frames listed as taken are remembered, traced and shown; those the driver merely may hold
  // are not.
  for (const std::size_t i : result.taken) {
    const BridgeItem& item = batch[i];
    // For this one pass the scope makes the write's return the time of the frame being handled,
    // which the calls below rely on. It must be declared before them and live until they are done.
    const FrameTimeScope frame_time(*this, written_ms[i]);
    _remember_bridge_tx(item.target_key, item.can_id, item.payload);
    _write_trace_entry(QStringLiteral("TX"), item.can_id, item.payload);
    if (show) {
      traffic_window->append_traffic(
          _format_can_columns(QStringLiteral("TX"), item.can_id, item.payload, std::nullopt, item.target_key),
          std::nullopt, item.target_key);
    }
  }
}

// Writes one line per direction and then erases its count. While the limiter refuses, the count
// stays and grows: 3 drops in one tick and 5 in a later one become a single line with 8. With
// final set, the line is written regardless of the limiter.
void MainWindow::_report_bridge_refused(bool final) {
  for (auto it = bridge_refused_unreported.begin(); it != bridge_refused_unreported.end();) {
    const auto [source, target] = it->first;
    const bool now =
        log_rate_allows(bridge_last_error_log_ms, std::make_tuple(source, target, refused_text()),
                        bridge_clock(), static_cast<int64_t>(bridge_error_log_interval_ms));
    if (!now && !final) {
      ++it;
      continue;
    }
    _log_event(bridge_error_text(source, target, refused_text() + QString::number(it->second)));
    it = bridge_refused_unreported.erase(it);
  }
}

void MainWindow::_remember_bridge_tx(std::optional<uint16_t> channel_key, uint32_t can_id,
                                     const QByteArray& payload) {
  // Only channels that already have an entry in bridge_recent_tx are tracked; none is created
  // here.
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return;
  }
  // Two times are passed on: the bridge clock goes with the echo window, and the write's return is
  // kept with the frame for comparison with a later read.
  const int64_t now = bridge_clock();
  // The write's return, which its trace line and row are timed by.
  const int64_t written = _handled_frame_ms();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  remember_bridge_write(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms, can_id,
                        payload, written);
}

bool MainWindow::_consume_bridge_echo(std::optional<uint16_t> channel_key, uint32_t can_id,
                                      const QByteArray& payload) {
  // A channel without an entry has no remembered writes, so its frames are never taken for echoes.
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return false;
  }
  const int64_t now = bridge_clock();
  // An echo is read after its write returned, however late it is handled.
  const int64_t read = _rx_frame_ms();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  // Identifier and payload are looked up among the writes to the same channel on which the frame
  // was read.
  return consume_bridge_echo(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms, can_id,
                             payload, read);
}

void MainWindow::_prune_bridge_recent_tx(std::optional<uint16_t> channel_key) {
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return;
  }
  const int64_t now = bridge_clock();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  // No frame is passed, only the clock and the window, so this works without any new traffic on
  // the channel.
  prune_bridge_recent(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms);
}

// The text is part of the limiter's key, so different errors of one direction do not suppress each
// other. A text with a changing number would count as new each time, which is why
// _report_bridge_refused gives the limiter its fixed text and adds the count afterwards.
void MainWindow::_log_bridge_error_once(uint16_t source_key, uint16_t target_key, const QString& text) {
  if (log_rate_allows(bridge_last_error_log_ms, std::make_tuple(source_key, target_key, text), bridge_clock(),
                      static_cast<int64_t>(bridge_error_log_interval_ms))) {
    _log_event(bridge_error_text(source_key, target_key, text));
  }
}

}  // namespace tarkvel
