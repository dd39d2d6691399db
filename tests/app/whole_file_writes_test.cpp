// Every writer of a whole file, on a full disk and in a folder that takes no
// new file: the write fails, says why, and the earlier file stays byte for byte.
// Every rename that replaces a file is followed by a sync of its folder.
#include <gtest/gtest.h>

#include <QFileInfo>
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
  // 100 entries of 25 characters give at least 2500 bytes, well past the 100 that DiskSpaceRunsOut
  // grants.
  return serialize_config({{"user_presets", std::vector<std::string>(100, "a template of some length")}});
}

// One way of writing a file: `earlier` puts the old files in place while writing still works,
// `write` runs under the trouble. `dir` is the folder in trouble, `elsewhere` one outside it.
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
         // The trailing comma spoils otherwise valid JSON, so loading it is what sets off the
         // write: load_config tries to save the text over the older .bad file.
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
         // The source lies outside the folder in trouble, so reading it still works and the
         // failure comes from writing the copy.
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
      // Declared after tmp, so it is destroyed first: permissions come back and the tmpfs is
      // unmounted before QTemporaryDir removes the tree.
      test::WriteTrouble made(trouble, dir);
      // Mounting needs a privilege that an ordinary user lacks; such a combination is passed over
      // and the others still run.
      if (!made.unavailable().isEmpty()) {
        std::printf("skipped (%s): %s\n", test::trouble_name(trouble), qPrintable(made.unavailable()));
        continue;
      }
      writer.earlier(dir, tmp.path());
      // Taken after the earlier files are written and before begin(), so it holds just what a
      // failed write must leave.
      const QMap<QString, QByteArray> before = test::files_under(dir);
      made.begin();
      const QString error = writer.write(dir, tmp.path());
      made.end();

      EXPECT_FALSE(error.isEmpty());
      // An unwritable folder fails for lack of permission, so the text for ENOSPC is expected from
      // the two disk troubles alone.
      if (trouble != Trouble::FolderNotWritable) {
        EXPECT_TRUE(error.contains(qt_error_string(ENOSPC))) << error.toStdString();
      }
      // Byte for byte, and no temporary file left beside it.
      EXPECT_EQ(test::files_under(dir), before);
    }
  }
}

// What one replacement left: its error and its warning.
struct Replaced {
  QString error;
  QString warning;
};

// `earlier` fills the folder, `replace` does the one replacement, and `target` names the file
// whose bytes are compared before and after.
struct Replacement {
  const char* name;
  QString target;  // under the folder
  std::function<void(const QString& dir)> earlier;
  std::function<Replaced(const QString& dir)> replace;
};

Replaced from(const FileResult& result) {
  return {result.error, result.warning};
}

// For the two cases where load_config itself replaces config.json.bad while dealing with a
// settings file it cannot use.
Replaced kept_bad(const QString& dir) {
  const ConfigLoadResult loaded = load_config(dir + "/config.json");
  EXPECT_NE(loaded.problem, ConfigProblem::None);
  return {loaded.backup_error, loaded.backup_warning};
}

std::vector<Replacement> replacements() {
  return {
      {"settings", "config.json",
       [](const QString& dir) { write_bytes(dir + "/config.json", "{\"kept\": true}"); },
       [](const QString& dir) {
         return from(save_config(dir + "/config.json", {{"new", 1}}));
       }},
      {"copy of a bad settings file", "config.json.bad",
       [](const QString& dir) {
         write_bytes(dir + "/config.json", "{,");
         write_bytes(dir + "/config.json.bad", "an older bad file");
       },
       kept_bad},
      {"bad settings file renamed unread", "config.json.bad",
       [](const QString& dir) {
         write_bytes(dir + "/config.json", "{");
         // One byte past CONFIG_MAX_BYTES; growing the file with resize() saves writing that many
         // bytes.
         QFile(dir + "/config.json").resize(CONFIG_MAX_BYTES + 1);  // sparse
         write_bytes(dir + "/config.json.bad", "an older bad file");
       },
       kept_bad},
      {"theme icon", THEME_ASSET_DIR_NAME + "/" + CHECKBOX_LIGHT_ICON_NAME,
       [](const QString& dir) {
         write_bytes(dir + "/" + THEME_ASSET_DIR_NAME + "/" + CHECKBOX_LIGHT_ICON_NAME, "an earlier icon");
       },
       [](const QString& dir) {
         return from(ensure_theme_asset(dir, CHECKBOX_LIGHT_ICON_NAME, checkbox_icon_svg("#ffffff")));
       }},
      {"copy of the event log", "copy.log",
       [](const QString& dir) {
         write_bytes(dir + "/copy.log", "an earlier copy\n");
         write_bytes(dir + "/moxtrel.log", "the log\n");
       },
       [](const QString& dir) {
         return from(copy_file_keeping_times(dir + "/moxtrel.log", dir + "/copy.log", true));
       }},
  };
}

TEST(WholeFileWrites, AReplacementSyncsItsFolderAfterTheRenameAndOnlyWarnsWhenThatFails) {
  // The hook below returns this value as the outcome of the sync: 0 for success, otherwise an
  // errno.
  for (const int sync_error : {0, EIO}) {
    for (const Replacement& r : replacements()) {
      SCOPED_TRACE(std::string(r.name) + (sync_error != 0 ? ", the sync fails" : ""));
      QTemporaryDir tmp;
      const QString dir = tmp.path() + "/target";
      r.earlier(dir);
      const QString target = dir + "/" + r.target;
      // Must differ from what the replacement writes, or the EXPECT_NE below could not tell a
      // replacement from a write that did nothing.
      const QByteArray earlier = test::read_bytes(target);
      // What the target held when each folder was synced.
      QList<QPair<QString, QByteArray>> synced;
      // Stands in for the folder sync. Reading the target inside the hook shows the order: a sync
      // before the rename would still find the earlier bytes.
      set_folder_sync_for_tests([&](const QString& folder) {
        synced.append({folder, test::read_bytes(target)});
        return sync_error;
      });
      const Replaced done = r.replace(dir);
      // Taken out before the checks because it captures locals of this round by reference, and the
      // ASSERT below may leave the test early.
      set_folder_sync_for_tests(nullptr);

      // By the time of the sync the new file is in place, so a failed sync is a warning and not an
      // error.
      EXPECT_EQ(done.error, QString());
      const QByteArray now = test::read_bytes(target);
      EXPECT_NE(now, earlier);
      // An ASSERT, since synced[0] is read next; it also rules out a second sync.
      ASSERT_EQ(synced.size(), 1);
      // canonicalFilePath() resolves symbolic links, so the comparison also holds when the
      // temporary folder is reached through one.
      EXPECT_EQ(synced[0].first, QFileInfo(QFileInfo(target).canonicalFilePath()).absolutePath());
      EXPECT_EQ(synced[0].second, now);  // after the rename, not before
      EXPECT_EQ(done.warning, sync_error == 0 ? QString()
                                              : "Файл " + target +
                                                    " записан, но его папку не удалось записать на диск: " +
                                                    qt_error_string(EIO));
    }
  }
}

}  // namespace
}  // namespace tarkvel
