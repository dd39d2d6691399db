// Where a point of the frameless main window lands: a resize band along an
// edge, the caption (the title bar outside its buttons), or neither. One pure
// function serves the Windows hit-test message and the Linux press handling.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace tarkvel {

// Values are the Windows hit codes; None (0) means "let the widgets have it".
enum class WindowHit {
  None = 0,
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// Depth of each resize band beyond the frame's outermost pixel.
constexpr int RESIZE_BORDER_WIDTH = 6;

struct WindowHitInput {
  QPoint pos;   // the cursor, in the same coordinates as the rectangles
  QRect frame;  // the window's frame rectangle
  bool maximized = false;
  QRect title;                     // the title bar; empty when there is none
  bool over_title_button = false;  // the point is over one of the title bar's buttons
};

// Resize bands first (corners before edges), none while maximised; then the
// caption, except over a title-bar button.
WindowHit window_hit_test(const WindowHitInput& in);

// The edges a resize band moves; empty for the caption and None.
Qt::Edges window_hit_edges(WindowHit hit);

// The cursor that announces a resize band; Qt::ArrowCursor otherwise.
Qt::CursorShape window_hit_cursor(WindowHit hit);

}  // namespace tarkvel

namespace tarkvel {

// The frame after dragging the `edges` of `start` by `delta`, never smaller
// than `minimum`: the edges opposite the dragged ones stay where they were.
QRect resized_frame(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum);

}  // namespace tarkvel
