// Pictures of the main window connected to the simulated adapter on both
// channels: at the size the window is built with, and larger.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "adapter/j2534_abi.h"
#include "main_window_pictures.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

void run_events_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int picture_main_window(const QString& out_dir) {
  MainWindow window;
  const int both = window.j2534_pin_mode_combo->findData(QString::fromLatin1(J2534_PIN_MODE_BOTH));
  window.j2534_pin_mode_combo->setCurrentIndex(both);
  window.show();
  QApplication::processEvents();
  window.connect_j2534();
  std::fprintf(stderr, "main window: %s\n", qPrintable(window.j2534_status_label->text()));
  int failures = 0;
  const std::pair<QSize, QString> shots[] = {
      {window.size(), QStringLiteral("main_window_connected_initial_size.png")},
      {QSize(1280, 800), QStringLiteral("main_window_connected.png")},
  };
  for (const auto& [size, name] : shots) {
    window.resize(size);
    run_events_for(1500);  // let frames arrive and the tables flush
    const QString path = QDir(out_dir).filePath(name);
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      ++failures;
    }
  }
  window.disconnect_j2534();
  return failures;
}

}  // namespace tarkvel
