/*
 * Checks the checkbox icons that get_checkbox_icon_paths and ensure_theme_asset keep under a
 * theme_assets folder: their paths, their bytes, and when a file already there is left alone. To
 * see a rewrite, a test sets a file's time back to kOld, calls the code again and looks whether
 * the time moved. The cases run in fresh temporary folders, so none sees another's files.
 */
#include "app/theme_assets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "test_util.h"

namespace tarkvel {
namespace {

using test::read_bytes;
using test::write_bytes;

const QByteArray kLightIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"14\" viewBox=\"0 0 14 14\">\n"
    "<path d=\"M3 7.5L5.8 10.3L11 4.5\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2.1\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
    "</svg>\n";

// Far in the past and in whole seconds, so that a write made during the test cannot carry the same
// time.
const QDateTime kOld(QDate(2020, 1, 2), QTime(3, 4, 5));

TEST(ThemeAssets, WritesBothIconsOnceWithForwardSlashPaths) {
  QTemporaryDir tmp;
  const CheckboxIconPaths paths = get_checkbox_icon_paths(tmp.path());
  ASSERT_TRUE(paths.error.isEmpty()) << paths.error.toStdString();
  EXPECT_EQ(paths.light, tmp.path() + "/theme_assets/checkbox_light_checked.svg");
  EXPECT_EQ(paths.dark, tmp.path() + "/theme_assets/checkbox_dark_checked.svg");
  EXPECT_FALSE(paths.light.contains('\\'));
  EXPECT_EQ(read_bytes(paths.light), kLightIcon);
  // replace() changes the array in place, so it works on a copy; the two icons differ in stroke
  // colour alone.
  QByteArray dark = kLightIcon;
  EXPECT_EQ(read_bytes(paths.dark), dark.replace("#ffffff", "#00d4ff"));

  test::age_file(paths.light, kOld);
  test::age_file(paths.dark, kOld);
  get_checkbox_icon_paths(tmp.path());
  EXPECT_EQ(test::mtime(paths.light), kOld);
  EXPECT_EQ(test::mtime(paths.dark), kOld);
}

TEST(ThemeAssets, RewritesOnlyAFileThatDiffers) {
  struct Case {
    const char* name;
    QByteArray on_disk;
    bool rewritten;
  };
  QByteArray crlf = kLightIcon;
  crlf.replace("\n", "\r\n");
  QByteArray cr = kLightIcon;
  cr.replace("\n", "\r");
  const std::vector<Case> cases = {
      {"changed by hand", QByteArray(kLightIcon).replace("#ffffff", "#123456"), true},
      {"truncated", kLightIcon.left(20), true},
      {"empty", "", true},
      {"not UTF-8", QByteArray(kLightIcon).replace("svg", "\xff\xfe\xfd"), true},
      {"same text with CR LF", crlf, false},
      {"same text with CR", cr, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/theme_assets/checkbox_light_checked.svg";
    write_bytes(path, c.on_disk);
    test::age_file(path, kOld);

    const FileResult result =
        ensure_theme_asset(tmp.path(), "checkbox_light_checked.svg", QString::fromUtf8(kLightIcon));
    EXPECT_TRUE(result.ok()) << c.name;
    // Line ends do not count as a difference: the CR LF and CR files keep their own bytes instead
    // of being brought to LF.
    EXPECT_EQ(read_bytes(path), c.rewritten ? kLightIcon : c.on_disk) << c.name;
    EXPECT_EQ(test::mtime(path) != kOld, c.rewritten) << c.name;
  }
}

TEST(ThemeAssets, AFolderThatCannotBeMadeIsReportedWithThePaths) {
  QTemporaryDir tmp;
  // A plain file under the folder's name makes creating the folder fail whatever the permissions,
  // so this holds for root too.
  write_bytes(tmp.path() + "/theme_assets", "a file in the way");
  const CheckboxIconPaths paths = get_checkbox_icon_paths(tmp.path());
  EXPECT_FALSE(paths.error.isEmpty());
  EXPECT_EQ(paths.light, tmp.path() + "/theme_assets/checkbox_light_checked.svg");
}

}  // namespace
}  // namespace tarkvel
