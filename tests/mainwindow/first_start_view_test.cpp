// What a new user sees at the first start, on a laptop screen and maximised on
// a large one, in every theme and at 9 and 12 pt: the traffic panel's share of
// the window, the data of a frame whole, the detail texts whole, the message
// log's lines and the traffic views following their newest rows.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/test_util.h"
#include "decode/j1939.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

struct StartCase {
  const char* theme;
  int points;
  QSize screen;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) {
  return out << c.theme << ' ' << c.points << "pt " << c.screen.width() << 'x' << c.screen.height();
}

// A desktop panel along the bottom edge takes this much of the screen.
constexpr int kPanelHeight = 40;

// The longest name of the PGN map: "Diagnostic Data Clear/Reset of
// Previously Active DTCs (DM3)".
constexpr char kLongestNameId[] = "18FECC00";

class FirstStart : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    const StartCase& c = GetParam();
    const QFont font(QStringLiteral("DejaVu Sans"), c.points);
    const nlohmann::ordered_json settings{{"ui_theme", c.theme}, {"app_font", font.toString().toStdString()}};
    const QString folder = tmp.path() + "/" + APP_DATA_DIR_NAME;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(save_config(folder + "/" + CONFIG_NAME, settings).ok());
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QApplication::setFont(saved_font);
  }

  QRect available() const {
    const QSize screen = GetParam().screen;
    return QRect(0, 0, screen.width(), screen.height() - kPanelHeight);
  }
  bool laptop() const { return GetParam().screen.width() < 1920; }

  // Starts the window as the program does on this screen; on the large
  // screen it is then maximised.
  void start(MainWindow& w) {
    ASSERT_EQ(QApplication::font().pointSize(), GetParam().points);
    w._apply_first_start_size(available());
    w.show();
    QApplication::processEvents();
  }
  void maximise(MainWindow& w) {
    w.resize(available().size());
    QApplication::processEvents();
  }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  QFont saved_font = QApplication::font();
};

// The traffic panel's width from the splitter's own start: 320 : 400, and
// any width beyond that shared 3 : 2.
int parts_share(int splitter_room) {
  return 400 + (splitter_room - 720) * 2 / 5;
}

void expect_traffic_share(const MainWindow& w, const char* when) {
  const QList<int> sizes = w.main_splitter->sizes();
  ASSERT_EQ(sizes.size(), 2);
  const int room = sizes[0] + sizes[1];
  EXPECT_GE(sizes[1], parts_share(room)) << when << ": split " << sizes[0] << ':' << sizes[1];
  EXPECT_GE(sizes[0], w.main_splitter->widget(0)->minimumSizeHint().width()) << when;
}

TEST_P(FirstStart, TrafficPanelGetsAtLeastTheSplittersShare) {
  MainWindow w;
  start(w);
  expect_traffic_share(w, "first size");
  maximise(w);
  expect_traffic_share(w, "maximised");
}

QStringList frame_row(const char* id) {
  return {"1", "RX[3/11]", id, "8", "11 22 33 44 55 66 77 88", "..\"3DUfw.", "", "1"};
}

// On the laptop screen at 9 pt the eight bytes of a frame show whole beside
// the columns before them, and eight whole rows show.
class LaptopStart : public FirstStart {};

TEST_P(LaptopStart, DataShowsWholeInEightRows) {
  MainWindow w;
  start(w);
  TrafficWindow* traffic = w.traffic_window;
  traffic->set_traffic_enabled(true);
  traffic->set_ui_suspended(false);
  traffic->append_traffic(frame_row("18FEF100"));
  traffic->_flush_pending();
  QApplication::processEvents();
  QTableView* view = traffic->traffic_table;
  ASSERT_EQ(view->model()->rowCount(), 1);
  const QModelIndex data = view->model()->index(0, COL_DATA);
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  option.fontMetrics = QFontMetrics(view->font());
  option.widget = view;
  const int need = view->itemDelegate(data)->sizeHint(option, data).width();
  ASSERT_LE(need, view->columnWidth(COL_DATA));
  EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
  EXPECT_LE(view->columnViewportPosition(COL_DATA) + need, view->viewport()->width())
      << "DATA at " << view->columnViewportPosition(COL_DATA) << " needs " << need;
  EXPECT_GE(view->viewport()->height(), 8 * view->verticalHeader()->defaultSectionSize());
}

// The labels of both detail groups that show: a wrapping label is as high as
// its text needs at its width, any other as wide and high as its text.
QStringList cut_labels(TrafficWindow* traffic) {
  QStringList cut;
  for (QGroupBox* group : {traffic->j1939_group, traffic->dbc_group}) {
    for (QLabel* label : group->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(traffic)) {
        continue;
      }
      const QSize need =
          label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
      if (label->width() < need.width() || label->height() < need.height()) {
        cut << QStringLiteral("\"%1\": %2x%3 of %4x%5")
                   .arg(label->text())
                   .arg(label->width())
                   .arg(label->height())
                   .arg(need.width())
                   .arg(need.height());
      }
    }
  }
  return cut;
}

// Whether `label` lies in the view of the scroll area around the details as
// it is scrolled now.
bool in_view(QLabel* label, QScrollArea* area) {
  const QRect rect(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
  return area->viewport()->rect().contains(rect);
}

TEST_P(FirstStart, DetailTextsShowWhole) {
  MainWindow w;
  start(w);
  if (!laptop()) {
    maximise(w);
  }
  TrafficWindow* traffic = w.traffic_window;
  auto* area = qobject_cast<QScrollArea*>(traffic->details_splitter->widget(1));
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(cut_labels(traffic).isEmpty()) << "nothing selected\n"
                                             << cut_labels(traffic).join('\n').toStdString();
  // With nothing selected the placeholders show without scrolling, where
  // the room allows it beside eight rows of traffic.
  if (GetParam().points == 9 || !laptop()) {
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    for (QLabel* label :
         {traffic->j1939_summary_label, traffic->dbc_path_label, traffic->dbc_summary_label}) {
      EXPECT_TRUE(in_view(label, area)) << label->text().toStdString();
    }
  }

  traffic->j1939_pgn_names =
      load_j1939_pgn_map(QStringLiteral(TARKVEL_FIXTURES_DIR "/../../resources/j1939_pgn_map.json"));
  traffic->set_traffic_enabled(true);
  traffic->set_ui_suspended(false);
  traffic->append_traffic(frame_row(kLongestNameId));
  traffic->_flush_pending();
  TrafficWindow::_table_set_current_row(traffic->traffic_table, 0);
  QApplication::processEvents();
  QLabel* name = traffic->j1939_value_labels.value(QStringLiteral("name"));
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->text().startsWith(QStringLiteral("Diagnostic Data Clear"))) << name->text().toStdString();
  EXPECT_TRUE(cut_labels(traffic).isEmpty()) << "longest name\n"
                                             << cut_labels(traffic).join('\n').toStdString();
  // The name takes the group's width, so its words wrap whole.
  EXPECT_GE(name->width(), traffic->j1939_summary_label->width());
  int widest_word = 0;
  for (const QString& word : name->text().split(QLatin1Char(' '))) {
    widest_word = std::max(widest_word, name->fontMetrics().horizontalAdvance(word));
  }
  EXPECT_GE(name->width(), widest_word);
  // What the room cannot hold, the area scrolls to.
  area->ensureWidgetVisible(name, 0, 0);
  QApplication::processEvents();
  EXPECT_TRUE(in_view(name, area) || name->height() > area->viewport()->height());
}

// Where the third line of the log ends in its viewport, scrolled to the top, as
// its lines are laid out (a long line wraps): the height lines really take is
// more than the font's line spacing.
int third_line_bottom(QPlainTextEdit* log) {
  log->verticalScrollBar()->setValue(0);
  int seen = 0;
  for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    const int top = log->cursorRect(QTextCursor(block)).y();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      if (++seen == 3) {
        return top + static_cast<int>(std::ceil(line.y() - layout->lineAt(0).y() + line.height()));
      }
    }
  }
  return std::numeric_limits<int>::max();
}

TEST_P(FirstStart, MessageLogShowsThreeLines) {
  MainWindow w;
  start(w);
  QPlainTextEdit* log = w.msg_log;
  const int margins = static_cast<int>(std::ceil(2 * log->document()->documentMargin()));
  EXPECT_GE(log->viewport()->height(), 3 * log->fontMetrics().lineSpacing() + margins);
  log->clear();
  for (const char* text : {"Адаптер: первая строка", "Трасса: вторая строка", "DBC: третья строка"}) {
    w._log_event(QString::fromUtf8(text));
  }
  ASSERT_EQ(log->blockCount(), 3);
  QApplication::processEvents();
  EXPECT_LE(third_line_bottom(log), log->viewport()->height());
  w.resize(1, 1);
  QApplication::processEvents();
  EXPECT_GE(log->viewport()->height(), 3 * log->fontMetrics().lineSpacing() + margins) << "smallest window";
  EXPECT_LE(third_line_bottom(log), log->viewport()->height()) << "smallest window";
}

// An item of `text` in `table`'s font and style.
QStyleOptionViewItem item_option(QTableView* table, const QString& text) {
  QStyleOptionViewItem option;
  option.initFrom(table);
  option.font = table->font();
  option.fontMetrics = QFontMetrics(table->font());
  option.text = text;
  option.features = QStyleOptionViewItem::HasDisplay;
  option.widget = table;
  return option;
}

// The width a cell needs for `text` in `table`'s font and style.
int cell_need(QTableView* table, const QString& text) {
  const QStyleOptionViewItem option = item_option(table, text);
  return table->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table).width();
}

// What Qt shows of `text` in the cell of row 0, `column`: the text room is the
// cell the view gives (the section less its grid line) less the margins the
// style keeps at both sides of an item's text; a wider text is elided.
QString shown_in_cell(QTableView* table, int column, const QString& text) {
  QStyleOptionViewItem option = item_option(table, text);
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.rect = table->visualRect(table->model()->index(0, column));
  QStyle* style = table->style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, table) + 1;
  const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, table).width() - 2 * margin;
  return option.fontMetrics.elidedText(text, Qt::ElideRight, room);
}

// DIR holds a frame of the second of two channels in every view, the cyclic
// table's as well, and shows it whole.
TEST_P(FirstStart, DirHoldsTheSecondChannel) {
  MainWindow w;
  start(w);
  // A row in every table, so each gives its cells as it draws them.
  TrafficWindow* traffic = w.traffic_window;
  traffic->set_traffic_enabled(true);
  traffic->set_ui_suspended(false);
  for (const uint16_t key : {J2534_PIN_CAN_06_14, J2534_PIN_CAN_03_11}) {
    traffic->append_traffic(frame_row("18FEF100"), std::nullopt, key);
  }
  traffic->append_request(frame_row("18FEF100"));
  traffic->append_uds(frame_row("7E8"));
  traffic->set_trace_rows({frame_row("18FEF100")});
  traffic->_flush_pending();
  w.add_cycle_from_traffic(0x123, QByteArray(8, '\0'));
  QApplication::processEvents();

  const QString dir = QStringLiteral("RX[3/11]");
  int views = 0;
  for (QTableView* table : w.findChildren<QTableView*>()) {
    for (int c = 0; c < table->model()->columnCount(); ++c) {
      if (table->model()->headerData(c, Qt::Horizontal).toString() != QLatin1String("DIR")) {
        continue;
      }
      ++views;
      const std::string where = std::string(table->metaObject()->className()) + " in " +
                                table->parentWidget()->metaObject()->className();
      EXPECT_GE(table->columnWidth(c), cell_need(table, dir)) << where;
      ASSERT_GT(table->model()->rowCount(), 0) << where;
      EXPECT_EQ(shown_in_cell(table, c, dir).toStdString(), dir.toStdString())
          << where << ", DIR " << table->columnWidth(c) << " px";
    }
  }
  // Six traffic tables and the cyclic one.
  EXPECT_GE(views, 7);
}

std::vector<StartCase> start_cases() {
  std::vector<StartCase> cases;
  for (const char* theme : {"classic", "light", "dark"}) {
    for (const int points : {9, 12}) {
      for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080)}) {
        cases.push_back({theme, points, screen});
      }
    }
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<StartCase>& info) {
  return std::string(info.param.theme) + "_" + std::to_string(info.param.points) + "pt_" +
         std::to_string(info.param.screen.width()) + "x" + std::to_string(info.param.screen.height());
}

INSTANTIATE_TEST_SUITE_P(ThemesFontsScreens, FirstStart, ::testing::ValuesIn(start_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Laptop, LaptopStart,
                         ::testing::Values(StartCase{"classic", 9, {1366, 768}},
                                           StartCase{"light", 9, {1366, 768}},
                                           StartCase{"dark", 9, {1366, 768}}),
                         case_name);

// The running log follows its newest row across every change of its room
// until the user scrolls away from the end.
class Following : public FirstStart {
 protected:
  void fill(TrafficWindow* traffic, int rows) {
    for (int i = 0; i < rows; ++i) {
      traffic->append_traffic(frame_row("18FEF100"));
    }
    traffic->_flush_pending();
    QApplication::processEvents();
  }
};

bool at_end(const QTableView* view) {
  const QScrollBar* bar = view->verticalScrollBar();
  return bar->maximum() > 0 && bar->value() == bar->maximum();
}

TEST_P(Following, NewestRowStaysInViewAcrossChanges) {
  MainWindow w;
  start(w);
  TrafficWindow* traffic = w.traffic_window;
  traffic->group_by_id_checkbox->setChecked(false);
  traffic->set_traffic_enabled(true);
  traffic->set_ui_suspended(false);
  QTableView* view = traffic->traffic_table;
  fill(traffic, 200);
  ASSERT_TRUE(at_end(view));

  const std::pair<const char*, std::function<void()>> changes[] = {
      {"light theme",
       [&] { w.theme_combo->setCurrentIndex(w.theme_combo->findData(QStringLiteral("light"))); }},
      {"dark theme",
       [&] { w.theme_combo->setCurrentIndex(w.theme_combo->findData(QStringLiteral("dark"))); }},
      {"classic theme",
       [&] { w.theme_combo->setCurrentIndex(w.theme_combo->findData(QStringLiteral("classic"))); }},
      {"12 pt", [&] { w._set_app_font(QFont(QStringLiteral("DejaVu Sans"), 12), false); }},
      {"detail split lower table",
       [&] {
         const QList<int> sizes = traffic->details_splitter->sizes();
         traffic->details_splitter->setSizes({sizes[0] / 2, sizes[1] + sizes[0] - sizes[0] / 2});
       }},
      {"main split moved",
       [&] {
         const QList<int> sizes = w.main_splitter->sizes();
         w.main_splitter->setSizes({sizes[0] + 100, sizes[1] - 100});
       }},
      {"window lower", [&] { w.resize(w.width(), w.height() - 150); }},
      {"9 pt", [&] { w._set_app_font(QFont(QStringLiteral("DejaVu Sans"), 9), false); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    QApplication::processEvents();
    EXPECT_TRUE(at_end(view)) << name << ": " << view->verticalScrollBar()->value() << " of "
                              << view->verticalScrollBar()->maximum();
    fill(traffic, 5);
    EXPECT_TRUE(at_end(view)) << name << ", new rows";
  }

  // Scrolled away, the view stays where the user left it.
  view->verticalScrollBar()->setValue(10);
  w.theme_combo->setCurrentIndex(w.theme_combo->findData(QStringLiteral("light")));
  QApplication::processEvents();
  fill(traffic, 5);
  EXPECT_EQ(view->verticalScrollBar()->value(), 10);
  // Back at the end it follows again.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  const QList<int> sizes = traffic->details_splitter->sizes();
  traffic->details_splitter->setSizes({sizes[0] - 60, sizes[1] + 60});
  QApplication::processEvents();
  fill(traffic, 5);
  EXPECT_TRUE(at_end(view));
}

INSTANTIATE_TEST_SUITE_P(Laptop, Following,
                         ::testing::Values(StartCase{"classic", 9, {1366, 768}},
                                           StartCase{"dark", 9, {1366, 768}}),
                         case_name);

}  // namespace
}  // namespace tarkvel
