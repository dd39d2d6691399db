/*
 * Checks where the app keeps its data: which environment variable gives the base folder, how the
 * data folder below it is created, and how parent folders of a file are made. Each test sets the
 * environment through ScopedEnv and works in a temporary folder, except the table of base folders,
 * which only compares paths.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/file_util.h"
#include "test_util.h"

namespace tarkvel {
namespace {

using test::ScopedEnv;

// One setting of the two variables. nullopt unsets a variable while an empty array sets it to
// nothing; both must lead to the same fallback.
struct BaseCase {
  const char* name;
  std::optional<QByteArray> local_app_data;
  std::optional<QByteArray> xdg_data_home;
  QString expected;  // "HOME" stands for the home folder
};

TEST(AppFolders, LocalAppDataBaseFollowsTheLinuxRules) {
  const QString home = QDir::homePath();
  const std::vector<BaseCase> cases = {
      {"LOCALAPPDATA wins", QByteArray("/tmp/lad"), QByteArray("/tmp/xdg"), "/tmp/lad"},
      {"empty LOCALAPPDATA falls to XDG", QByteArray(""), QByteArray("/tmp/xdg"), "/tmp/xdg"},
      {"unset LOCALAPPDATA falls to XDG", std::nullopt, QByteArray("/tmp/xdg"), "/tmp/xdg"},
      {"relative XDG is ignored", QByteArray(""), QByteArray("rel/xdg"), "HOME"},
      {"nothing set", std::nullopt, std::nullopt, "HOME"},
      {"both empty", QByteArray(""), QByteArray(""), "HOME"},
  };
  for (const BaseCase& c : cases) {
    // Both guards restore the old values at the end of each turn, so no case sees the variables of
    // the one before.
    ScopedEnv local("LOCALAPPDATA", c.local_app_data);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    const QString expected = c.expected == "HOME" ? home + "/.local/share" : c.expected;
    EXPECT_EQ(get_local_app_data_base(), expected) << c.name;
    EXPECT_EQ(get_legacy_app_data_dirs(), QStringList{expected + "/MOXTREL_CAN"}) << c.name;
  }
}

TEST(AppFolders, AppDataDirIsCreatedAndFoundAgain) {
  QTemporaryDir tmp;
  // Several levels are missing, so the call has to create the whole chain and not just the last
  // folder.
  const QString base = tmp.path() + "/not/yet/there";
  ScopedEnv local("LOCALAPPDATA", base.toUtf8());

  const FileResult first = get_app_data_dir();
  ASSERT_TRUE(first.ok()) << first.error.toStdString();
  EXPECT_EQ(first.path, base + "/TARKVEL_APP");
  EXPECT_TRUE(QFileInfo(first.path).isDir());

  const FileResult second = get_app_data_dir();
  EXPECT_TRUE(second.ok());
  EXPECT_EQ(second.path, first.path);
  // Nothing is created for the legacy folders.
  EXPECT_FALSE(entry_exists(base + "/MOXTREL_CAN"));
}

TEST(AppFolders, AppDataDirBlockedByAFileIsReportedWithItsPath) {
  QTemporaryDir tmp;
  test::write_bytes(tmp.path() + "/TARKVEL_APP", "a file, not a folder");
  ScopedEnv local("LOCALAPPDATA", tmp.path().toUtf8());

  const FileResult result = get_app_data_dir();
  EXPECT_FALSE(result.ok());
  // The path is filled in on failure too, so a caller can name the folder that could not be made.
  EXPECT_EQ(result.path, tmp.path() + "/TARKVEL_APP");
}

TEST(AppFolders, EnsureParentDir) {
  QTemporaryDir tmp;
  // The working folder belongs to the whole process. It is moved to an empty folder to show that a
  // bare file name creates nothing, and put back before later checks and tests.
  const QString old_cwd = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  EXPECT_TRUE(ensure_parent_dir("bare_name.json").ok());
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  QDir::setCurrent(old_cwd);

  EXPECT_TRUE(ensure_parent_dir(tmp.path() + "/a/b/file.txt").ok());
  EXPECT_TRUE(QFileInfo(tmp.path() + "/a/b").isDir());
  // A parent that already exists counts as success.
  EXPECT_TRUE(ensure_parent_dir(tmp.path() + "/a/b/file.txt").ok());

  // A plain file in the parent's place cannot become a folder, so this has to fail.
  test::write_bytes(tmp.path() + "/blocker", "x");
  EXPECT_FALSE(ensure_parent_dir(tmp.path() + "/blocker/file.txt").ok());
}

}  // namespace
}  // namespace tarkvel
