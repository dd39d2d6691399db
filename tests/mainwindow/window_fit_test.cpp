// The window on a laptop screen: in every theme and at the interface font
// sizes people use, both windows fit the screen's available area, and at every
// size the window allows no control is cut.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/style_sheets.h"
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
      need = std::min(line_edit_need(edit), widget->maximumWidth());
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
  nlohmann::ordered_json settings{{"ui_theme", c.theme}, {"app_font", font.toString().toStdString()}};
  const QString folder = tmp.path() + "/" + APP_DATA_DIR_NAME;
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(save_config(folder + "/" + CONFIG_NAME, settings).ok());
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

INSTANTIATE_TEST_SUITE_P(ThemesFontsScreens, WindowFit, ::testing::ValuesIn(fit_cases()),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                           return std::string(info.param.theme) + "_" +
                                  std::to_string(info.param.point_size) + "pt_" +
                                  std::to_string(info.param.screen.width()) + "x" +
                                  std::to_string(info.param.screen.height());
                         });

}  // namespace
}  // namespace tarkvel
