// Closing the window: every activity stopped in a fixed order, each stop
// guarded so that a failure does not keep the later ones from running, then
// the window state saved. The close is never refused.
#include <QCloseEvent>
#include <QProgressDialog>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "shell/update_download_worker.h"

namespace tarkvel {

namespace {

// An error of one stop is dropped; the sequence goes on with the next step.
template <typename Operation>
void safe_call(Operation&& operation) {
  try {
    operation();
  } catch (...) {
  }
}

void stop_if_running(QTimer* timer) {
  if (timer != nullptr && timer->isActive()) {
    timer->stop();
  }
}

}  // namespace

void MainWindow::closeEvent(QCloseEvent* event) {
  // A field still being edited saves its value now, before the stops, and
  // not later from a focus change when nothing may restart a timer.
  if (QWidget* focused = focusWidget()) {
    focused->clearFocus();
  }
  safe_call([this] { _shutdown_before_close(); });
  safe_call([this] { _save_window_state(); });
  QMainWindow::closeEvent(event);
}

void MainWindow::_shutdown_before_close() {
  safe_call([this] { _cancel_trace_open(); });
  if (replay_active) {
    safe_call([this] { stop_replay(); });
  }
  if (trace_file) {
    safe_call([this] { stop_trace(); });
  }
  stop_if_running(response_wait_timer);
  response_wait_deadline.reset();
  stop_if_running(uds_tp_timer);
  stop_if_running(active_id_collect_timer);
  active_id_collecting = false;
  if (scan_active || scan_in_tick) {
    safe_call([this] { stop_scan(QStringLiteral("Сканирование остановлено: выход из программы.")); });
  } else {
    stop_if_running(scan_timer);
  }
  if (data_inc_active) {
    safe_call([this] { stop_data_increment(QStringLiteral("Инкремент остановлен: выход из программы.")); });
  } else {
    stop_if_running(data_inc_timer);
  }
  if (cycle_active) {
    safe_call([this] { stop_cycle(QStringLiteral("Цикличность остановлена: выход из программы.")); });
  } else {
    stop_if_running(cycle_timer);
  }
  stop_if_running(traffic_timer);
  if (j2534_api || !j2534_channels.empty() || (j2534_device_id && *j2534_device_id != 0)) {
    safe_call([this] { disconnect_j2534(); });
  } else {
    safe_call([this] { _stop_rx_thread(); });
  }
  // The disconnect cancelled a running UDS send; it ends within its bound
  // and is joined, or is joined when the window goes.
  safe_call([this] {
    uds_link->cancel();
    if (uds_send_lock.tryAcquire(1, 1000)) {
      uds_send_lock.release();
      if (uds_sender_thread.joinable()) {
        uds_sender_thread.join();
      }
    }
  });
  // A check still running after its bound is waited for when the window goes.
  safe_call([this] { _stop_update_check(1000); });
  if (_update_worker && _update_worker->isRunning()) {
    safe_call([this] { _update_worker->cancel(); });
    // A download past its bound stays a child of the window, whose end waits for it.
    safe_call([this] { _update_worker->wait(1000); });
  }
  if (_update_progress) {
    safe_call([this] { _update_progress->close(); });
  }
  _update_progress.clear();
  _update_worker.clear();
}

}  // namespace tarkvel
