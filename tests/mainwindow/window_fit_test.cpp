// The window on a laptop screen: in every theme and at the interface font
// sizes people use, both windows fit the screen's available area, and at every
// size the window allows no control is cut.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <algorithm>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/style_sheets.h"
#include "support/image_contrast.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

struct FitCase {
  const char* theme;
  int point_size;
  QSize screen;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
  return out << c.theme << ' ' << c.point_size << "pt " << c.screen.width() << 'x' << c.screen.height();
}

// A desktop panel along the bottom edge takes this much of the screen.
constexpr int kPanelHeight = 40;

QRect available_area(const QSize& screen) {
  return QRect(0, 0, screen.width(), screen.height() - kPanelHeight);
}

QString describe(const QWidget* widget) {
  QString text;
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    text = button->text();
  } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    text = label->text();
  } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    text = combo->currentText();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    text = edit->text();
  }
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

// The width a line edit needs to show all of its text: its size hint is the
// frame and margins around seventeen 'x'.
int line_edit_need(const QLineEdit* edit) {
  const QFontMetrics metrics = edit->fontMetrics();
  return edit->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x')) +
         metrics.horizontalAdvance(edit->text()) + 1;
}

// Every visible control of `root` that is cut: a button, check box, combo box
// or label narrower than its minimum size hint, a line edit too narrow for its
// text, or a control that reaches beyond its parent.
QStringList cut_controls(QWidget* root) {
  QStringList cut;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // The tab bars' own scroll buttons take the width their bar gives them.
    if (!widget->isVisible() || widget->window() != root->window() ||
        qobject_cast<QTabBar*>(widget->parentWidget()) != nullptr) {
      continue;
    }
    const bool measured =
        qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
        (qobject_cast<QLabel*>(widget) != nullptr && !widget->objectName().startsWith("qt_"));
    const auto* edit = qobject_cast<QLineEdit*>(widget);
    // A combo box's own editor is measured with its combo box.
    const bool own_edit = edit != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) == nullptr;
    int need = 0;
    if (measured) {
      need = widget->minimumSizeHint().width();
    } else if (own_edit && !edit->text().isEmpty()) {
      // A field narrower than its text cuts it, whatever width it was given.
      need = line_edit_need(edit);
    } else {
      continue;
    }
    if (widget->width() < need) {
      cut << QStringLiteral("%1: %2 < %3").arg(describe(widget)).arg(widget->width()).arg(need);
    }
    const QWidget* parent = widget->parentWidget();
    if (parent != nullptr && !parent->rect().contains(widget->geometry())) {
      cut << QStringLiteral("%1 outside its parent").arg(describe(widget));
    }
  }
  return cut;
}

// Shows each page of each tab widget of `root` in turn and collects what is cut.
QStringList cut_on_every_page(QWidget* root, const QString& where) {
  QStringList cut;
  QStringList seen;
  const auto collect = [&](const QString& page) {
    QApplication::processEvents();
    for (const QString& line : cut_controls(root)) {
      // A control outside the tab widgets is named once, on the first page.
      if (!seen.contains(line)) {
        seen << line;
        cut << QStringLiteral("%1, %2: %3").arg(where, page, line);
      }
    }
  };
  collect(QStringLiteral("first pages"));
  for (QTabWidget* tabs : root->findChildren<QTabWidget*>()) {
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      collect(tabs->tabText(i));
    }
    tabs->setCurrentIndex(shown);
  }
  return cut;
}

class WindowFit : public ::testing::TestWithParam<FitCase> {
 protected:
  void SetUp() override {
    saved_font = QApplication::font();
    font = QFont(QStringLiteral("DejaVu Sans"), GetParam().point_size);
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QApplication::setFont(saved_font);
  }

  // A first start with this theme and font saved.
  void save_start_settings() {
    nlohmann::ordered_json settings{{"ui_theme", GetParam().theme},
                                    {"app_font", font.toString().toStdString()}};
    const QString folder = tmp.path() + "/" + APP_DATA_DIR_NAME;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(save_config(folder + "/" + CONFIG_NAME, settings).ok());
  }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  QFont saved_font;
  QFont font;
};

// A first start with this theme and font saved: the window opens within the
// available area, can be made no smaller than fits there, and shows every
// control whole at that smallest size, at its first size and with the main
// splitter's handle at either end.
TEST_P(WindowFit, MainWindowFitsAndCutsNoControl) {
  const FitCase& c = GetParam();
  save_start_settings();
  MainWindow w;
  ASSERT_EQ(QApplication::font().pointSize(), c.point_size);
  ASSERT_EQ(w.theme_combo->currentData().toString(), c.theme);
  const QRect available = available_area(c.screen);
  w._apply_first_start_size(available);
  w.show();
  QApplication::processEvents();

  EXPECT_LE(w.width(), available.width());
  EXPECT_LE(w.height(), available.height());
  const QSize smallest = w.minimumSize().expandedTo(w.minimumSizeHint());
  EXPECT_LE(smallest.width(), available.width());
  EXPECT_LE(smallest.height(), available.height());

  const QSize first = w.size();
  QStringList cut = cut_on_every_page(&w, QStringLiteral("first size"));
  const QList<int> sizes = w.main_splitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  w.main_splitter->setSizes({1, total});
  cut << cut_on_every_page(&w, QStringLiteral("traffic panel widest"));
  w.main_splitter->setSizes({total, 1});
  cut << cut_on_every_page(&w, QStringLiteral("left column widest"));
  w.resize(1, 1);
  QApplication::processEvents();
  EXPECT_EQ(w.size(), smallest);
  cut << cut_on_every_page(&w, QStringLiteral("smallest size"));
  EXPECT_TRUE(cut.isEmpty()) << "first size " << first.width() << 'x' << first.height() << ", smallest "
                             << smallest.width() << 'x' << smallest.height() << "\n"
                             << cut.join('\n').toStdString();
}

// The traffic window shown as a window of its own, as the picture program
// shows it.
TEST_P(WindowFit, TrafficWindowOnItsOwnFitsAndCutsNoControl) {
  const FitCase& c = GetParam();
  QApplication::setFont(font);
  const QString theme = QString::fromLatin1(c.theme);
  qApp->setStyleSheet(theme == "light"  ? get_light_stylesheet()
                      : theme == "dark" ? get_dark_stylesheet()
                                        : "");
  TrafficWindow window;
  window.set_ui_theme(theme);
  window.set_display_font(font);
  window.show();
  QApplication::processEvents();
  const QRect available = available_area(c.screen);
  const QSize smallest = window.minimumSize().expandedTo(window.minimumSizeHint());
  EXPECT_LE(smallest.width(), available.width());
  EXPECT_LE(smallest.height(), available.height());
  window.resize(1, 1);
  QApplication::processEvents();
  const QStringList cut = cut_on_every_page(&window, QStringLiteral("smallest size"));
  EXPECT_TRUE(cut.isEmpty()) << "smallest " << smallest.width() << 'x' << smallest.height() << "\n"
                             << cut.join('\n').toStdString();
}

// The window in use rather than only started.
class WindowInUse : public WindowFit {
 protected:
  // A first start, shown at its first size.
  void start(MainWindow& w) {
    ASSERT_EQ(QApplication::font().pointSize(), GetParam().point_size);
    w._apply_first_start_size(available_area(GetParam().screen));
    w.show();
    QApplication::processEvents();
  }
};

// Brings every tab page that holds `widget` to the front.
void show_page_of(QWidget* widget) {
  for (QWidget* child = widget; child->parentWidget() != nullptr; child = child->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr) {
      tabs->setCurrentWidget(child);
    }
  }
  QApplication::processEvents();
}

QStringList traffic_row(const char* id, const char* dir = "RX") {
  return {"1", dir, id, "8", "FF FF FF FF FF FF FF FF", "........", "", "1"};
}

// Texts from outside (PGN names, DBC names, a file path) never widen the
// window: after selecting rows with long names and loading a DBC from a
// folder with a long name, the window keeps its size and its minimum stays
// within the screen.
TEST_P(WindowInUse, OutsideTextsNeverWidenTheWindow) {
  save_start_settings();
  MainWindow w;
  start(w);
  const QRect available = available_area(GetParam().screen);
  const QSize first = w.size();
  ASSERT_LE(first.width(), available.width());
  TrafficWindow* traffic = w.traffic_window;
  traffic->set_traffic_enabled(true);
  // Showing the window moved it, which pauses the tables for a moment.
  traffic->set_ui_suspended(false);
  // DM3, DM2 and a transport message by their PGN names, then a DBC message
  // and signals with long names.
  for (const char* id : {"18FECC00", "18FECBFE", "18EC00F9", "0CF004FE"}) {
    traffic->append_traffic(traffic_row(id));
  }
  traffic->_flush_pending();
  const auto select_every_row = [&](const QString& when) {
    const int rows = traffic->traffic_table->model()->rowCount();
    ASSERT_EQ(rows, 4);
    for (int row = 0; row < rows; ++row) {
      TrafficWindow::_table_set_current_row(traffic->traffic_table, row);
      QApplication::processEvents();
      const QString step =
          QStringLiteral("%1, row %2").arg(when, traffic->_table_text(traffic->traffic_table, row, 2));
      const QSize least = w.minimumSize().expandedTo(w.minimumSizeHint());
      EXPECT_LE(least.width(), available.width()) << step.toStdString();
      EXPECT_LE(least.height(), available.height()) << step.toStdString();
      EXPECT_EQ(w.size(), first) << step.toStdString();
    }
  };
  select_every_row(QStringLiteral("no DBC"));
  const QString folder =
      tmp.path() + QStringLiteral(
                       "/Kalibrierdaten_Fahrzeugprojekt_2026_Motorsteuergeraet_Serienstand/"
                       "Freigabe_Version_17_final_mit_Korrekturen_der_Signalnamen");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/EEC1_Electronic_Engine_Controller_Signals.dbc");
  ASSERT_TRUE(QFile::copy(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/long_names.dbc"), path));
  ASSERT_TRUE(traffic->load_dbc_file(path, true));
  select_every_row(QStringLiteral("DBC loaded"));
}

QWheelEvent wheel_at(QWidget* widget, int steps) {
  const QPointF centre = QRectF(widget->rect()).center();
  return QWheelEvent(centre, widget->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120 * steps),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
}

// In the pages that scroll, a combo box or spin box without the focus keeps
// its value under the wheel and the page scrolls instead; with the focus it
// takes the wheel.
TEST_P(WindowInUse, WheelScrollsThePageOverUnfocusedBoxes) {
  save_start_settings();
  MainWindow w;
  start(w);
  w.resize(1, 1);
  QApplication::processEvents();
  QApplication::setActiveWindow(&w);
  int boxes = 0;
  int scrolled = 0;
  for (QScrollArea* area : w.findChildren<QScrollArea*>()) {
    if (area->widget() == nullptr) {
      continue;
    }
    QList<QWidget*> controls;
    for (QComboBox* combo : area->widget()->findChildren<QComboBox*>()) {
      controls << combo;
    }
    for (QAbstractSpinBox* spin : area->widget()->findChildren<QAbstractSpinBox*>()) {
      controls << spin;
    }
    for (QWidget* control : controls) {
      auto* combo = qobject_cast<QComboBox*>(control);
      if (!control->isEnabled() || (combo != nullptr && combo->count() < 2)) {
        continue;
      }
      show_page_of(control);
      ++boxes;
      const std::string name = describe(control).toStdString();
      const auto value = [&] {
        return combo != nullptr ? QString::number(combo->currentIndex())
                                : static_cast<QAbstractSpinBox*>(control)->text();
      };
      const QString before = value();
      QScrollBar* bar = area->verticalScrollBar();
      for (const int steps : {-1, 1}) {
        bar->setValue(steps < 0 ? bar->minimum() : bar->maximum());
        const int scroll_before = bar->value();
        QWheelEvent wheel = wheel_at(control, steps);
        QApplication::sendEvent(control, &wheel);
        EXPECT_EQ(value(), before) << name;
        if (bar->maximum() > bar->minimum()) {
          EXPECT_NE(bar->value(), scroll_before) << name;
          ++scrolled;
        }
      }
      control->setFocus();
      ASSERT_TRUE(control->hasFocus()) << name;
      // Down from the first item, up from the last.
      const bool last = combo != nullptr && combo->currentIndex() == combo->count() - 1;
      QWheelEvent wheel = wheel_at(control, last ? 1 : -1);
      QApplication::sendEvent(control, &wheel);
      EXPECT_NE(value(), before) << name << " with the focus";
      control->clearFocus();
    }
  }
  // The adapter group, the CAN, UDS and cycle pages each hold a box.
  EXPECT_GE(boxes, 4);
  EXPECT_GT(scrolled, 0);
}

// The inside of a field, where its text is drawn, away from its frame.
int text_contrast(QLineEdit* edit) {
  const QRect inside = edit->rect().adjusted(6, edit->height() / 4, -6, -edit->height() / 4);
  return test::strongest_contrast(edit->grab(inside).toImage());
}

// An empty field's hint is drawn dimmer than the same text typed in.
TEST_P(WindowInUse, PlaceholdersAreDimmerThanText) {
  save_start_settings();
  MainWindow w;
  start(w);
  int fields = 0;
  for (QLineEdit* edit : w.findChildren<QLineEdit*>()) {
    if (edit->placeholderText().isEmpty()) {
      continue;
    }
    show_page_of(edit);
    if (!edit->isVisible()) {
      continue;
    }
    ++fields;
    const QString text = edit->text();
    edit->clear();
    const int hint = text_contrast(edit);
    edit->setText(edit->placeholderText());
    const int typed = text_contrast(edit);
    edit->setText(text);
    EXPECT_LT(hint + 40, typed) << describe(edit).toStdString() << " hint "
                                << edit->placeholderText().toStdString();
  }
  // The identifier filter, the UDS data and the data bytes.
  EXPECT_GE(fields, 3);
}

// The width the widest cell of a column asks for, as the view measures it.
int widest_cell(QTableView* table, int column) {
  QStyleOptionViewItem option;
  option.initFrom(table);
  option.font = table->font();
  option.fontMetrics = QFontMetrics(table->font());
  option.widget = table;
  int widest = 0;
  for (int row = 0; row < table->model()->rowCount(); ++row) {
    const QModelIndex index = table->model()->index(row, column);
    widest = std::max(widest, table->itemDelegate(index)->sizeHint(option, index).width());
  }
  return widest;
}

// Every column holds its header, DIR a frame of the second channel with two
// open, and every field its widest value.
TEST_P(WindowInUse, ColumnsAndFieldsHoldTheirWholeText) {
  save_start_settings();
  MainWindow w;
  start(w);
  TrafficWindow* traffic = w.traffic_window;
  traffic->set_traffic_enabled(true);
  // Showing the window moved it, which pauses the tables for a moment.
  traffic->set_ui_suspended(false);
  traffic->append_traffic(traffic_row("18EAFFF9", "RX[3/11]"));
  traffic->append_traffic(traffic_row("7E8", "TX[6/14]"));
  traffic->_flush_pending();
  QStringList cut;
  for (QTableView* table : w.findChildren<QTableView*>()) {
    show_page_of(table);
    const QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
      if (table->isColumnHidden(c)) {
        continue;
      }
      const QString label = table->model()->headerData(c, Qt::Horizontal).toString();
      const int need = std::max(header->sectionSizeHint(c), widest_cell(table, c));
      if (table->columnWidth(c) < need && label != QLatin1String("DATA") && label != QLatin1String("ASCII") &&
          label != QLatin1String("INFO")) {
        cut << QStringLiteral("%1 %2: %3 < %4")
                   .arg(table->objectName().isEmpty() ? QString::fromLatin1(table->metaObject()->className())
                                                      : table->objectName(),
                        label)
                   .arg(table->columnWidth(c))
                   .arg(need);
      }
    }
  }
  // The widest value each field is made for.
  std::vector<std::pair<QLineEdit*, QString>> fields = {
      {w.msg_id_edit, "0x18EAFFF9"},         {w.request_da_edit, "0xFF"},
      {w.request_sa_edit, "0xFF"},           {w.uds_padding_edit, "0xFF"},
      {w.uds_phy_tx_edit, "0x18DA10F1"},     {w.uds_phy_rx_edit, "0x18DAF110"},
      {w.uds_fun_tx_edit, "0x18DB33F1"},     {w.uds_fun_rx_start_edit, "0x18DAF100"},
      {w.uds_fun_rx_end_edit, "0x18DAF1FF"}, {w.scan_start_edit, "0x18DA00F1"},
      {w.scan_end_edit, "0x18DAFFF1"},       {w.j2534_flags_edit, "0x100"},
      {w.msg_timeout_edit, "30000"},         {w.cycle_interval_edit, "10000"},
  };
  for (QLineEdit* edit : w.msg_data_edits) {
    fields.emplace_back(edit, "FF");
  }
  for (const auto& [edit, widest] : fields) {
    show_page_of(edit);
    const QString text = edit->text();
    edit->setText(widest);
    QApplication::processEvents();
    if (edit->width() < line_edit_need(edit)) {
      cut << QStringLiteral("%1: %2 < %3").arg(describe(edit)).arg(edit->width()).arg(line_edit_need(edit));
    }
    edit->setText(text);
  }
  EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// On a screen with room the first start shares the left column out by what
// each part needs: the adapter group shows no blank band while the messages
// below scroll.
TEST_P(WindowInUse, FirstStartSplitsTheLeftColumnByNeed) {
  save_start_settings();
  MainWindow w;
  start(w);
  auto* adapter = qobject_cast<QScrollArea*>(w.left_splitter->widget(0));
  ASSERT_NE(adapter, nullptr);
  QWidget* group = adapter->widget();
  const int group_need =
      group->hasHeightForWidth() ? group->heightForWidth(group->width()) : group->sizeHint().height();
  const int blank = adapter->viewport()->height() - group_need;
  // Where the screen has the room, the left column is as wide as its pages.
  if (GetParam().screen.width() >= 1920) {
    for (QScrollArea* page : w.left_splitter->findChildren<QScrollArea*>()) {
      show_page_of(page);
      EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << describe(page->widget()).toStdString();
    }
  }
  for (QScrollArea* page : w.left_splitter->widget(1)->findChildren<QScrollArea*>()) {
    show_page_of(page);
    const bool scrolls = page->verticalScrollBar()->maximum() > 0;
    EXPECT_FALSE(scrolls && blank > 8)
        << "blank " << blank << " px above a page that scrolls by " << page->verticalScrollBar()->maximum();
  }
}

std::vector<FitCase> use_cases(QSize screen) {
  std::vector<FitCase> cases;
  for (const char* theme : {"classic", "light", "dark"}) {
    for (const int points : {9, 12}) {
      cases.push_back({theme, points, screen});
    }
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<FitCase>& info) {
  return std::string(info.param.theme) + "_" + std::to_string(info.param.point_size) + "pt_" +
         std::to_string(info.param.screen.width()) + "x" + std::to_string(info.param.screen.height());
}

std::vector<FitCase> fit_cases() {
  std::vector<FitCase> cases;
  for (const char* theme : {"classic", "light", "dark"}) {
    for (const int points : {9, 10, 12}) {
      for (const QSize screen : {QSize(1366, 768), QSize(1280, 720)}) {
        cases.push_back({theme, points, screen});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ThemesFontsScreens, WindowFit, ::testing::ValuesIn(fit_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Laptop, WindowInUse, ::testing::ValuesIn(use_cases(QSize(1366, 768))), case_name);
INSTANTIATE_TEST_SUITE_P(LargeScreen, WindowInUse, ::testing::ValuesIn(use_cases(QSize(1920, 1080))),
                         case_name);

}  // namespace
}  // namespace tarkvel
