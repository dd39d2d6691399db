// Every writer of a whole file, on a full disk and in a folder that takes no
// new file: the write fails, says why, and the earlier file stays byte for byte.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include <cerrno>

#include "app/config_file.h"
#include "app/constants.h"
#include "app/migration.h"
#include "app/theme_assets.h"
#include "test_util.h"
#include "write_trouble.h"

namespace tarkvel {
namespace {

using test::Trouble;
using test::write_bytes;

// Larger than any free space the troubles leave.
QByteArray settings_text() {
  return serialize_config({{"user_presets", std::vector<std::string>(100, "a template of some length")}});
}

struct Writer {
  const char* name;
  std::function<void(const QString& dir, const QString& elsewhere)> earlier;
  // Writes, and returns what the writer said went wrong.
  std::function<QString(const QString& dir, const QString& elsewhere)> write;
};

std::vector<Writer> writers() {
  return {
      {"settings",
       [](const QString& dir, const QString&) { write_bytes(dir + "/config.json", "{\"kept\": true}"); },
       [](const QString& dir, const QString&) {
         return save_config(dir + "/config.json",
                            nlohmann::ordered_json::parse(settings_text().toStdString()))
             .error;
       }},
      {"copy of a bad settings file",
       [](const QString& dir, const QString&) {
         write_bytes(dir + "/config.json", settings_text() + ",");
         write_bytes(dir + "/config.json.bad", "an older bad file");
       },
       [](const QString& dir, const QString&) {
         const ConfigLoadResult loaded = load_config(dir + "/config.json");
         EXPECT_EQ(loaded.problem, ConfigProblem::InvalidJson);
         // Not kept, so not to be replaced either.
         EXPECT_FALSE(config_may_be_replaced(loaded));
         EXPECT_TRUE(config_problem_message(loaded).contains(loaded.backup_error));
         return loaded.backup_error;
       }},
      {"theme icon",
       [](const QString& dir, const QString&) {
         write_bytes(dir + "/" + THEME_ASSET_DIR_NAME + "/" + CHECKBOX_LIGHT_ICON_NAME, "an earlier icon");
       },
       [](const QString& dir, const QString&) {
         return ensure_theme_asset(dir, CHECKBOX_LIGHT_ICON_NAME, checkbox_icon_svg("#ffffff")).error;
       }},
      {"copy of the event log",
       [](const QString& dir, const QString& elsewhere) {
         write_bytes(dir + "/copy.log", "an earlier copy\n");
         write_bytes(elsewhere + "/moxtrel.log", QByteArray(3000, 'l'));
       },
       [](const QString& dir, const QString& elsewhere) {
         return copy_file_keeping_times(elsewhere + "/moxtrel.log", dir + "/copy.log", true).error;
       }},
  };
}

TEST(WholeFileWrites, AFailedWriteSaysWhyAndLeavesTheEarlierFile) {
  for (const Trouble trouble :
       {Trouble::SmallFileSystem, Trouble::DiskSpaceRunsOut, Trouble::FolderNotWritable}) {
    for (const Writer& writer : writers()) {
      SCOPED_TRACE(std::string(test::trouble_name(trouble)) + ", " + writer.name);
      QTemporaryDir tmp;
      const QString dir = tmp.path() + "/target";
      test::WriteTrouble made(trouble, dir);
      if (!made.unavailable().isEmpty()) {
        std::printf("skipped (%s): %s\n", test::trouble_name(trouble), qPrintable(made.unavailable()));
        continue;
      }
      writer.earlier(dir, tmp.path());
      const QMap<QString, QByteArray> before = test::files_under(dir);
      made.begin();
      const QString error = writer.write(dir, tmp.path());
      made.end();

      EXPECT_FALSE(error.isEmpty());
      if (trouble != Trouble::FolderNotWritable) {
        EXPECT_TRUE(error.contains(qt_error_string(ENOSPC))) << error.toStdString();
      }
      // Byte for byte, and no temporary file left beside it.
      EXPECT_EQ(test::files_under(dir), before);
    }
  }
}

}  // namespace
}  // namespace tarkvel
