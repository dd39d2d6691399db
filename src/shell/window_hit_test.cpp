/*
 * Classifies a cursor position on the window and turns the answer into what a resize needs. The
 * hit from window_hit_test feeds window_hit_cursor for the pointer shape and window_hit_edges for
 * the edge flags, which resized_frame accepts with a starting rectangle. Nothing is stored between
 * calls, so a drag has to supply its starting frame and its total movement each time.
 */
#include "shell/window_hit_test.h"

#include <algorithm>

namespace tarkvel {

WindowHit window_hit_test(const WindowHitInput& in) {
  const int x = in.pos.x();
  const int y = in.pos.y();
  if (!in.maximized) {
    // QRect::right()/bottom() are left + width - 1 and top + height - 1.
    const bool left = x <= in.frame.left() + RESIZE_BORDER_WIDTH;
    // With a frame 100 wide starting at 0, right() is 99, so this band is 93 to 99 and the left
    // one 0 to 6, seven pixels each. Neither test has an outer limit, so points beyond the frame
    // count as well.
    const bool right = x >= in.frame.right() - RESIZE_BORDER_WIDTH;
    const bool top = y <= in.frame.top() + RESIZE_BORDER_WIDTH;
    const bool bottom = y >= in.frame.bottom() - RESIZE_BORDER_WIDTH;
    if (top && left) {
      return WindowHit::TopLeft;
    }
    if (top && right) {
      return WindowHit::TopRight;
    }
    if (bottom && left) {
      return WindowHit::BottomLeft;
    }
    if (bottom && right) {
      return WindowHit::BottomRight;
    }
    if (top) {
      return WindowHit::Top;
    }
    if (bottom) {
      return WindowHit::Bottom;
    }
    if (left) {
      return WindowHit::Left;
    }
    if (right) {
      return WindowHit::Right;
    }
  }
  if (!in.title.isEmpty() && in.title.contains(in.pos) && !in.over_title_button) {
    return WindowHit::Caption;
  }
  return WindowHit::None;
}

Qt::Edges window_hit_edges(WindowHit hit) {
  switch (hit) {
    case WindowHit::Left:
      return Qt::LeftEdge;
    case WindowHit::Right:
      return Qt::RightEdge;
    case WindowHit::Top:
      return Qt::TopEdge;
    case WindowHit::Bottom:
      return Qt::BottomEdge;
    case WindowHit::TopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case WindowHit::TopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case WindowHit::BottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case WindowHit::BottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    case WindowHit::None:
    case WindowHit::Caption:
      break;
  }
  return {};
}

Qt::CursorShape window_hit_cursor(WindowHit hit) {
  switch (hit) {
    case WindowHit::Left:
    case WindowHit::Right:
      return Qt::SizeHorCursor;
    case WindowHit::Top:
    case WindowHit::Bottom:
      return Qt::SizeVerCursor;
    case WindowHit::TopLeft:
    case WindowHit::BottomRight:
      return Qt::SizeFDiagCursor;
    case WindowHit::TopRight:
    case WindowHit::BottomLeft:
      return Qt::SizeBDiagCursor;
    case WindowHit::None:
    case WindowHit::Caption:
      break;
  }
  return Qt::ArrowCursor;
}

}  // namespace tarkvel

namespace tarkvel {

QRect resized_frame(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum) {
  QRect r = start;
  // An unset QSize is -1 by -1; the floor of 1 keeps the result from becoming empty.
  const int min_w = std::max(1, minimum.width());
  const int min_h = std::max(1, minimum.height());
  if (edges & Qt::LeftEdge) {
    // Left 100, right 299 and a minimum of 150 cap the new left at 150, so a delta of 80 stops
    // there instead of at 180. A start narrower than the minimum is widened even at delta 0.
    r.setLeft(std::min(start.left() + delta.x(), start.right() - min_w + 1));
  } else if (edges & Qt::RightEdge) {
    r.setRight(std::max(start.right() + delta.x(), start.left() + min_w - 1));
  }
  if (edges & Qt::TopEdge) {
    r.setTop(std::min(start.top() + delta.y(), start.bottom() - min_h + 1));
  } else if (edges & Qt::BottomEdge) {
    r.setBottom(std::max(start.bottom() + delta.y(), start.top() + min_h - 1));
  }
  return r;
}

}  // namespace tarkvel
