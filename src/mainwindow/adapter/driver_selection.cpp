/*
 * Fills the adapter combo with the drivers found, restores the saved choice and writes a new one
 * to the config. The library path, stored as each item's data, links the list, the config entry
 * and the check made before connecting. Results and failures are shown on the status label.
 */
#include <QComboBox>

#include "adapter/driver_discovery.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

void MainWindow::refresh_j2534() {
  j2534_combo->clear();
  const std::vector<J2534Device> devices = find_j2534_devices();
  if (devices.empty()) {
    j2534_status_label->setText(
        QStringLiteral("J2534 устройства не найдены. Проверьте установку драйверов."));
    return;
  }
  for (const J2534Device& device : devices) {
    j2534_combo->addItem(j2534_device_label(device), device.dll_path);
  }
  const auto saved = config.find("selected_j2534_dll");
  // The type is tested first, since get<std::string>() throws on a value of another JSON type.
  if (saved != config.end() && saved->is_string()) {
    const QString path = QString::fromStdString(saved->get<std::string>());
    if (!path.isEmpty()) {
      for (int i = 0; i < j2534_combo->count(); ++i) {
        if (j2534_combo->itemData(i).toString() == path) {
          // The first match wins. A saved path that is no longer listed leaves the combo's own
          // selection.
          j2534_combo->setCurrentIndex(i);
          break;
        }
      }
    }
  }
  j2534_status_label->setText(QStringLiteral("Найдено J2534: ") + QString::number(j2534_combo->count()));
}

void MainWindow::save_j2534_selection() {
  const QString path = j2534_combo->currentIndex() >= 0 ? j2534_combo->currentData().toString() : QString();
  if (path.isEmpty()) {
    j2534_status_label->setText(QStringLiteral("Нет выбранного J2534 устройства."));
    return;
  }
  config["selected_j2534_dll"] = path.toStdString();
  if (!_write_config()) {
    // The event log has the reason; the label must not claim success.
    j2534_status_label->setText(QStringLiteral("Не удалось сохранить выбор J2534."));
    return;
  }
  j2534_status_label->setText(QStringLiteral("Выбор J2534 сохранен."));
}

std::optional<QString> MainWindow::_validated_j2534_dll_path(const std::optional<QString>& dll_path) {
  const DllPathCheck check = validate_j2534_dll_path(dll_path);
  // The label is touched only on failure, so callers can return without a message of their own.
  if (!check.path) {
    j2534_status_label->setText(check.error_text);
  }
  return check.path;
}

}  // namespace tarkvel
