// The window's place at the first show and its keys at close, on the one
// screen of the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSplitter>

#include "mainwindow/qt_geometry_bytes.h"
#include "mainwindow/settings_test_support.h"

namespace tarkvel {
namespace {

using test::Json;

// Expected positions are worked out from the live screen area rather than from fixed pixels, so
// the tests hold whatever size the platform gives its screen.
class WindowState : public test::SettingsWindowTest {
 protected:
  static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // Builds the object form the tests save under `window_rect`; the loader has to read these same
  // four keys back.
  static Json rect_json(const QRect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
  }
};

// A rectangle off the screen loses its saved size as well as its place. On an 800 by 600 area at
// the origin, the 400 by 300 one comes back as 720 by 420 at x (800 - 720) / 2 = 40 and y (600 -
// 420) / 2 = 90. A smaller area caps the size and the offset stays at 0.
TEST_F(WindowState, SavedRectangleIsKeptOnTheScreenOrCentredOnIt) {
  const QRect area = screen();
  const QRect on_screen(area.x() + 10, area.y() + 20, 700, 400);
  const QRect far_off(area.right() + 5000, area.y(), 400, 300);
  // An empty `rect` means the loader must report no rectangle at all, which differs from reporting
  // the centred one.
  const struct {
    const char* what;
    Json settings;
    std::optional<QRect> rect;
  } cases[] = {
      {"on the screen", {{"window_rect", rect_json(on_screen)}}, on_screen},
      {"off every screen",
       {{"window_rect", rect_json(far_off)}},
       QRect(area.x() + std::max(0, (area.width() - std::min(area.width(), 720)) / 2),
             area.y() + std::max(0, (area.height() - std::min(area.height(), 420)) / 2),
             std::min(area.width(), 720), std::min(area.height(), 420))},
      {"no rectangle", Json::object(), std::nullopt},
      {"a width of 0",
       {{"window_rect", Json::parse(R"({"x": 1, "y": 1, "width": 0, "height": 5})")}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = start_with(c.settings);
    EXPECT_EQ(w->_load_saved_window_rect(), c.rect);
  }
}

TEST_F(WindowState, QtGeometryStandsInForAMissingRectangleAndTheRestoreRunsOnce) {
  QByteArray geometry;
  QRect placed;
  {
    // The scope destroys this window before the next one starts; only the geometry bytes and the
    // expected rectangle outlive it.
    const auto w = start();
    w->show();
    QApplication::processEvents();
    placed = QRect(w->pos() + QPoint(15, 25), w->size());
    w->setGeometry(placed);
    QApplication::processEvents();
    geometry = w->saveGeometry();
  }
  // The rectangle key is present but holds a string, so it has to count as missing for the Qt
  // geometry to be used.
  const auto w =
      start_with({{"window_geometry", geometry.toBase64().toStdString()}, {"window_rect", "not an object"}});
  w->_apply_pending_window_restore();
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->geometry(), placed);
  EXPECT_FALSE(w->_window_restore_pending);

  // Later shows leave the geometry alone.
  const QRect moved(placed.topLeft() + QPoint(5, 5), placed.size());
  w->setGeometry(moved);
  w->hide();
  // With the restore no longer pending, this call must do nothing; a second restore would put the
  // window back at `placed`, 5 pixels off `moved`.
  w->_apply_pending_window_restore();
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->geometry(), moved);
}

TEST_F(WindowState, AHugeQtGeometryOfEveryVersionStartsOnTheScreen) {
  const QRect area = screen();
  const QRect huge(area.x(), area.y(), 30000, 30000);
  const QRect fits(area.x() + 10, area.y() + 30, 400, 300);
  for (const quint16 version : {0, 1, 2, 3}) {
    for (const quint8 maximized : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "version " << version << (maximized ? ", maximised" : ""));
      // A maximised window was saved at the screen's size over its normal
      // rectangle; restoreGeometry refuses a huge frame only when not maximised.
      const QByteArray bytes =
          test::qt_geometry(version, maximized ? fits : huge, huge, huge, maximized, 0x1D9D0CB, area.width());
      const auto w = start_with({{"window_geometry", bytes.toBase64().toStdString()}});
      w->_apply_pending_window_restore();
      w->show();
      QApplication::processEvents();
      // Leaves the maximised state, so that the checks below measure the normal rectangle and not
      // the maximised one.
      w->showNormal();
      QApplication::processEvents();
      // The contents may need more than the screen offers, so the bound is the larger of the two:
      // with an area 800 wide and a minimum of 900, a width of 900 passes.
      const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
      EXPECT_LE(w->width(), std::max(area.width(), least.width()));
      EXPECT_LE(w->height(), std::max(area.height(), least.height()));
      EXPECT_TRUE(w->geometry().intersects(area)) << w->geometry().x() << "," << w->geometry().y();
    }
  }
}

TEST_F(WindowState, MaximisedAtCloseOpensMaximisedOverTheNormalRectangle) {
  const auto w = start_with({{"window_maximized", true}});
  EXPECT_TRUE(w->_window_maximized_pending);
  // Applying the restore uses up the pending flag, yet the window becomes maximised only once
  // events run after the show. The check between `show` and `processEvents` depends on that order.
  w->_apply_pending_window_restore();
  EXPECT_FALSE(w->_window_maximized_pending);
  w->show();
  EXPECT_FALSE(w->isMaximized());  // first shown at the normal rectangle
  QApplication::processEvents();
  EXPECT_TRUE(w->isMaximized());
}

TEST_F(WindowState, SplittersTakeTheirSavedSizesOnlyWhenTheyFit) {
  // The restore comes before the show, and the sizes are read after events have run, when the
  // layout has settled.
  const auto shown_sizes = [](MainWindow& w) {
    w._apply_pending_window_restore();
    w.show();
    QApplication::processEvents();
    return w.main_splitter->sizes();
  };
  QList<int> main_default;
  {
    const auto w = start();
    main_default = shown_sizes(*w);
  }
  // The window opens at the width its contents need, so a collapsed left pane
  // is the one other split it can show.
  const int total = main_default[0] + main_default[1];
  // Saved sizes count as proportions of the real width: [0, 700] gives the right pane all of
  // `total`. A list that is too short or empty, or holds a negative number or a string, falls back
  // to the default split.
  const struct {
    Json sizes;
    QList<int> shown;
  } cases[] = {
      {Json::parse("[0, 700]"), {0, total}},       {Json::parse("[250]"), main_default},
      {Json::parse("[-1, 700]"), main_default},    {Json::parse("[]"), main_default},
      {Json::parse("[\"x\", 700]"), main_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.dump());
    const auto w = start_with({{"splitter_sizes", c.sizes}});
    EXPECT_EQ(shown_sizes(*w), c.shown);
  }
}

TEST_F(WindowState, ACollapsedPanelWithoutSavedSplitterSizesStartsCollapsed) {
  QList<int> first_start;
  {
    // The reference split comes from a window started without the collapse setting.
    const auto w = start();
    w->_apply_pending_window_restore();
    w->show();
    QApplication::processEvents();
    first_start = w->main_splitter->sizes();
  }
  // A first run collapsed and then killed: the collapse was saved, the sizes never were.
  for (const Json& last_sizes : {Json::parse("[320, 400]"), Json()}) {
    SCOPED_TRACE(last_sizes.dump());
    Json settings = {{"left_panel_collapsed", true}};
    if (!last_sizes.is_null()) {
      settings["left_panel_last_sizes"] = last_sizes;
    }
    const auto w = start_with(settings);
    w->_apply_pending_window_restore();
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->_left_panel_collapsed);
    // The collapsed pane's width goes to the other pane: a first start of 300 and 500 would show 0
    // and 800.
    EXPECT_EQ(w->main_splitter->sizes(), (QList<int>{0, first_start[0] + first_start[1]}));
    EXPECT_EQ(w->left_panel_toggle_action->text(), "▶ Панель");
    // Opened, the panel takes the split a first start gives.
    w->_toggle_left_panel();
    // Holds in both rounds, so a saved [320, 400] must lead to the same split as no saved sizes.
    EXPECT_EQ(w->main_splitter->sizes(), first_start);
  }
}

}  // namespace
}  // namespace tarkvel
