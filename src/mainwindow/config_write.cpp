#include "app/config_file.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

bool MainWindow::_write_config(QString* error) {
  if (_config_writes_refused) {
    // The start has said why, once; the user's file outweighs any change.
    if (error != nullptr) {
      *error = QStringLiteral("файл настроек не прочитан и в этом запуске не заменяется");
    }
    return false;
  }
  const FileResult written = save_config(config_path, config);
  if (!written.ok() && !_config_write_failure_logged) {
    // Once per run: every later change would fail the same way.
    _config_write_failure_logged = true;
    _log_event(QStringLiteral("Не удалось сохранить настройки: %1").arg(written.error));
  }
  if (!written.warning.isEmpty() && !_config_sync_failure_logged) {
    _config_sync_failure_logged = true;
    _log_event(written.warning);
  }
  if (!written.ok() && error != nullptr) {
    *error = written.error;
  }
  return written.ok();
}

}  // namespace tarkvel
