/*
 * Checks the one-time copy of a runtime file into the data folder. Candidate folders are tried in
 * order, the first file that can be copied wins, and its path is returned; an empty result means
 * that nothing was copied. The fixture puts the program, legacy and target folders under one
 * temporary folder.
 */
#include "app/migration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "test_util.h"

namespace tarkvel {
namespace {

using test::read_bytes;
using test::write_bytes;

// The folders are only names until a test writes into them, so a test decides which candidates
// exist and whether the target is already there.
class Migration : public ::testing::Test {
 protected:
  QString program() const { return tmp.path() + "/program"; }
  QString legacy() const { return tmp.path() + "/MOXTREL_CAN"; }
  QString target_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  QString target() const { return target_dir() + "/config.json"; }

  QString migrate() { return migrate_runtime_file("config.json", target_dir(), {program(), legacy()}); }

  QTemporaryDir tmp;
};

TEST_F(Migration, TakesTheProgramFolderFirstAndKeepsTheSource) {
  write_bytes(program() + "/config.json", "from program");
  write_bytes(legacy() + "/config.json", "from legacy");

  EXPECT_EQ(migrate(), program() + "/config.json");
  EXPECT_EQ(read_bytes(target()), "from program");
  // The file is copied, not moved: the source keeps its content.
  EXPECT_EQ(read_bytes(program() + "/config.json"), "from program");
}

TEST_F(Migration, FallsBackToTheLegacyFolderWhenTheFirstCandidateCannotBeCopied) {
  QDir().mkpath(program() + "/config.json");  // a folder in place of the file
  write_bytes(legacy() + "/config.json", "from legacy");

  EXPECT_EQ(migrate(), legacy() + "/config.json");
  EXPECT_EQ(read_bytes(target()), "from legacy");
}

TEST_F(Migration, NeverOverwritesAnExistingTarget) {
  write_bytes(program() + "/config.json", "from program");
  // Even an empty target blocks the copy, as its existence counts and not its content.
  write_bytes(target(), "");

  EXPECT_TRUE(migrate().isEmpty());
  EXPECT_EQ(read_bytes(target()), "");
}

TEST_F(Migration, DoesNothingWithoutACandidate) {
  EXPECT_TRUE(migrate().isEmpty());
  // The target folder is not created either when there is nothing to copy.
  EXPECT_FALSE(QFileInfo::exists(target_dir()));
}

// The data folder's path comes from the environment and may hold anything.
TEST_F(Migration, TargetFoldersWithPlaceMarkersOrMarkupInTheirNames) {
  write_bytes(program() + "/config.json", "from program");
  // "%1" and "%2" would be replaced if the path went through QString::arg as part of a template,
  // and "<b>" could be read as markup. The file must land in exactly the folder named.
  for (const QString name : {"TARKVEL_%1", "%2%1 app", "<b>X<"}) {
    const QString folder = tmp.path() + "/" + name;
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(migrate_runtime_file("config.json", folder, {program()}), program() + "/config.json");
    EXPECT_EQ(read_bytes(folder + "/config.json"), "from program");
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"config.json"});
  }
}

TEST_F(Migration, CopyKeepsTimesAndIsWritableByItsOwner) {
  const QString source = legacy() + "/config.json";
  write_bytes(source, QByteArray(200000, 'x'));  // more than one read chunk
  // The 890 ms give the time a fraction, so the tv_nsec check below also catches a copy that keeps
  // whole seconds only.
  test::age_file(source, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 890)));
  // This comes after age_file, which has to open the file for writing.
  ASSERT_EQ(::chmod(source.toLocal8Bit().constData(), 0444), 0);
  struct stat before {};
  // The times are noted before the migration, since reading the source may change its access time.
  ASSERT_EQ(::stat(source.toLocal8Bit().constData(), &before), 0);

  EXPECT_EQ(migrate(), source);

  struct stat copy {};
  ASSERT_EQ(::stat(target().toLocal8Bit().constData(), &copy), 0);
  // The read-only 0444 of the source gains the owner's write bit: 0444 | 0200 = 0644.
  EXPECT_EQ(copy.st_mode & 0777, 0644u);
  EXPECT_EQ(copy.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(copy.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(copy.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(read_bytes(target()), QByteArray(200000, 'x'));
  // Only the file itself is left in the target folder: no temporary copy.
  EXPECT_EQ(QDir(target_dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"config.json"});
}

}  // namespace
}  // namespace tarkvel
