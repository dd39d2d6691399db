/*
 * Gives the adapter, bridge, traffic and response fields their starting values and creates the
 * timers that poll them. The timers are only configured here, not started. The method needs
 * traffic_window to exist and should run once, since a repeat would add more timers and a second
 * resend connection. The constructor calls it after refresh_j2534(), so anything stored in these
 * fields earlier is overwritten.
 */
#include <QTimer>

#include "adapter/j2534_abi.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_init_adapter_state() {
  rx_queue_max = 2000;
  // Shared ownership keeps a queue alive for as long as someone holds it; replacing the pointer
  // later would leave such a holder on the old queue.
  rx_queue = std::make_shared<BoundedQueue<RxEvent>>(static_cast<std::size_t>(rx_queue_max));

  bridge_queue_max = 20000;
  bridge_queue = std::make_shared<BoundedQueue<BridgeItem>>(static_cast<std::size_t>(bridge_queue_max));
  bridge_timer = new QTimer(this);
  bridge_timer->setInterval(10);
  connect(bridge_timer, &QTimer::timeout, this, &MainWindow::_bridge_tx_poll);
  bridge_last_error_log_ms.clear();
  bridge_refused_unreported.clear();
  bridge_directions_written.clear();
  bridge_error_log_interval_ms = 500;

  j2534_api.reset();
  j2534_device_id.reset();
  j2534_channel_id.reset();
  j2534_channels.clear();
  j2534_channel_protocols.clear();
  j2534_channel_flags.clear();
  j2534_filter_ids.clear();
  bridge_recent_tx.clear();
  // Both CAN pin pairs get an empty record right after the clear, so their keys exist before the
  // first frame is sent.
  bridge_recent_tx.insert_or_assign(J2534_PIN_CAN_06_14, {});
  bridge_recent_tx.insert_or_assign(J2534_PIN_CAN_03_11, {});
  bridge_echo_window_ms = 250;

  last_tx_id.reset();
  last_tx_payload.reset();
  last_tx_time.reset();
  last_tx_channel_key.reset();
  last_tx_source.reset();
  last_request_pgn.reset();
  last_request_time.reset();
  last_request_channel_key.reset();
  raw_response_candidates.clear();
  response_window_ms = 2000;
  last_tx_echo_ms.reset();

  connect(traffic_window, &TrafficWindow::resendRequested, this, &MainWindow::_send_selected_from_traffic);

  traffic_enabled = false;
  bus_timer.reset();
  traffic_timer = new QTimer(this);
  traffic_timer->setInterval(50);
  connect(traffic_timer, &QTimer::timeout, this, &MainWindow::_traffic_poll);
  response_wait_timer = new QTimer(this);
  response_wait_timer->setInterval(20);
  connect(response_wait_timer, &QTimer::timeout, this, &MainWindow::_response_wait_poll);
  response_wait_deadline.reset();
}

}  // namespace tarkvel
