#include <QTimer>

#include "mainwindow/main_window.h"

namespace tarkvel {

void MainWindow::schedule_update_check() {
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    timer->deleteLater();
    _check_for_updates_async();
  });
  timer->start();
}

// The check itself comes with the update subsystem; until then nothing is
// fetched.
void MainWindow::_check_for_updates_async() {}

}  // namespace tarkvel
