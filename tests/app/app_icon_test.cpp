/*
 * Checks that load_app_icon, given a folder, returns an icon it can draw from the app.ico there,
 * and returns nothing when that entry is missing, a folder or not a whole icon file.
 */
#include "app/app_icon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "test_util.h"

namespace tarkvel {
namespace {

TEST(AppIcon, TheShippedIconLoads) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QFile::copy(TARKVEL_RESOURCES_DIR "/app.ico", tmp.path() + "/app.ico"));
  const std::optional<QIcon> icon = load_app_icon(tmp.path());
  ASSERT_TRUE(icon.has_value());
  EXPECT_FALSE(icon->pixmap(32, 32).isNull());
}

TEST(AppIcon, AnythingButAnIconIsIgnored) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
  };
  const std::vector<Case> cases = {
      {"missing", [](const QString&) {}},
      {"a folder", [](const QString& p) { QDir().mkpath(p); }},
      {"a text file", [](const QString& p) { test::write_bytes(p, "not an icon"); }},
      {"empty", [](const QString& p) { test::write_bytes(p, ""); }},
      {"cut short",
       [](const QString& p) {
         QFile source(TARKVEL_RESOURCES_DIR "/app.ico");
         source.open(QIODevice::ReadOnly);
         // An ICO header takes 6 bytes and each directory entry 16, so 30 bytes hold the first
         // entry but no complete image.
         test::write_bytes(p, source.read(30));
       }},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    c.make(tmp.path() + "/app.ico");
    EXPECT_FALSE(load_app_icon(tmp.path()).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace tarkvel
