/*
 * Turns mouse events on the native window into edge resizing and resize cursors. A move without
 * buttons runs the hit test and sets the cursor; a left press on an edge asks the window system to
 * resize, and if it refuses, the filter records the starting state and resizes the window itself
 * until a button release.
 */
#include "shell/frameless_filter.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include "shell/title_bar.h"

namespace tarkvel {

FramelessFilter::FramelessFilter(QWidget* window, TitleBar* title_bar)
    : QObject(window), window_(window), title_bar_(title_bar) {
  // An application filter is offered the events of the application's objects, so eventFilter first
  // narrows them to one window.
  qApp->installEventFilter(this);
}

FramelessFilter::~FramelessFilter() {
  // The override cursor belongs to the whole application and would otherwise outlast the filter.
  _restore_cursor();
}

WindowHit FramelessFilter::hit_at(const QPoint& global_pos) const {
  WindowHitInput in;
  in.pos = global_pos;
  in.frame = window_->frameGeometry();
  in.maximized = window_->isMaximized() || window_->isFullScreen();
  // The QPointer turns null once the title bar is destroyed; in.title then keeps its default.
  if (title_bar_ && title_bar_->isVisible()) {
    in.title = QRect(title_bar_->mapToGlobal(QPoint(0, 0)), title_bar_->size());
    const QWidget* child = title_bar_->childAt(title_bar_->mapFromGlobal(global_pos));
    in.over_title_button = qobject_cast<const QPushButton*>(child) != nullptr;
  }
  return window_hit_test(in);
}

void FramelessFilter::_show_band_cursor(WindowHit hit) {
  const Qt::CursorShape shape = window_hit_cursor(hit);
  if (shape == Qt::ArrowCursor) {
    _restore_cursor();
    return;
  }
  // setOverrideCursor pushes onto a stack. Changing the top entry instead keeps one push for the
  // one restore.
  if (cursor_overridden_) {
    QApplication::changeOverrideCursor(QCursor(shape));
  } else {
    QApplication::setOverrideCursor(QCursor(shape));
    cursor_overridden_ = true;
  }
}

void FramelessFilter::_restore_cursor() {
  if (cursor_overridden_) {
    QApplication::restoreOverrideCursor();
    cursor_overridden_ = false;
  }
}

bool FramelessFilter::eventFilter(QObject* obj, QEvent* event) {
  // Every mouse event of the window passes its native window first, before
  // the widget under the mouse sees it.
  QWindow* handle = window_->windowHandle();
  if (handle == nullptr || obj != handle) {
    return false;
  }
  switch (event->type()) {
    case QEvent::Leave:
    case QEvent::Hide:
      // During a manual resize the pointer may run ahead of the edge and leave the window, so the
      // cursor stays.
      if (!_manual_resize) {
        _restore_cursor();
      }
      return false;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (_manual_resize) {
        // The offset is taken from the press, not from the last move, so steps held back by the
        // minimum size add up to no drift. Pressed at (800, 300) and now at (830, 310), the offset
        // is (30, 10).
        const QRect frame = resized_frame(_manual_resize->start_frame, _manual_resize->edges,
                                          mouse->globalPos() - _manual_resize->start_cursor,
                                          window_->minimumSizeHint().expandedTo(window_->minimumSize()));
        window_->setGeometry(frame);
        return true;
      }
      if (mouse->buttons() == Qt::NoButton) {
        _show_band_cursor(hit_at(mouse->globalPos()));
      }
      return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) {
        return false;
      }
      const WindowHit hit = hit_at(mouse->globalPos());
      const Qt::Edges edges = window_hit_edges(hit);
      if (edges == Qt::Edges()) {
        return false;
      }
      // A double click on an edge starts no resize but is still consumed below, so the widget
      // under it does not get it.
      if (event->type() == QEvent::MouseButtonPress && !handle->startSystemResize(edges)) {
        _manual_resize = ManualResize{edges, window_->geometry(), mouse->globalPos()};
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (_manual_resize) {
        _manual_resize.reset();
        _show_band_cursor(hit_at(static_cast<QMouseEvent*>(event)->globalPos()));
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace tarkvel
