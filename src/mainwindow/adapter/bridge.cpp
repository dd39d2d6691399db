#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "adapter/can_message.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

int64_t MainWindow::_bridge_now_ms() {
  return monotonic_now_ms();
}

void MainWindow::_start_bridge_thread() {
  bridge_queue = std::make_shared<BoundedQueue<BridgeItem>>(static_cast<std::size_t>(bridge_queue_max));
  if (!bridge_timer->isActive()) {
    bridge_timer->start();
  }
}

void MainWindow::_stop_bridge_thread() {
  if (bridge_timer->isActive()) {
    bridge_timer->stop();
  }
  bridge_queue = std::make_shared<BoundedQueue<BridgeItem>>(static_cast<std::size_t>(bridge_queue_max));
}

void MainWindow::_bridge_tx_poll() {
  try {
    if (!j2534_api || j2534_channels.empty()) {
      return;
    }
    // A write waits for the target bus while holding the adapter lock; over
    // a busy bus unbounded writes would keep the reception workers from
    // reading until the adapter's buffer overflows.
    const int64_t start_us = bridge_tick_clock_us();
    for (int count = 0; count < bridge_max_batch;) {
      const std::optional<int64_t> left_ms = bridge_tick_time_left_ms(
          bridge_tick_clock_us() - start_us, bridge_tick_lock_budget_ms, bridge_min_write_timeout_ms);
      if (!left_ms) {
        return;
      }
      std::optional<BridgeItem> item = bridge_queue->try_get();
      if (!item) {
        return;
      }
      if (!_bridge_item_bridged(*item)) {
        continue;
      }
      item->timeout_ms = static_cast<int>(std::min<int64_t>(item->timeout_ms, *left_ms));
      _bridge_tx_process(*item);
      ++count;
    }
  } catch (...) {
    // A failure ends this tick; the next one goes on with the queue.
  }
}

bool MainWindow::_bridge_item_bridged(const BridgeItem& item) const {
  const std::vector<uint16_t> targets = _bridge_targets_for_source(item.source_key);
  return std::find(targets.begin(), targets.end(), item.target_key) != targets.end();
}

void MainWindow::_bridge_drop_unbridged() {
  if (!bridge_queue) {
    return;  // the selectors are wired before the queue is made
  }
  try {
    bridge_queue->remove_if([this](const BridgeItem& item) { return !_bridge_item_bridged(item); });
  } catch (...) {
    // Nothing leaves the selector's slot; a tick still writes no such item.
  }
}

std::vector<uint16_t> MainWindow::_bridge_targets_for_source(std::optional<uint16_t> channel_key) const {
  return bridge_targets(_selected_pin_mode(), _selected_bridge_mode(), j2534_channels.size(), channel_key);
}

void MainWindow::_bridge_forward_frame(std::optional<uint16_t> source_channel_key, uint32_t can_id,
                                       const QByteArray& payload, uint32_t tx_flags) {
  for (const uint16_t target : _bridge_targets_for_source(source_channel_key)) {
    const uint32_t* channel_id = j2534_channels.get(target);
    if (channel_id == nullptr || _bridge_is_backoff_active(target)) {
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
    item.timeout_ms = bridge_write_timeout_ms;
    if (!bridge_queue->try_put(std::move(item))) {
      _log_bridge_error_once(*source_channel_key, target, QStringLiteral("очередь переполнена"));
    }
  }
}

void MainWindow::_bridge_tx_process(const BridgeItem& item) {
  PASSTHRU_MSG msg = bridge_item_msg(item);
  uint32_t status = J2534Error::STATUS_NOERROR;
  try {
    status =
        write_one_msg(*j2534_api, j2534_lock, item.channel_id, msg, driver_timeout_ms(item.timeout_ms)).first;
  } catch (const std::exception& e) {
    _bridge_set_backoff(item.target_key, bridge_timeout_backoff_ms);
    _log_bridge_error_once(item.source_key, item.target_key,
                           QStringLiteral("исключение DLL: ") + QString::fromStdString(e.what()));
    return;
  } catch (...) {
    _bridge_set_backoff(item.target_key, bridge_timeout_backoff_ms);
    _log_bridge_error_once(item.source_key, item.target_key,
                           QStringLiteral("исключение DLL: неизвестная ошибка"));
    return;
  }
  if (status != J2534Error::STATUS_NOERROR) {
    if (status == J2534Error::ERR_TIMEOUT) {
      _bridge_set_backoff(item.target_key, bridge_timeout_backoff_ms);
    }
    _log_bridge_error_once(item.source_key, item.target_key, j2534_error_name(status));
    return;
  }
  _remember_bridge_tx(item.target_key, item.can_id, item.payload);
  _write_trace_entry(QStringLiteral("TX"), item.can_id, item.payload);
  if (show_tx_checkbox != nullptr && show_tx_checkbox->isChecked() && traffic_window != nullptr) {
    traffic_window->append_traffic(
        _format_can_columns(QStringLiteral("TX"), item.can_id, item.payload, std::nullopt, item.target_key),
        std::nullopt, item.target_key);
  }
}

void MainWindow::_remember_bridge_tx(std::optional<uint16_t> channel_key, uint32_t can_id,
                                     const QByteArray& payload) {
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return;
  }
  const int64_t now = bridge_clock();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  remember_bridge_write(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms, can_id,
                        payload);
}

bool MainWindow::_consume_bridge_echo(std::optional<uint16_t> channel_key, uint32_t can_id,
                                      const QByteArray& payload) {
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return false;
  }
  const int64_t now = bridge_clock();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  return consume_bridge_echo(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms, can_id,
                             payload);
}

void MainWindow::_prune_bridge_recent_tx(std::optional<uint16_t> channel_key) {
  if (!channel_key || !bridge_recent_tx.contains(*channel_key)) {
    return;
  }
  const int64_t now = bridge_clock();
  std::lock_guard<std::mutex> guard(bridge_recent_tx_lock);
  prune_bridge_recent(bridge_recent_tx.find(*channel_key)->second, now, bridge_echo_window_ms);
}

bool MainWindow::_bridge_is_backoff_active(std::optional<uint16_t> target_key) const {
  return bridge_backoff_active(bridge_backoff_until_ms, target_key, bridge_clock());
}

void MainWindow::_bridge_set_backoff(std::optional<uint16_t> target_key, int64_t duration_ms) {
  set_bridge_backoff(bridge_backoff_until_ms, target_key, bridge_clock(), duration_ms);
}

void MainWindow::_log_bridge_error_once(uint16_t source_key, uint16_t target_key, const QString& text) {
  if (log_rate_allows(bridge_last_error_log_ms, std::make_tuple(source_key, target_key, text), bridge_clock(),
                      static_cast<int64_t>(bridge_error_log_interval_ms))) {
    _log_event(bridge_error_text(source_key, target_key, text));
  }
}

}  // namespace tarkvel
