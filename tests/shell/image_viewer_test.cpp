// The picture viewer's fit, zoom limits, wheel, drag and full screen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "shell/image_viewer_dialog.h"

namespace tarkvel {
namespace {

// Drives the picture viewer dialog through its own methods and through events handed straight to
// its event filter, so most cases need no visible window. Results are read back from what a user
// would see: the percent in the scale label and the size of the image label. Expected numbers
// follow from the picture's size, which each test picks to make one limit take effect.
QPixmap picture(int w, int h) {
  QPixmap p(w, h);
  // A pixmap made from a size alone has undefined contents until it is filled.
  p.fill(Qt::darkCyan);
  return p;
}

// Strips the Russian caption and the percent sign. An empty label or other text gives 0, because
// toInt returns 0 when it cannot parse.
int shown_percent(const ImageViewerDialog& d) {
  QString text = d.scale_label->text();
  text.remove("Масштаб: ").remove('%');
  return text.toInt();
}

// A `dy` of 120 is one notch of an ordinary wheel. The helper also expects the filter to consume
// the event.
void wheel(ImageViewerDialog& d, QWidget* target, int dy, int dx = 0) {
  QWheelEvent ev(QPointF(5, 5), target->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(dx, dy), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  EXPECT_TRUE(d.eventFilter(target, &ev));
}

TEST(ImageViewer, ZoomStepsReadTheirPercentAndStopAtTheBounds) {
  ImageViewerDialog d("t", picture(200, 100));
  d._show_actual_size();
  EXPECT_EQ(shown_percent(d), 100);
  EXPECT_FALSE(d.fit_checkbox->isChecked());
  std::vector<int> up;
  for (int i = 0; i < 10; ++i) {
    d._zoom(1.25);
    up.push_back(shown_percent(d));
  }
  // The label cuts off fractions: the seventh step is 4.768 and reads 476. The ninth would be 7.45
  // and stops at 6.
  EXPECT_EQ(up, (std::vector<int>{125, 156, 195, 244, 305, 381, 476, 596, 600, 600}));
  EXPECT_EQ(d.image_label->size(), QSize(1200, 600));
  d._show_actual_size();
  std::vector<int> down;
  for (int i = 0; i < 12; ++i) {
    d._zoom(0.8);
    down.push_back(shown_percent(d));
  }
  // The first 10 is 0.8 to the tenth power, 0.107, cut off; the later ones are the lower bound
  // itself.
  EXPECT_EQ(down, (std::vector<int>{80, 64, 51, 40, 32, 26, 20, 16, 13, 10, 10, 10}));
  d._show_actual_size();
  d._zoom(0.8);
  d._zoom(1.25);
  EXPECT_EQ(shown_percent(d), 100);
  wheel(d, d.image_label, 120);
  wheel(d, d.image_label, -120);
  // Unlike the 0.8 and 1.25 pair, one notch up and one down do not cancel: 1.1 times 0.9 is 0.99.
  EXPECT_EQ(shown_percent(d), 99);
}

TEST(ImageViewer, WheelReachesTheUpperBoundAtTheNineteenthStep) {
  ImageViewerDialog d("t", picture(50, 50));
  d._show_actual_size();
  for (int i = 0; i < 18; ++i) {
    wheel(d, d.scroll->viewport(), 120);
  }
  // 1.1 to the 18th power is 5.5599; one more notch would give 6.116 and is held at 6.
  EXPECT_EQ(shown_percent(d), 555);
  wheel(d, d.scroll->viewport(), 120);
  EXPECT_EQ(shown_percent(d), 600);
  // A sideways wheel is taken with neither zoom nor scroll.
  wheel(d, d.image_label, 0, 120);
  EXPECT_EQ(shown_percent(d), 600);
}

TEST(ImageViewer, FitScalesToTheViewportLessItsMarginBothWays) {
  ImageViewerDialog d("t", picture(2400, 1500));
  d.scroll->viewport()->resize(1000, 600);
  d._update_image();
  // The margin takes 8 pixels each way, leaving 992 x 592. The height decides: 592 / 1500 is
  // 0.3947, and 2400 times that is 947.
  EXPECT_EQ(d.image_label->size(), QSize(947, 592));
  EXPECT_EQ(shown_percent(d), 39);

  ImageViewerDialog small("t", picture(100, 50));
  small.scroll->viewport()->resize(1000, 600);
  small._update_image();
  // Fitting also enlarges, and it may pass the 600 percent bound that holds for zooming: 992 / 100
  // is 9.92.
  EXPECT_EQ(small.image_label->size(), QSize(992, 496));
  EXPECT_EQ(shown_percent(small), 992);
  // 9.92 times 0.9 is 8.93, still above 6, so a step down drops straight to 6.
  small._zoom(0.9);  // from 9.92 the next step lands on the bound
  EXPECT_EQ(small.image_label->size(), QSize(600, 300));
  EXPECT_FALSE(small.fit_checkbox->isChecked());

  ImageViewerDialog tiny("t", picture(5, 5));
  tiny.scroll->viewport()->resize(6, 400);
  tiny._update_image();
  // A viewport 6 pixels wide is narrower than the margin, yet the picture keeps a width of 1.
  EXPECT_EQ(tiny.image_label->width(), 1);
  tiny._show_actual_size();
  for (int i = 0; i < 12; ++i) {
    tiny._zoom(0.8);
  }
  // At the lower bound 5 pixels would scale to 0.5; the size stays at 1 x 1.
  EXPECT_EQ(tiny.image_label->size(), QSize(1, 1));
}

TEST(ImageViewer, FirstFitWaitsForTheEventLoopAndNullPictureShowsNothing) {
  ImageViewerDialog d("t", picture(300, 200));
  EXPECT_TRUE(d.scale_label->text().isEmpty());
  d.show();
  // Runs the event loop, in which the first fit takes place.
  QTest::qWait(20);
  EXPECT_TRUE(d.scale_label->text().startsWith("Масштаб: "));
  EXPECT_TRUE(d.fit_checkbox->isChecked());

  ImageViewerDialog empty("t", QPixmap());
  // Zooming a null picture must leave the label empty.
  empty._zoom(1.25);
  EXPECT_TRUE(empty.scale_label->text().isEmpty());
  EXPECT_TRUE(empty.image_label->pixmap(Qt::ReturnByValue).isNull());
}

TEST(ImageViewer, UncheckingFitKeepsTheScaleAndCheckingFitsAgain) {
  ImageViewerDialog d("t", picture(2400, 1500));
  d.scroll->viewport()->resize(1000, 600);
  d._update_image();
  // Unchecking must hold the fitted 39 percent, not jump to actual size.
  d.fit_checkbox->setChecked(false);
  EXPECT_EQ(shown_percent(d), 39);
  d.resize(400, 300);  // manual mode: a resize keeps the picture
  EXPECT_EQ(shown_percent(d), 39);
  d._show_actual_size();
  // Restores the viewport of the first fit, so the same 39 percent is expected.
  d.scroll->viewport()->resize(1000, 600);
  d.fit_checkbox->setChecked(true);
  EXPECT_EQ(shown_percent(d), 39);
}

TEST(ImageViewer, LeftDragPansAndOtherButtonsDoNot) {
  ImageViewerDialog d("t", picture(3000, 3000));
  d.resize(600, 500);
  d.show();
  // The dialog must be laid out first: a scroll bar clamps setValue to its range, and 500 would
  // not fit an empty one.
  QTest::qWait(20);
  d._show_actual_size();
  d.scroll->horizontalScrollBar()->setValue(500);
  d.scroll->verticalScrollBar()->setValue(500);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(100, 100), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  // False means the event was left for normal handling.
  EXPECT_FALSE(d.eventFilter(d.image_label, &right));
  EXPECT_FALSE(d._drag_active);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(100, 100), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(d.eventFilter(d.image_label, &press));
  EXPECT_EQ(d.image_label->cursor().shape(), Qt::ClosedHandCursor);
  // A move names no button of its own; the held left button appears only in the buttons state.
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(130, 120), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  EXPECT_TRUE(d.eventFilter(d.image_label, &move));
  // The picture follows the pointer, so the bars go back by the distance moved: 500 - 30 and 500 -
  // 20.
  EXPECT_EQ(d.scroll->horizontalScrollBar()->value(), 470);
  EXPECT_EQ(d.scroll->verticalScrollBar()->value(), 480);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 30), QPointF(130, 120), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  EXPECT_TRUE(d.eventFilter(d.image_label, &release));
  EXPECT_FALSE(d._drag_active);
  EXPECT_EQ(d.image_label->cursor().shape(), Qt::OpenHandCursor);
  // A press on the viewport around the picture starts no drag.
  EXPECT_FALSE(d.eventFilter(d.scroll->viewport(), &press));
}

TEST(ImageViewer, FullScreenTogglesAndEscapeOnlyLeavesIt) {
  ImageViewerDialog d("t", picture(100, 100));
  d.show();
  // Leaving when not in full screen must change nothing.
  d._leave_fullscreen();
  EXPECT_FALSE(d.isFullScreen());
  d._toggle_fullscreen();
  EXPECT_TRUE(d.isFullScreen());
  // The button names the state a click leads to, so its text changes both ways.
  EXPECT_EQ(d.fullscreen_button->text(), "Обычный размер");
  d._leave_fullscreen();
  EXPECT_FALSE(d.isFullScreen());
  EXPECT_EQ(d.fullscreen_button->text(), "Во весь экран");
}

TEST(ImageViewer, AHugeScaleIsCappedInPixelsAndTheLabelShowsTheCappedScale) {
  ImageViewerDialog d("t", picture(1000, 1000));
  d._show_actual_size();
  // 16 Mi pixels hold at most 4096 x 4096 of a square picture: from there on
  // "+" no longer grows it, and the label says so.
  std::vector<int> up;
  for (int i = 0; i < 8; ++i) {
    d._zoom(1.25);
    const QSize shown = d.image_label->size();
    EXPECT_LE(static_cast<qint64>(shown.width()) * shown.height(), ImageViewerDialog::MAX_SCALED_PIXELS);
    EXPECT_EQ(shown.width(), shown.height());
    // For a picture 1000 pixels wide, a tenth of the width is the percent: 1562 gives 156.
    EXPECT_EQ(shown_percent(d), shown.width() / 10) << "step " << i + 1;
    up.push_back(shown_percent(d));
  }
  // Step six is 3814 pixels square and fits. Step seven would be 4768, over the cap, and becomes
  // 4096, shown as 409.
  EXPECT_EQ(up, (std::vector<int>{125, 156, 195, 244, 305, 381, 409, 409}));
  // "-" goes down from the scale shown, not from one that was never reached.
  d._zoom(0.8);
  // 4.096 times 0.8 is 3.2768.
  EXPECT_EQ(shown_percent(d), 327);
  d._show_actual_size();
  // A single large step meets the same cap: 6000 pixels a side becomes 4096.
  d._zoom(6.0);
  EXPECT_EQ(shown_percent(d), 409);
}

}  // namespace
}  // namespace tarkvel
