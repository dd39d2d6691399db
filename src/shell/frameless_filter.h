// Linux side of the frameless main window: presses in the resize bands along
// the window's edges reach the window system, also where child widgets cover
// the edge, and the bands show resize cursors. Installed on the application,
// it watches only the native window of its own window.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <optional>

#include "shell/window_hit_test.h"

class QWidget;

namespace tarkvel {

class TitleBar;

class FramelessFilter : public QObject {
 public:
  // `window` owns the filter; `title_bar` may be null.
  FramelessFilter(QWidget* window, TitleBar* title_bar);
  ~FramelessFilter() override;

  bool eventFilter(QObject* obj, QEvent* event) override;

  // Where a global point lands on the window now.
  WindowHit hit_at(const QPoint& global_pos) const;

  // A resize the filter does by hand where the window system refuses one.
  struct ManualResize {
    Qt::Edges edges;
    QRect start_frame;
    QPoint start_cursor;
  };
  std::optional<ManualResize> _manual_resize;

 private:
  void _show_band_cursor(WindowHit hit);
  void _restore_cursor();

  QWidget* window_;
  QPointer<TitleBar> title_bar_;
  bool cursor_overridden_ = false;
};

}  // namespace tarkvel
