#include <QCheckBox>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::toggle_traffic() {
  traffic_enabled = !traffic_enabled;
  if (traffic_window != nullptr) {
    traffic_window->set_traffic_enabled(traffic_enabled);
  }
}

void MainWindow::_start_response_wait() {
  if (auto_wait_checkbox == nullptr || !auto_wait_checkbox->isChecked()) {
    return;
  }
  response_window_ms = _response_window_ms();
  response_wait_deadline = _current_ms() + response_window_ms;
  if (!response_wait_timer->isActive()) {
    response_wait_timer->start();
  }
}

void MainWindow::_response_wait_poll() {
  if (!response_wait_deadline) {
    response_wait_timer->stop();
    return;
  }
  if (_current_ms() >= *response_wait_deadline) {
    response_wait_timer->stop();
    response_wait_deadline.reset();
  }
}

void MainWindow::_end_response_wait() {
  response_wait_deadline.reset();
  if (response_wait_timer != nullptr) {
    response_wait_timer->stop();
  }
}

}  // namespace tarkvel
