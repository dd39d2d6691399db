// The title bar: its buttons, theme sheet, drag threshold, double click and
// the move it does by hand where the window system offers none (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "shell/title_bar.h"

namespace tarkvel {
namespace {

// Drives a TitleBar that sits as the menu widget of a real, shown QMainWindow: the tests send it
// mouse events and button clicks, then read its texts, style sheet and drag state, and the
// window's own state or position. SetUp gives a test a new window, so no drag or maximised state
// carries over. A drag is seen through two optionals: a left press fills _press_global_pos, and
// reaching the threshold empties it and fills _manual_move, which then steers the window until the
// release.
class TitleBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(600, 400);
    window.move(200, 150);
    bar = new TitleBar(&window);
    // The window takes ownership of the bar here, so the fixture does not delete the raw pointer.
    window.setMenuWidget(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  QPoint on_title() const { return QPoint(200, 16); }

  QMainWindow window;
  TitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, BuiltWithItsButtonsAndTheRestoreState) {
  EXPECT_EQ(bar->objectName(), "TitleBar");
  EXPECT_EQ(bar->height(), 32);
  EXPECT_EQ(bar->_btn_min->text(), QString::fromUtf8("─"));
  EXPECT_EQ(bar->_btn_close->text(), QString::fromUtf8("✕"));
  EXPECT_EQ(bar->_btn_max->text(), QString::fromUtf8("□"));
  EXPECT_EQ(bar->_btn_max->toolTip(), QString::fromUtf8("Развернуть окно."));
  for (QPushButton* b : {bar->_btn_min, bar->_btn_max, bar->_btn_close}) {
    EXPECT_EQ(b->size(), QSize(44, 32));
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  }
  // If the label took mouse events itself, a press on the title text would not reach the bar and
  // start a drag.
  EXPECT_TRUE(bar->_title_label->testAttribute(Qt::WA_TransparentForMouseEvents));
  bar->set_title("Tarkvel v1");
  EXPECT_EQ(bar->_title_label->text(), "Tarkvel v1");
}

TEST_F(TitleBarTest, ThemeSheetTakesTheEntryOrTheClassicOne) {
  bar->set_theme("light");
  EXPECT_TRUE(
      bar->styleSheet().contains("#TitleBar { background: #ffffff; border-bottom: 1px solid #dde2ea; }"));
  EXPECT_TRUE(
      bar->styleSheet().contains("#win_min:hover, #win_max:hover { background: #eef1f6; color: #1a2332; }"));
  bar->set_theme("dark");
  EXPECT_TRUE(bar->styleSheet().contains("background: #080c0f;"));
  EXPECT_TRUE(bar->styleSheet().contains("#win_close:hover { background: #c42b1c; color: white; }"));
  const QString classic = TitleBar::style_sheet_for("classic");
  // The sheet is still the dark one when the loop starts, so the fallback has to replace it, not
  // leave the last theme in place.
  for (const QString key : {"", "solarized"}) {
    bar->set_theme(key);
    EXPECT_EQ(bar->styleSheet(), classic) << key.toStdString();
  }
  EXPECT_TRUE(classic.contains("#win_close:hover { background: #c42b1c; color: white; }"));
}

TEST_F(TitleBarTest, MaximiseButtonAndDoubleClickFollowTheWindowState) {
  QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, on_title());
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(bar->_btn_max->text(), QString::fromUtf8("❐"));
  EXPECT_EQ(bar->_btn_max->toolTip(), QString::fromUtf8("Восстановить размер окна."));
  EXPECT_FALSE(bar->_press_global_pos.has_value());
  bar->_btn_max->click();
  EXPECT_FALSE(window.isMaximized());
  EXPECT_EQ(bar->_btn_max->text(), QString::fromUtf8("□"));
  // The window is back to normal size here, so a right double click that toggled it would show up
  // as maximised.
  QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, on_title());
  EXPECT_FALSE(window.isMaximized());
}

TEST_F(TitleBarTest, DragStartsAtTheStartDragDistanceAndMovesTheWindowByHand) {
  const int d = QApplication::startDragDistance();
  const QPoint origin = window.pos();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, on_title());
  ASSERT_TRUE(bar->_press_global_pos.has_value());
  // One short of the distance: no move yet.
  QMouseEvent short_move(QEvent::MouseMove, on_title() + QPoint(d - 1, 0),
                         bar->mapToGlobal(on_title() + QPoint(d - 1, 0)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
  // sendEvent delivers at once, so the bar's state can be read on the next line. The event names
  // no changed button and the left one as held, as Qt reports a move during a drag.
  QApplication::sendEvent(bar, &short_move);
  EXPECT_TRUE(bar->_press_global_pos.has_value());
  EXPECT_FALSE(bar->_manual_move.has_value());
  // At the distance: the move starts; offscreen has no system move, so the bar follows the mouse.
  const QPoint start = on_title() + QPoint(d, 0);
  QMouseEvent at_distance(QEvent::MouseMove, start, bar->mapToGlobal(start), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
  QApplication::sendEvent(bar, &at_distance);
  EXPECT_FALSE(bar->_press_global_pos.has_value());
  ASSERT_TRUE(bar->_manual_move.has_value());
  // The offset is counted from where the drag started, not from the press, so the pixels spent
  // reaching the threshold are not added: with d = 10 the mouse ends 50 to the right of the press
  // and the window 40.
  const QPoint later_global = bar->mapToGlobal(start) + QPoint(40, 25);
  QMouseEvent follow(QEvent::MouseMove, bar->mapFromGlobal(later_global), later_global, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &follow);
  EXPECT_EQ(window.pos(), origin + QPoint(40, 25));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, bar->mapFromGlobal(later_global));
  EXPECT_FALSE(bar->_manual_move.has_value());
  EXPECT_FALSE(bar->_press_global_pos.has_value());
}

TEST_F(TitleBarTest, RightPressStoresNothingAndAnyReleaseClears) {
  QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, on_title());
  EXPECT_FALSE(bar->_press_global_pos.has_value());
  // Left is among the held buttons and 30 pixels exceed Qt's default distance of 10, yet no move
  // may start without a stored press.
  QMouseEvent both(QEvent::MouseMove, on_title() + QPoint(30, 0),
                   bar->mapToGlobal(on_title() + QPoint(30, 0)), Qt::NoButton,
                   Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &both);
  EXPECT_FALSE(bar->_manual_move.has_value());
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, on_title());
  // The left press has stored a position; releasing a different button must still drop it.
  QTest::mouseRelease(bar, Qt::MiddleButton, Qt::NoModifier, on_title());
  EXPECT_FALSE(bar->_press_global_pos.has_value());
}

TEST_F(TitleBarTest, CloseButtonClosesTheWindowItWasBuiltIn) {
  bar->_btn_close->click();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tarkvel
