// The window's place, size, maximised state and splitters: restored at start-up
// and at the first show, saved at close.
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include "app/config_values.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"
#include "mainwindow/settings/window_geometry.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

namespace {

// Keeps the window's placement in `config` between runs. _restore_window_state reads the maximised
// flag and the splitter sizes; the rectangle waits for _apply_pending_window_restore, which
// showEvent calls and which acts only while _window_restore_pending is set. There a usable
// `window_rect` wins over Qt's `window_geometry` bytes, the result is checked against the screens,
// and maximising comes last. _save_window_state writes both forms, so the second is there to fall
// back on.
QList<QRect> available_screen_areas() {
  QList<QRect> available;
  for (const QScreen* screen : QGuiApplication::screens()) {
    available.append(screen->availableGeometry());
  }
  return available;
}

}  // namespace

void MainWindow::_restore_window_state() {
  // Only remembered here: the normal rectangle has to be set before the window is maximised. A
  // value that gives no check state counts as not maximised.
  _window_maximized_pending = stored_check_state(config_lookup(config, "window_maximized")).value_or(false);
  for (const auto& [splitter, key] :
       {std::pair{main_splitter, "splitter_sizes"}, std::pair{left_splitter, "left_splitter_sizes"}}) {
    const Json* value = config_lookup(config, key);
    if (splitter == nullptr || value == nullptr) {
      continue;
    }
    // The list must have one size per pane, so sizes saved for another number of panes are dropped
    // and the splitter keeps its present division.
    if (const std::optional<QList<int>> sizes = splitter_sizes_from_json(*value, splitter->count())) {
      splitter->setSizes(*sizes);
    }
  }
}

void MainWindow::_apply_pending_window_restore() {
  if (!_window_restore_pending) {
    return;
  }
  // Cleared before the work, so a later show does not put a window the user has moved back at its
  // saved place.
  _window_restore_pending = false;
  if (const std::optional<QRect> rect = _load_saved_window_rect()) {
    setGeometry(*rect);
  } else if (const Json* geometry = config_lookup(config, "window_geometry")) {
    if (const std::optional<QByteArray> bytes = window_geometry_from_json(*geometry)) {
      restoreGeometry(saved_geometry_within_largest_screen(*bytes, available_screen_areas()));
    }
  }
  // The bytes given to restoreGeometry were reduced in size but not checked for place, so a window
  // saved on a screen since removed is brought back here.
  _ensure_window_rect_visible();
  if (_window_maximized_pending) {
    _window_maximized_pending = false;
    // Queued, so it runs from the event loop after the show event that led here has been handled.
    QTimer::singleShot(0, this, &QWidget::showMaximized);
  }
}

std::optional<QRect> MainWindow::_load_saved_window_rect() const {
  const Json* value = config_lookup(config, "window_rect");
  const std::optional<QRect> rect = value == nullptr ? std::nullopt : window_rect_from_json(*value);
  if (!rect) {
    return std::nullopt;
  }
  // Size first, then place: 5000 x 3000 at 0,0 with a single area of 1920 x 1040 at 0,0 becomes
  // 1920 x 1040, which shows enough to stay there.
  return _normalize_window_rect(within_largest_screen(*rect, available_screen_areas()));
}

QRect MainWindow::_normalize_window_rect(const QRect& rect) const {
  const QList<QRect> available = available_screen_areas();
  const QScreen* primary = QGuiApplication::primaryScreen();
  return normalize_window_rect(
      rect, available, primary == nullptr ? std::nullopt : std::optional(primary->availableGeometry()));
}

void MainWindow::_ensure_window_rect_visible() {
  if (isMaximized() || isFullScreen()) {
    return;
  }
  QRect rect = normalGeometry();
  if (rect.isNull() || rect.isEmpty()) {
    rect = geometry();
  }
  const QRect normalized = _normalize_window_rect(rect);
  if (normalized != rect) {
    setGeometry(normalized);
  }
}

void MainWindow::_save_window_state() {
  const QByteArray geometry = saveGeometry();
  if (!geometry.isEmpty()) {
    config["window_geometry"] = geometry.toBase64().toStdString();
  }
  // The rectangle the window has when not maximised, so leaving the maximised state after a
  // restart returns to it.
  QRect rect = normalGeometry();
  if (rect.isNull() || rect.isEmpty()) {
    rect = this->geometry();
  }
  if (!rect.isNull() && !rect.isEmpty()) {
    config["window_rect"] = {
        {"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
  }
  config["window_maximized"] = isMaximized();
  const auto sizes_json = [](const QSplitter* splitter) {
    Json list = Json::array();
    for (int size : splitter->sizes()) {
      list.push_back(size);
    }
    return list;
  };
  if (main_splitter != nullptr) {
    config["splitter_sizes"] = sizes_json(main_splitter);
  }
  // A collapsed left panel has width 0 in `splitter_sizes`, so the split it reopens at is saved on
  // its own.
  config["left_panel_collapsed"] = _left_panel_collapsed;
  Json last_sizes = Json::array();
  for (int size : _left_panel_last_sizes) {
    last_sizes.push_back(size);
  }
  config["left_panel_last_sizes"] = std::move(last_sizes);
  if (left_splitter != nullptr) {
    config["left_splitter_sizes"] = sizes_json(left_splitter);
  }
  _write_config();
}

}  // namespace tarkvel
