// The widgets that keep texts from outside and the font from cutting or
// widening the traffic window: a label that breaks anywhere, a scroll area
// that hands no width up, and column widths that follow the font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "traffic/outside_text_label.h"
#include "traffic/traffic_window.h"
#include "traffic/vertical_scroll_area.h"

namespace tarkvel {
namespace {

const QString kLongPath = QStringLiteral(
    "/home/engineer/Kalibrierdaten_Fahrzeugprojekt_2026_Motorsteuergeraet_Serienstand_Freigabe_Version_17/"
    "EEC1_Electronic_Engine_Controller_Signals.dbc");

// A word wider than the room breaks inside the word: the label asks for a
// few characters' width at least, about 80 at most, and for as many lines as
// the text needs at any width; a text whose words fit keeps the label's own word wrap.
TEST(OutsideTextLabel, BreaksAnywhereAndAsksForEveryLine) {
  OutsideTextLabel label(kLongPath);
  const QFontMetrics metrics = label.fontMetrics();
  const int whole = metrics.horizontalAdvance(kLongPath);
  EXPECT_LE(label.minimumSizeHint().width(), 5 * metrics.averageCharWidth());
  // Nor does the path make the panel ask for more than lines of 80 characters.
  EXPECT_LE(label.sizeHint().width(), 81 * metrics.averageCharWidth());
  for (const int width : {40, 120, 300, whole / 2}) {
    const int lines = static_cast<int>(std::ceil(double(whole) / width));
    EXPECT_GE(label.heightForWidth(width), lines * metrics.height()) << width;
  }
  EXPECT_EQ(label.text(), kLongPath);

  const QString sentence = QStringLiteral("Diagnostic Data Clear/Reset of Previously Active DTCs (DM3)");
  label.setText(sentence);
  QLabel plain(sentence);
  plain.setWordWrap(true);
  for (const int width : {150, 260, 2000}) {
    EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << width;
  }
}

// The area's least width is its own, not its contents': contents wider than
// the room scroll sideways instead of widening what holds the area.
TEST(VerticalScrollArea, NeverHandsTheContentsWidthUp) {
  auto* contents = new QWidget();
  auto* layout = new QVBoxLayout(contents);
  auto* wide = new QLabel(QStringLiteral("wide"));
  wide->setMinimumWidth(2000);
  layout->addWidget(wide);
  VerticalScrollArea area(contents);
  EXPECT_LT(area.minimumSizeHint().width(), 200);
  EXPECT_GE(area.sizeHint().width(), 2000);
  area.resize(300, 200);
  area.show();
  QApplication::processEvents();
  EXPECT_GT(area.horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(contents->width(), 2000);
}

int column_of(QTableView* table, const QString& label) {
  return *TrafficWindow::_find_column_index(table, label);
}

// Default widths follow the display font both ways; a width restored from
// the settings stays as it was saved through every later font change.
TEST(TrafficColumnWidths, DefaultsFollowTheFontAndSavedWidthsStay) {
  TrafficWindow window;
  QFont large(QStringLiteral("DejaVu Sans"), 14);
  QFont small(QStringLiteral("DejaVu Sans"), 7);
  window.set_display_font(small);
  const int dir = column_of(window.traffic_table, QStringLiteral("DIR"));
  const int id = column_of(window.traffic_table, QStringLiteral("ID"));
  EXPECT_EQ(window.traffic_table->columnWidth(dir), 60);  // the least
  window.set_display_font(large);
  const QFontMetrics metrics(large);
  for (QTableView* table :
       {static_cast<QTableView*>(window.traffic_table), static_cast<QTableView*>(window.request_table)}) {
    EXPECT_GT(table->columnWidth(dir), metrics.horizontalAdvance(QStringLiteral("RX[3/11]")));
    EXPECT_GT(table->columnWidth(id), metrics.horizontalAdvance(QStringLiteral("18EAFFF9")));
  }

  nlohmann::ordered_json widths = window.get_column_widths();
  widths["traffic"][dir] = 61;
  window.apply_column_widths(widths);
  window.set_display_font(small);
  window.set_display_font(large);
  EXPECT_EQ(window.traffic_table->columnWidth(dir), 61);
  EXPECT_GT(window.request_table->columnWidth(dir), 61);
  window.set_display_font(small);
  EXPECT_EQ(window.request_table->columnWidth(dir), 60);
}

}  // namespace
}  // namespace tarkvel
