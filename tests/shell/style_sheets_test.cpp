// The light and dark sheets: their check-box icons and the colours they give.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/theme_assets.h"
#include "shell/style_sheets.h"

namespace tarkvel {
namespace {

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(StyleSheets, EachSheetNamesItsIconAndBothIconsAreWritten) {
  QTemporaryDir tmp;
  const ThemeStyleSheet light = theme_stylesheet("light", tmp.path());
  EXPECT_TRUE(light.error.isEmpty());
  const QString light_icon = tmp.path() + "/theme_assets/checkbox_light_checked.svg";
  const QString dark_icon = tmp.path() + "/theme_assets/checkbox_dark_checked.svg";
  EXPECT_TRUE(light.sheet.contains("image: url(\"" + light_icon + "\");"));
  EXPECT_FALSE(light.sheet.contains("__LIGHT_CHECK__"));
  EXPECT_TRUE(QFile::exists(dark_icon));  // either sheet brings both up to date

  // A hand-edited icon is restored at the next sheet.
  QFile broken(dark_icon);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("not svg");
  broken.close();
  const ThemeStyleSheet dark = theme_stylesheet("dark", tmp.path());
  EXPECT_TRUE(dark.sheet.contains("image: url(\"" + dark_icon + "\");"));
  EXPECT_EQ(QString::fromUtf8(read(dark_icon)), checkbox_icon_svg("#00d4ff"));
}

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
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const ThemeStyleSheet s = theme_stylesheet("light", blocker + "/data");
  EXPECT_FALSE(s.error.isEmpty());
  EXPECT_TRUE(s.sheet.startsWith("QMainWindow, QWidget, QDialog {"));
  EXPECT_FALSE(s.sheet.contains("__LIGHT_CHECK__"));
}

TEST(StyleSheets, TheTwoPalettesAndRoleColoursAreInPlace) {
  const QString& light = light_stylesheet_template();
  const QString& dark = dark_stylesheet_template();
  EXPECT_TRUE(light.startsWith("QMainWindow, QWidget, QDialog {\n    background: #f0f2f5;"));
  EXPECT_TRUE(dark.startsWith("QMainWindow, QWidget, QDialog {\n    background: #0d1318;"));
  EXPECT_EQ(light.count("__LIGHT_CHECK__"), 1);
  EXPECT_EQ(dark.count("__DARK_CHECK__"), 1);
  EXPECT_FALSE(light.contains("__DARK_CHECK__"));
  EXPECT_TRUE(light.contains("QPushButton[btn_role=\"danger\"]:pressed"));
  EXPECT_FALSE(dark.contains("btn_role=\"danger\"]:pressed"));
  EXPECT_TRUE(dark.contains("QTableView::item:selected:!active"));
  EXPECT_TRUE(dark.contains("text-transform: uppercase;"));
  EXPECT_FALSE(light.contains("text-transform"));
  // Every rule is closed: as many opening as closing braces.
  EXPECT_EQ(light.count('{'), light.count('}'));
  EXPECT_EQ(dark.count('{'), dark.count('}'));
}

}  // namespace
}  // namespace tarkvel
