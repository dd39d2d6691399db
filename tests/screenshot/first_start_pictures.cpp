// Pictures of the first start as a new user sees it: clean settings but for
// the theme, the window at the size it opens with on a 1366 x 768 laptop
// screen in each theme, and maximised on a 1920 x 1080 screen; the traffic
// panel shows an eight-byte frame for each PGN of the name map.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <cstdio>

#include "adapter/j2534_abi.h"
#include "app/config_file.h"
#include "app/constants.h"
#include "main_window_pictures.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// The settings a new user has after choosing `theme`, in this run's private
// settings folder; removed again by the caller.
QString save_theme_only(const QString& theme) {
  const QString folder = qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/") + APP_DATA_DIR_NAME;
  if (qEnvironmentVariableIsEmpty("LOCALAPPDATA") || !QDir().mkpath(folder)) {
    return QString();
  }
  const QString path = folder + QStringLiteral("/") + CONFIG_NAME;
  QFile::remove(path);
  return save_config(path, nlohmann::ordered_json{{"ui_theme", theme.toStdString()}}).ok() ? path : QString();
}

// An eight-byte frame for each PGN the map names, as the simulator's nodes
// would send them.
void show_every_pgn(MainWindow& window) {
  TrafficWindow* traffic = window.traffic_window;
  traffic->set_traffic_enabled(true);
  traffic->set_ui_suspended(false);
  const QByteArray payload = QByteArray::fromHex("1122334455667788");
  int64_t time = 1000;
  for (const auto& [pgn, name] : traffic->j1939_pgn_names.entries()) {
    const auto can_id = static_cast<uint32_t>((6U << 26) | (static_cast<uint32_t>(pgn) << 8) | 0x00U);
    traffic->append_traffic(
        window._format_can_columns(QStringLiteral("RX"), can_id, payload, time, J2534_PIN_CAN_06_14),
        std::nullopt, J2534_PIN_CAN_06_14);
    time += 10;
  }
  traffic->_flush_pending();
}

int save_first_start(MainWindow& window, const QString& out_dir, const QString& name) {
  run_events_for(500);
  const QList<int> split = window.main_splitter->sizes();
  std::fprintf(stderr, "%s: %dx%d, split %d:%d\n", qPrintable(name), window.width(), window.height(),
               split.value(0), split.value(1));
  const QString path = QDir(out_dir).filePath(name);
  if (window.grab().save(path)) {
    return 0;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return 1;
}

}  // namespace

int picture_first_start(const QString& out_dir) {
  int failures = 0;
  for (const QString theme : {"classic", "light", "dark"}) {
    const QString settings = save_theme_only(theme);
    {
      MainWindow window;
      // A laptop's 1366 x 768 screen with a 40-pixel panel.
      window._apply_first_start_size(QRect(0, 0, 1366, 768 - 40));
      window.show();
      QApplication::processEvents();
      show_every_pgn(window);
      failures += save_first_start(window, out_dir, QStringLiteral("first_start_1366x768_%1.png").arg(theme));
    }
    {
      MainWindow window;
      window.show();
      QApplication::processEvents();
      // Maximised; a screen without a window manager keeps the size, so the
      // window takes the available area itself.
      window.showMaximized();
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.setGeometry(screen->availableGeometry());
      }
      QApplication::processEvents();
      show_every_pgn(window);
      failures += save_first_start(window, out_dir,
                                   QStringLiteral("first_start_1920x1080_maximised_%1.png").arg(theme));
    }
    if (!settings.isEmpty()) {
      QFile::remove(settings);
    }
    qApp->setStyleSheet(QString());
  }
  return failures;
}

}  // namespace tarkvel
