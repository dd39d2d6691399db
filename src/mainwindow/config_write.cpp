#include "app/config_file.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

bool MainWindow::_write_config() {
  const FileResult written = save_config(config_path, config);
  if (!written.ok() && !_config_write_failure_logged) {
    // Once per run: every later change would fail the same way.
    _config_write_failure_logged = true;
    _log_event(QStringLiteral("Не удалось сохранить настройки: %1").arg(written.error));
  }
  return written.ok();
}

}  // namespace tarkvel
