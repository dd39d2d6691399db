#include <QPlainTextEdit>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/file_util.h"
#include "app/migration.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

MainWindow::MainWindow() : QMainWindow(nullptr) {
  const QString data_dir = _get_app_data_dir();
  migrate_runtime_file(CONFIG_NAME, data_dir);
  migrate_runtime_file(EVENT_LOG_NAME, data_dir);
  config_path = join_path(data_dir, CONFIG_NAME);
  const ConfigLoadResult loaded = load_config(config_path);
  config = loaded.config;
  log_path = join_path(data_dir, EVENT_LOG_NAME);

  msg_log = new QPlainTextEdit(this);
  msg_log->setReadOnly(true);
  msg_log->setMaximumBlockCount(0);
  setCentralWidget(msg_log);

  connect(this, &MainWindow::logRequested, this, &MainWindow::_log_event);

  const QString problem = config_problem_message(loaded);
  if (!problem.isEmpty()) {
    _log_event(problem);
  }
  _log_event(QStringLiteral("Приложение запущено"));
}

MainWindow::~MainWindow() = default;

}  // namespace tarkvel
