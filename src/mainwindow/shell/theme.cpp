// Switching between the classic, light and dark themes.
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "shell/placeholder_colour.h"
#include "shell/style_sheets.h"
#include "shell/title_bar.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_on_theme_changed() {
  const QString theme = theme_combo != nullptr ? theme_combo->currentData().toString() : QString();
  // The icons live beside the settings file, in this window's data folder.
  const ThemeStyleSheet style = theme_stylesheet(theme, QFileInfo(config_path).absolutePath());
  if (!style.error.isEmpty() && !_theme_asset_failure_logged) {
    _theme_asset_failure_logged = true;
    _log_event(QStringLiteral("Не удалось записать значок темы: ") + style.error);
  }
  if (!style.warning.isEmpty()) {
    _log_event(style.warning);
  }
  dim_placeholders(qApp);
  qApp->setStyleSheet(style.sheet);
  if (traffic_window != nullptr) {
    traffic_window->set_ui_theme(theme);
    // The sheets pad the traffic group themselves; without a sheet the style's
    // margins keep its contents off the frame. Every pixel saved goes to the table.
    QWidget* group = traffic_window->parentWidget();
    if (group != nullptr && group->layout() != nullptr) {
      group->layout()->setContentsMargins(style.sheet.isEmpty() ? QMargins(-1, -1, -1, -1) : QMargins());
    }
  }
  if (_title_bar != nullptr) {
    _title_bar->set_theme(theme);
  }
  _set_app_font(QApplication::font(), false);
  _apply_dwm_window_attributes();
  QTimer::singleShot(0, this, [this] { _normalize_top_toolbar_layout(); });
  config["ui_theme"] = theme.toStdString();
  _write_config();
}

}  // namespace tarkvel
