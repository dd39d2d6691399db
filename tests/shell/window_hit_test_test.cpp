// The hit-test of the frameless window's edges and caption, and the frame a
// manual resize gives.
#include <gtest/gtest.h>

#include "shell/window_hit_test.h"

namespace tarkvel {
namespace {

// A window at (100, 50), 800 x 600: right() is 899, bottom() is 649. The
// title bar spans the top 32 rows, its buttons the last 132 columns.
const QRect kFrame(100, 50, 800, 600);
// Its first seven rows, 50 to 56, also lie in the top resize band, so the caption starts at row 57
// and ends at row 81.
const QRect kTitle(100, 50, 800, 32);

// One mouse position with the state that decides its hit; pos uses the same coordinates as kFrame.
struct HitCase {
  const char* name;
  QPoint pos;
  bool maximized;
  bool over_button;
  WindowHit expected;
};

// The bands are seven pixels deep: 100 to 106 on the left, 893 to 899 on the right, 50 to 56 at
// the top, 643 to 649 at the bottom. Where two meet, the corner wins. Bands come before buttons,
// and buttons before the caption, so a button below the top band gives None. A maximised window
// has no bands, which leaves its top rows to the caption.
TEST(WindowHitTest, BandsCornersCaptionAndButtonsInTheirOrder) {
  const HitCase cases[] = {
      {"left band's inner pixel", {106, 300}, false, false, WindowHit::Left},
      {"one inside the left band", {107, 300}, false, false, WindowHit::None},
      {"outermost left pixel", {100, 300}, false, false, WindowHit::Left},
      {"right band's inner pixel", {893, 300}, false, false, WindowHit::Right},
      {"one inside the right band", {892, 300}, false, false, WindowHit::None},
      {"bottom band", {500, 643}, false, false, WindowHit::Bottom},
      {"above the bottom band", {500, 642}, false, false, WindowHit::None},
      {"top band over the title bar", {500, 56}, false, false, WindowHit::Top},
      {"top-left corner", {106, 56}, false, false, WindowHit::TopLeft},
      {"top-right corner over the close button", {899, 50}, false, true, WindowHit::TopRight},
      {"top band over a button", {850, 52}, false, true, WindowHit::Top},
      {"right band over a button", {895, 70}, false, true, WindowHit::Right},
      {"bottom-left corner", {100, 649}, false, false, WindowHit::BottomLeft},
      {"bottom-right corner", {899, 649}, false, false, WindowHit::BottomRight},
      {"caption below the top band", {500, 57}, false, false, WindowHit::Caption},
      {"caption on the title bar's last row", {500, 81}, false, false, WindowHit::Caption},
      {"below the title bar", {500, 82}, false, false, WindowHit::None},
      {"a title-bar button", {850, 70}, false, true, WindowHit::None},
      {"maximised: no top band, caption", {500, 52}, true, false, WindowHit::Caption},
      {"maximised: no corner", {100, 50}, true, false, WindowHit::Caption},
      {"maximised: no left band", {100, 300}, true, false, WindowHit::None},
      {"maximised: a button", {899, 50}, true, true, WindowHit::None},
  };
  for (const HitCase& c : cases) {
    WindowHitInput in{c.pos, kFrame, c.maximized, kTitle, c.over_button};
    EXPECT_EQ(window_hit_test(in), c.expected) << c.name;
  }
}

// The point (500, 60) is caption when kTitle is given. An empty rectangle contains no point, so
// nothing is left to hit, maximised or not.
TEST(WindowHitTest, WithoutTitleBarThereIsNoCaption) {
  EXPECT_EQ(window_hit_test({{500, 60}, kFrame, false, QRect(), false}), WindowHit::None);
  EXPECT_EQ(window_hit_test({{500, 60}, kFrame, true, QRect(), false}), WindowHit::None);
}

// Only the bands and corners name edges to drag; Caption and None give an empty set.
TEST(WindowHitTest, EdgesAndCursorsOfEachBand) {
  EXPECT_EQ(window_hit_edges(WindowHit::TopLeft), Qt::TopEdge | Qt::LeftEdge);
  EXPECT_EQ(window_hit_edges(WindowHit::BottomRight), Qt::BottomEdge | Qt::RightEdge);
  // A lone Qt::RightEdge is an enumerator, so it is wrapped to compare two flag sets.
  EXPECT_EQ(window_hit_edges(WindowHit::Right), Qt::Edges(Qt::RightEdge));
  EXPECT_EQ(window_hit_edges(WindowHit::Caption), Qt::Edges());
  EXPECT_EQ(window_hit_edges(WindowHit::None), Qt::Edges());
  EXPECT_EQ(window_hit_cursor(WindowHit::Left), Qt::SizeHorCursor);
  EXPECT_EQ(window_hit_cursor(WindowHit::Bottom), Qt::SizeVerCursor);
  // Opposite corners lie on one diagonal: SizeFDiagCursor runs from top left to bottom right,
  // SizeBDiagCursor the other way.
  EXPECT_EQ(window_hit_cursor(WindowHit::TopLeft), Qt::SizeFDiagCursor);
  EXPECT_EQ(window_hit_cursor(WindowHit::TopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(window_hit_cursor(WindowHit::Caption), Qt::ArrowCursor);
}

TEST(ResizedFrame, DraggedEdgesMoveAndTheOppositeOnesStay) {
  const QSize min(300, 200);
  EXPECT_EQ(resized_frame(kFrame, Qt::RightEdge | Qt::BottomEdge, {50, 20}, min), QRect(100, 50, 850, 620));
  // Moving the left edge by -30 shifts x from 100 to 70 and widens 800 to 830, so the right edge
  // stays put.
  EXPECT_EQ(resized_frame(kFrame, Qt::LeftEdge | Qt::TopEdge, {-30, -10}, min), QRect(70, 40, 830, 610));
  // Below the minimum the dragged edge stops; the other edge never moves.
  EXPECT_EQ(resized_frame(kFrame, Qt::LeftEdge, {700, 0}, min), QRect(600, 50, 300, 600));
  // 600 - 900 would be negative; the height stops at the minimum of 200 and y keeps its 50.
  EXPECT_EQ(resized_frame(kFrame, Qt::BottomEdge, {0, -900}, min), QRect(100, 50, 800, 200));
  EXPECT_EQ(resized_frame(kFrame, Qt::Edges(), {40, 40}, min), kFrame);
}

}  // namespace
}  // namespace tarkvel
