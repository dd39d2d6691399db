// The light and dark sheets: their check-box icons and the colours they give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <set>

#include "app/theme_assets.h"
#include "shell/style_sheets.h"
#include "support/image_contrast.h"

namespace tarkvel {
namespace {

// Checks the theme sheets at two levels: as text, with the icon files written beside them in a
// temporary folder, and as pixels, by grabbing widgets drawn under a sheet. The pixel tests set
// the sheet on the whole application, which all tests in the process share, so they clear it at
// the end. File contents are read whole, and a file that cannot be opened reads as empty, so a
// comparison with expected text then fails.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(StyleSheets, EachSheetNamesItsIconAndBothIconsAreWritten) {
  // A new folder for each test, so any file found in it was written by this test; it is removed
  // when the object goes out of scope.
  QTemporaryDir tmp;
  const ThemeStyleSheet light = theme_stylesheet("light", tmp.path());
  EXPECT_TRUE(light.error.isEmpty());
  const QString light_icon = tmp.path() + "/theme_assets/checkbox_light_checked.svg";
  const QString dark_icon = tmp.path() + "/theme_assets/checkbox_dark_checked.svg";
  EXPECT_TRUE(light.sheet.contains("image: url(\"" + light_icon + "\");"));
  // The template's placeholder must have been replaced by the icon's path.
  EXPECT_FALSE(light.sheet.contains("__LIGHT_CHECK__"));
  EXPECT_TRUE(QFile::exists(dark_icon));  // either sheet brings both up to date

  // A hand-edited icon is restored at the next sheet.
  QFile broken(dark_icon);
  // An ASSERT, because the rest of the test means nothing unless the damaged icon was really
  // written.
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not svg");
  // Closing flushes the text to disk before the next sheet is asked for.
  broken.close();
  const ThemeStyleSheet dark = theme_stylesheet("dark", tmp.path());
  EXPECT_TRUE(dark.sheet.contains("image: url(\"" + dark_icon + "\");"));
  // Compares the whole content: an icon that merely exists could still hold the damaged text.
  EXPECT_EQ(QString::fromUtf8(read(dark_icon)), checkbox_icon_svg("#00d4ff"));
}

// Keys are case-sensitive, so "Dark" counts as unknown. Not even the icon folder may appear for
// these keys.
TEST(StyleSheets, ClassicAndUnknownKeysHaveNoSheetAndWriteNothing) {
  QTemporaryDir tmp;
  for (const QString key : {"classic", "", "Dark"}) {
    const ThemeStyleSheet s = theme_stylesheet(key, tmp.path());
    EXPECT_TRUE(s.sheet.isEmpty()) << key.toStdString();
  }
  EXPECT_FALSE(QFile::exists(tmp.path() + "/theme_assets"));
}

TEST(StyleSheets, AnIconThatCannotBeWrittenStillGivesTheWholeSheet) {
  QTemporaryDir tmp;
  // A regular file where the data folder should be: every write below it fails.
  const QString blocker = tmp.path() + "/file";
  QFile f(blocker);
  // Opening for writing creates the file, which stays empty.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // A folder cannot be created below a regular file, so the icons have nowhere to go.
  const ThemeStyleSheet s = theme_stylesheet("light", blocker + "/data");
  EXPECT_FALSE(s.error.isEmpty());
  // The failure is reported in `error`, while the sheet still comes complete and with its
  // placeholder replaced.
  EXPECT_TRUE(s.sheet.startsWith("QMainWindow, QWidget, QDialog {"));
  EXPECT_FALSE(s.sheet.contains("__LIGHT_CHECK__"));
}

TEST(StyleSheets, TheTwoPalettesAndRoleColoursAreInPlace) {
  const QString& light = light_stylesheet_template();
  const QString& dark = dark_stylesheet_template();
  EXPECT_TRUE(light.startsWith("QMainWindow, QWidget, QDialog {\n    background: #f0f2f5;"));
  EXPECT_TRUE(dark.startsWith("QMainWindow, QWidget, QDialog {\n    background: #0d1318;"));
  // Each template has exactly one place for its icon path.
  EXPECT_EQ(light.count("__LIGHT_CHECK__"), 1);
  EXPECT_EQ(dark.count("__DARK_CHECK__"), 1);
  EXPECT_FALSE(light.contains("__DARK_CHECK__"));
  // The sheets differ on purpose in a few rules: the pressed danger button is styled only in the
  // light one, upper-case text only in the dark one.
  EXPECT_TRUE(light.contains("QPushButton[btn_role=\"danger\"]:pressed"));
  EXPECT_FALSE(dark.contains("btn_role=\"danger\"]:pressed"));
  EXPECT_TRUE(dark.contains("QTableView::item:selected:!active"));
  EXPECT_TRUE(dark.contains("text-transform: uppercase;"));
  EXPECT_FALSE(light.contains("text-transform"));
  // Every rule is closed: as many opening as closing braces.
  EXPECT_EQ(light.count('{'), light.count('}'));
  EXPECT_EQ(dark.count('{'), dark.count('}'));
}

// The colours of `wanted` that the picture has (present false) or lacks (present true).
std::string missing_colours(const QImage& image, const QStringList& wanted, bool present) {
  // Holds each colour once, as lower-case #rrggbb without alpha. Wanted colours must be written
  // the same way and match exactly; a blended edge pixel counts as another colour.
  std::set<QString> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(QColor(image.pixel(x, y)).name());
    }
  }
  QStringList wrong;
  for (const QString& colour : wanted) {
    // Lists a colour when its presence differs from what is wanted: one that was seen is wrong if
    // `present` is false, and fine if it is true.
    if ((seen.count(colour) != 0) != present) {
      wrong << colour;
    }
  }
  // An empty result means all is as wanted, so comparing with "" makes a failing test print the
  // offending colours.
  return wrong.join(' ').toStdString();
}

// Draws each kind of input twice, enabled and disabled, under the same sheet. The enabled colours
// must be there in the first and gone from the second, which must show the disabled text colour
// instead.
TEST(StyleSheets, DisabledInputsLookDisabledAsButtonsDo) {
  QTemporaryDir tmp;
  struct Case {
    QString theme;
    const char* kind;
    // A factory and not a widget, because each case needs two separate instances.
    std::function<QWidget*()> make;
    QStringList enabled_colours;  // text, arrow, indicator: gone when disabled
    QString disabled_text;        // the disabled push button's text colour
  };
  const auto combo = [] {
    auto* c = new QComboBox();
    c->addItem("33.333 кбит");
    return c;
  };
  const auto edit = [] { return new QLineEdit("7E0 7E8"); };
  const auto spin = [] {
    auto* s = new QSpinBox();
    s->setRange(0, 9999);
    s->setValue(5000);
    return s;
  };
  // Returns a factory for the given state. `checked` is captured by value since the outer call has
  // ended when the factory runs.
  const auto check = [](bool checked) {
    return [checked] {
      auto* c = new QCheckBox("Группировать");
      c->setChecked(checked);
      return c;
    };
  };
  const Case cases[] = {
      {"light", "combo box", combo, {"#1a2332", "#8a9ab2"}, "#c4cdd8"},
      {"light", "line edit", edit, {"#0066cc"}, "#c4cdd8"},
      {"light", "spin box", spin, {"#0066cc"}, "#c4cdd8"},
      {"light", "check box", check(false), {"#4a5a72"}, "#c4cdd8"},
      {"light", "checked check box", check(true), {"#4a5a72", "#0066cc"}, "#c4cdd8"},
      {"dark", "combo box", combo, {"#c8dce8", "#007a99"}, "#2e4a5a"},
      {"dark", "line edit", edit, {"#00d4ff"}, "#2e4a5a"},
      {"dark", "spin box", spin, {"#00d4ff"}, "#2e4a5a"},
      {"dark", "check box", check(false), {"#5a7a8a", "#007a99"}, "#2e4a5a"},
  };
  for (const Case& c : cases) {
    // All cases share the checks below, so a failure needs the theme and kind to tell which one it
    // was.
    SCOPED_TRACE(c.theme.toStdString() + " " + c.kind);
    qApp->setStyleSheet(theme_stylesheet(c.theme, tmp.path()).sheet);
    // Declared inside the loop: the layout makes both inputs children of `holder`, which deletes
    // them before the next case sets its sheet.
    QWidget holder;
    auto* row = new QHBoxLayout(&holder);
    QWidget* enabled = c.make();
    QWidget* disabled = c.make();
    disabled->setEnabled(false);
    row->addWidget(enabled);
    row->addWidget(disabled);
    holder.show();
    QApplication::processEvents();
    // For the light line edit this looks for #0066cc here, then for its absence and for #c4cdd8 in
    // the disabled picture.
    EXPECT_EQ(missing_colours(enabled->grab().toImage(), c.enabled_colours, true), "");
    const QImage off = disabled->grab().toImage();
    EXPECT_EQ(missing_colours(off, c.enabled_colours, false), "");
    EXPECT_EQ(missing_colours(off, {c.disabled_text}, true), "");
  }
  qApp->setStyleSheet(QString());
}

// A tab bar too narrow for its tabs shows its scroll arrows in every theme:
// the arrow that can scroll stands out of its button, the one at the end is
// drawn dimmer.
TEST(StyleSheets, TabBarScrollArrowsAreDrawnDimmerWhenDisabled) {
  QTemporaryDir tmp;
  for (const QString theme : {"classic", "light", "dark"}) {
    SCOPED_TRACE(theme.toStdString());
    // The classic theme gives an empty sheet, so its arrows come from the plain widget style.
    qApp->setStyleSheet(theme_stylesheet(theme, tmp.path()).sheet);
    QTabWidget tabs;
    // Six captions do not fit into the 220 pixels set below, which makes the tab bar show its
    // scroll buttons.
    for (int i = 0; i < 6; ++i) {
      tabs.addTab(new QWidget(), QStringLiteral("Трафик %1").arg(i));
    }
    tabs.resize(220, 120);
    tabs.show();
    QApplication::processEvents();
    QList<QToolButton*> arrows = tabs.tabBar()->findChildren<QToolButton*>();
    // The code below indexes both buttons, so any other count has to end the test here.
    ASSERT_EQ(arrows.size(), 2);
    ASSERT_TRUE(arrows[0]->isVisible());
    // At the first tab only the arrow towards the last can scroll.
    QToolButton* back = arrows[0]->arrowType() == Qt::LeftArrow ? arrows[0] : arrows[1];
    // The buttons are told apart by arrow direction, so the order in which findChildren lists them
    // does not matter.
    QToolButton* forth = back == arrows[0] ? arrows[1] : arrows[0];
    // These states must hold first; otherwise the contrast figures would be compared the wrong way
    // round.
    ASSERT_FALSE(back->isEnabled());
    ASSERT_TRUE(forth->isEnabled());
    const int enabled = test::strongest_contrast(forth->grab().toImage());
    const int disabled = test::strongest_contrast(back->grab().toImage());
    EXPECT_GE(enabled, 60) << "enabled arrow";
    // A disabled arrow must still be visible, not merely dimmer.
    EXPECT_GE(disabled, 15) << "disabled arrow";
    // Asks for a gap of more than 15: with 50 for the disabled arrow, the enabled one needs at
    // least 66, though 60 satisfies the first check.
    EXPECT_LT(disabled + 15, enabled);
  }
  // Removes the dark sheet, which the last round left on the application.
  qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace tarkvel
