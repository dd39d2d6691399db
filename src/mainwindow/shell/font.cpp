// The interface font: one font for every widget of the window.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_update_font_label(const QFont& font) {
  if (font_value_label == nullptr) {
    return;
  }
  int size = font.pointSize();
  QString unit = QStringLiteral("pt");
  if (size <= 0) {
    size = font.pixelSize();
    unit = QStringLiteral("px");
  }
  font_value_label->setText(
      size <= 0 ? font.family() : QStringLiteral("%1 %2%3").arg(font.family(), QString::number(size), unit));
}

void MainWindow::_apply_font_to_widget_tree(QWidget* root, const QFont& base_font) {
  if (root == nullptr) {
    return;
  }
  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    QFont font = widget->font();
    font.setFamily(base_font.family());
    if (base_font.pointSize() > 0) {
      font.setPointSize(base_font.pointSize());
    } else if (base_font.pixelSize() > 0) {
      font.setPixelSize(base_font.pixelSize());
    }
    widget->setFont(font);
    widget->update();
  }
}

void MainWindow::_set_app_font(const QFont& font, bool save) {
  if (qApp != nullptr) {
    QApplication::setFont(font);
  }
  _update_font_label(font);
  _apply_font_to_widget_tree(this, font);
  if (traffic_window != nullptr) {
    traffic_window->set_display_font(font);
    traffic_window->update();
  }
  // The toolbar buttons have fixed widths measured in the old font.
  QTimer::singleShot(0, this, [this] { _normalize_top_toolbar_layout(); });
  if (qApp != nullptr) {
    // Timers and worker signals run in here. User input waits, so no second
    // font or theme change starts inside this one.
    const QPointer<MainWindow> self(this);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!self) {
      return;
    }
  }
  if (save) {
    config["app_font"] = font.toString().toStdString();
    _write_config();
  }
}

void MainWindow::select_app_font() {
  const std::optional<QFont> chosen =
      dialogs().get_font(this, QApplication::font(), QStringLiteral("Выбор шрифта"));
  if (chosen) {
    _set_app_font(*chosen, true);
  }
}

}  // namespace tarkvel
