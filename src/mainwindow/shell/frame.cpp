// The frameless frame: the title bar, the edge bands and the first-start size.
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <algorithm>

#include "mainwindow/main_window.h"
#include "mainwindow/settings/window_geometry.h"
#include "shell/frameless_filter.h"
#include "shell/title_bar.h"
#include "shell/window_hit_test.h"
#include "traffic/traffic_window.h"

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>
#include <windowsx.h>
#endif

namespace tarkvel {

void MainWindow::_init_title_bar(const std::optional<QIcon>& app_icon) {
  _title_bar = new TitleBar(this);
  _title_bar->set_title(windowTitle());
  if (app_icon) {
    _title_bar->set_icon(*app_icon);
  }
  setMenuWidget(_title_bar);
#ifndef Q_OS_WIN
  _frameless_filter = new FramelessFilter(this, _title_bar);
#endif
}

void MainWindow::showEvent(QShowEvent* event) {
  _ensure_native_snap_styles();
  // The saved geometry, once, at the first show.
  _apply_pending_window_restore();
  _apply_dwm_window_attributes();
  if (_title_bar != nullptr) {
    _title_bar->sync_window_buttons();
  }
  QMainWindow::showEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && _title_bar != nullptr) {
    _title_bar->sync_window_buttons();
  }
  QMainWindow::changeEvent(event);
}

#ifdef Q_OS_WIN

void MainWindow::_ensure_native_snap_styles() {
  if (_native_snap_styles_applied) {
    return;
  }
  const auto hwnd = reinterpret_cast<HWND>(winId());
  if (hwnd == nullptr) {
    return;
  }
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG desired = style | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
  if (desired != style) {
    SetWindowLongW(hwnd, GWL_STYLE, desired);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  _native_snap_styles_applied = true;
}

void MainWindow::_apply_dwm_window_attributes() {
  const auto hwnd = reinterpret_cast<HWND>(winId());
  if (hwnd == nullptr) {
    return;
  }
  const DWORD no_colour = 0xFFFFFFFE;
  DwmSetWindowAttribute(hwnd, 34, &no_colour, sizeof(no_colour));
}

bool MainWindow::nativeEvent(const QByteArray& event_type, void* message, long* result) {
  if (event_type != "windows_generic_MSG" && event_type != "windows_dispatcher_MSG") {
    return QMainWindow::nativeEvent(event_type, message, result);
  }
  const MSG* msg = static_cast<const MSG*>(message);
  switch (msg->message) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      *result = 0;
      return true;
    case WM_NCACTIVATE:
      *result = 1;
      return true;
    case WM_NCHITTEST: {
      WindowHitInput in;
      in.pos = QPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
      in.frame = frameGeometry();
      in.maximized = isMaximized();
      if (_title_bar != nullptr) {
        in.title = QRect(_title_bar->mapToGlobal(QPoint(0, 0)), _title_bar->size());
        in.over_title_button =
            qobject_cast<QPushButton*>(_title_bar->childAt(_title_bar->mapFromGlobal(in.pos))) != nullptr;
      }
      const WindowHit hit = window_hit_test(in);
      if (hit != WindowHit::None) {
        *result = static_cast<long>(hit);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QMainWindow::nativeEvent(event_type, message, result);
}

#else

// The window system draws no frame for a frameless X11 or Wayland window and
// takes moves and resizes through startSystemMove/startSystemResize, so the
// style bits and the border colour have nothing to do here.
void MainWindow::_ensure_native_snap_styles() {
  _native_snap_styles_applied = true;
}

void MainWindow::_apply_dwm_window_attributes() {}

bool MainWindow::nativeEvent(const QByteArray& event_type, void* message, long* result) {
  return QMainWindow::nativeEvent(event_type, message, result);
}

#endif

namespace {

// The narrowest a widget's contents can be, below any explicit minimum width.
int contents_min_width(QWidget* widget) {
  QLayout* layout = widget->layout();
  return layout != nullptr ? layout->totalMinimumSize().width() : widget->minimumSizeHint().width();
}

// A hidden window lays its widgets out only when it is shown: lays out each
// widget from `window` down to `target` now, so `target` has its final size.
void lay_out_down_to(QWidget* window, QWidget* target) {
  QList<QWidget*> chain;
  for (QWidget* each = target; each != nullptr; each = each->parentWidget()) {
    chain.prepend(each);
    if (each == window) {
      break;
    }
  }
  for (QWidget* each : chain) {
    if (each->layout() != nullptr) {
      each->layout()->invalidate();
      each->layout()->activate();
    }
    if (auto* splitter = qobject_cast<QSplitter*>(each)) {
      splitter->setSizes(splitter->sizes());
    }
  }
}

// The splitter starts at 320 : 400 and shares any other width 3 : 2; the
// traffic panel's part of `available` by that rule.
constexpr int kStartLeft = 320;
constexpr int kStartRight = 400;

int traffic_share(int available) {
  const int start = kStartLeft + kStartRight;
  if (available <= start) {
    return std::max(0, available) * kStartRight / start;
  }
  return kStartRight + (available - start) * 2 / 5;
}

// The least splitter width whose share leaves the left column `left` pixels.
int least_width_for_left(int left) {
  const int start = kStartLeft + kStartRight;
  if (left <= kStartLeft) {
    return left * start / kStartLeft;
  }
  return start + ((left - kStartLeft) * 5 + 2) / 3;
}

}  // namespace

void MainWindow::_apply_first_start_size() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  _apply_first_start_size(screen != nullptr ? screen->availableGeometry() : QRect());
}

void MainWindow::_apply_first_start_size(const QRect& available) {
  if (main_splitter == nullptr || main_splitter->count() < 2 || traffic_window == nullptr) {
    return;
  }
  // A saved geometry or split that cannot be used leaves the window as at a
  // first start.
  const auto saved_bytes = config.find("window_geometry");
  const bool saved_geometry =
      _load_saved_window_rect().has_value() ||
      (saved_bytes != config.end() && window_geometry_from_json(*saved_bytes).has_value());
  const auto saved_sizes = config.find("splitter_sizes");
  const bool saved_splitter = saved_sizes != config.end() &&
                              splitter_sizes_from_json(*saved_sizes, main_splitter->count()).has_value();
  if (saved_geometry && saved_splitter) {
    return;
  }
  // Measure with the current style and fonts: hints cached before a theme
  // or font change are stale.
  ensurePolished();
  for (QLayout* each : findChildren<QLayout*>()) {
    each->invalidate();
  }
  // The traffic group's own minimum of 280 is far below what its controls
  // need with Linux fonts, so measure the group's contents instead.
  QWidget* left = main_splitter->widget(0);
  QWidget* right = main_splitter->widget(1);
  QWidget* traffic_group = traffic_window->parentWidget();
  const QMargins margins = right->layout() != nullptr ? right->layout()->contentsMargins() : QMargins();
  const int right_need = std::max(right->minimumSizeHint().width(),
                                  margins.left() + margins.right() + contents_min_width(traffic_group));
  // The pages scroll sideways when they are narrower than their contents;
  // at the first start they get the width they ask for when the screen has
  // the room (a scroll area asks for its contents' width and its bar).
  const int left_need = std::max(left->minimumSizeHint().width(), left->sizeHint().width());
  const int right_hint = std::max(right_need, right->sizeHint().width());
  if (!saved_geometry) {
    const QSize minimum = minimumSizeHint();
    const int chrome = minimum.width() - main_splitter->minimumSizeHint().width();
    // Wide enough, where the screen allows, that the traffic panel's share
    // leaves the left column the width it asks for.
    const int split_w = std::max(left_need + right_hint, least_width_for_left(left_need));
    int want_w = std::max(minimum.width(), chrome + main_splitter->handleWidth() + split_w);
    // The pages that scroll ask for their whole height, so nothing scrolls
    // while the screen has the room.
    int want_h = std::max(minimum.height(), sizeHint().height());
    if (available.isValid()) {
      want_w = std::min(want_w, available.width());
      want_h = std::min(want_h, available.height());
    }
    resize(want_w, want_h);
  }
  if (!saved_splitter) {
    // Lay the hidden window out now, so the splitter has its final width and
    // the sizes below are not spread again by the stretch factors when it is
    // first shown.
    lay_out_down_to(this, main_splitter);
    const int available = main_splitter->width() - main_splitter->handleWidth();
    // The traffic panel gets at least the share of the splitter's own start,
    // more where the left column does not need it for its pages, and less
    // only where the left column's controls would be cut.
    const int left_least = left->minimumSizeHint().width();
    const int wanted = std::max(traffic_share(available), std::min(right_hint, available - left_need));
    const int right = std::max(right_need, std::min(wanted, available - left_least));
    const QList<int> open = {std::max(1, available - right), right};
    if (_left_panel_collapsed) {
      // A restored collapse stays; the switch opens the panel at this split.
      _left_panel_last_sizes = open;
      main_splitter->setSizes({0, std::max(1, available)});
    } else {
      main_splitter->setSizes(open);
    }
  }
  const auto saved_left = config.find("left_splitter_sizes");
  if (left_splitter != nullptr && left_splitter->count() == 2 &&
      (saved_left == config.end() || !splitter_sizes_from_json(*saved_left, 2))) {
    // The splitter's own division would leave the adapter group a third of a
    // low window and blank space in a high one: the group gets the height it
    // needs, the messages the rest, and where both cannot have all they
    // need the group takes no more than half unless the messages need less.
    lay_out_down_to(this, left_splitter);
    const int height = left_splitter->height() - left_splitter->handleWidth();
    QWidget* messages = left_splitter->widget(1);
    const int messages_least = messages->minimumSizeHint().height();
    const int messages_need = std::max(messages_least, messages->sizeHint().height());
    // The height of the group at the width its area has: the status label
    // wraps. The area is not shown yet, so its contents still have an older
    // width.
    QWidget* pane = left_splitter->widget(0);
    const auto* area = qobject_cast<QScrollArea*>(pane);
    const QWidget* group = area != nullptr && area->widget() != nullptr ? area->widget() : pane;
    const QMargins frame = pane->contentsMargins();
    const int width = pane->width() - frame.left() - frame.right();
    const int group_need =
        group->hasHeightForWidth() ? group->heightForWidth(width) : group->sizeHint().height();
    const int adapter =
        std::min({group_need, std::max(height / 2, height - messages_need), height - messages_least});
    if (adapter > 0) {
      left_splitter->setSizes({adapter, height - adapter});
    }
  }
}

}  // namespace tarkvel
