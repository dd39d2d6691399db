/*
 * Checks how J2534 drivers are listed from registry folders and how a chosen library path is
 * turned into a usable one. The registry tests read fixture folders into J2534Device lists, merge
 * records by library path and let an environment variable name the folders. The path test builds a
 * temporary tree, makes it the working directory and runs a table of inputs through
 * validate_j2534_dll_path. Environment and working directory belong to the whole process, so each
 * change is undone when its scope or test ends.
 */
#include "adapter/driver_discovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/passthru_registry.h"

namespace tarkvel {
namespace {

// The macro must expand to a string literal, because it is joined to "/adapter" at compile time.
const QString kFixtures = QStringLiteral(TARKVEL_FIXTURES_DIR "/adapter");

// Sets an environment variable for one test and puts the old state back.
class ScopedEnv {
 public:
  // qgetenv gives an empty array both for an unset and for an empty variable, so was_set_ is
  // recorded as well. Both are read before the body overwrites the value.
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), was_set_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (was_set_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  bool was_set_;
  QByteArray old_;
};

QStringList names_of(const std::vector<J2534Device>& devices) {
  QStringList names;
  for (const auto& d : devices) {
    names << d.name;
  }
  return names;
}

TEST(DriverRegistry, ReadsOneFolderInNameOrderAndSkipsBadEntries) {
  // "Minimal" comes before "Alpha PassThru", so the order is not that of the device names.
  const auto devices = read_passthru_registry_dir(kFixtures + "/registry_a");
  EXPECT_EQ(names_of(devices), (QStringList{"Minimal", "Alpha PassThru", "Shared first", "Other spelling"}));
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[1], (J2534Device{"Alpha PassThru", "/opt/alpha/libalpha.so", "Alpha Tools", "04.04"}));
  // The spellings of other Linux drivers; a number becomes its digits.
  EXPECT_EQ(devices[3], (J2534Device{"Other spelling", "/opt/other/libother.so", "Other", "7"}));
  // Empty vendor and version texts keep their separators in the label.
  EXPECT_EQ(j2534_device_label(devices[0]), "Minimal |  | ");
  EXPECT_TRUE(read_passthru_registry_dir(kFixtures + "/no_such_folder").empty());
  EXPECT_TRUE(read_passthru_registry_dir(QString()).empty());
}

TEST(DriverRegistry, SameLibraryInBothFoldersIsListedOnceWithTheLaterTexts) {
  const auto devices = find_j2534_devices({kFixtures + "/registry_a", kFixtures + "/registry_b"});
  EXPECT_EQ(names_of(devices),
            (QStringList{"Minimal", "Alpha PassThru", "Shared second", "Other spelling", "Beta"}));
  // The later record replaces the earlier one whole, so its spelling of the path is kept too, at
  // the earlier position.
  EXPECT_EQ(devices[2].dll_path, "/opt/shared/LIBSHARED.so");
  EXPECT_EQ(devices[2].vendor, "Second");
}

TEST(DriverRegistry, DeduplicationKeepsFirstPositionAndLastRecord) {
  const std::vector<J2534Device> in = {
      {"A", "/x/a.so", "", ""},
      {"B", "/x/b.so", "", ""},
      {"A2", "/X/A.SO", "v", "2"},
      {"C", "/x/c.so", "", ""},
      {"A3", "/x/A.so", "v", "3"},
      // Not expanded or normalised before comparing.
      {"D", "/x/./c.so", "", ""},
  };
  // Records A, A2 and A3 differ only in the case of their paths, so six records become four, with
  // A3 in the first slot.
  const auto out = dedupe_j2534_devices(in);
  EXPECT_EQ(names_of(out), (QStringList{"A3", "B", "C", "D"}));
}

TEST(DriverRegistry, EnvironmentVariableReplacesTheSystemFolders) {
  {
    // The double colon makes an empty entry, which is dropped. The folders keep the order written,
    // so registry_a is read last here and its "Shared first" wins.
    ScopedEnv env("TARKVEL_PASSTHRU_DIRS",
                  (kFixtures + "/registry_b::" + kFixtures + "/registry_a").toLocal8Bit());
    EXPECT_EQ(passthru_registry_dirs(), (QStringList{kFixtures + "/registry_b", kFixtures + "/registry_a"}));
    EXPECT_EQ(find_j2534_devices().front().name, "Shared first");
  }
  {
    // A variable that is set but empty counts as not given, and the default folders apply.
    ScopedEnv env("TARKVEL_PASSTHRU_DIRS", "");
    EXPECT_EQ(passthru_registry_dirs(), (QStringList{"/etc/passthru", QDir::homePath() + "/.passthru"}));
  }
}

class DllPathCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("sub/folder.so");
    QFile f(dir_.filePath("sub/libdrv.so"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    old_cwd_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  }
  // Leaves the temporary folder before dir_ is destroyed and removes it, since members outlive
  // TearDown.
  void TearDown() override { QDir::setCurrent(old_cwd_); }

  QTemporaryDir dir_;
  QString old_cwd_;
};

TEST_F(DllPathCheckTest, ExpandsNormalisesAndChecksTheFile) {
  // Expected paths are built from the root with symbolic links resolved, so they match what
  // relative inputs give when the temporary folder is reached through a link.
  const QString root = QDir(dir_.path()).canonicalPath();
  ASSERT_TRUE(QDir::setCurrent(root));
  ScopedEnv drv("TARKVEL_TEST_DRV", root.toLocal8Bit());
  ScopedEnv home("HOME", (root + "/sub").toLocal8Bit());
  // A variable set to nothing expands to nothing, which leaves the relative path sub/libdrv.so; an
  // unset one is not expanded.
  ScopedEnv empty("TARKVEL_TEST_EMPTY", "");
  const QString found = root + "/sub/libdrv.so";
  const QString missing = QStringLiteral("DLL J2534 не найдена по пути: ");
  // Each row expects either a path with an empty error or an error with no path.
  const struct {
    std::optional<QString> input;
    std::optional<QString> path;
    QString error;
  } cases[] = {
      {std::nullopt, std::nullopt, "Не выбрано устройство J2534."},
      {QString(), std::nullopt, "Не выбрано устройство J2534."},
      {QStringLiteral("  \t "), std::nullopt, "Не выбрано устройство J2534."},
      {found, found, ""},
      {"  " + found + "  ", found, ""},
      {QStringLiteral("$TARKVEL_TEST_DRV/sub/libdrv.so"), found, ""},
      {QStringLiteral("${TARKVEL_TEST_DRV}//sub///libdrv.so"), found, ""},
      {QStringLiteral("%TARKVEL_TEST_DRV%/sub/./x/../libdrv.so"), found, ""},
      {QStringLiteral("~/libdrv.so"), found, ""},
      {QStringLiteral("sub/libdrv.so"), found, ""},
      {QStringLiteral("./sub/../sub/libdrv.so"), found, ""},
      {QStringLiteral("${TARKVEL_TEST_EMPTY}sub/libdrv.so"), found, ""},
      // A folder is not a library file.
      {QStringLiteral("sub/folder.so"), std::nullopt, missing + root + "/sub/folder.so"},
      // An unknown variable stays as written.
      {QStringLiteral("$TARKVEL_NO_SUCH_VAR/libdrv.so"), std::nullopt,
       missing + root + "/$TARKVEL_NO_SUCH_VAR/libdrv.so"},
      {QStringLiteral("/a/./b/../c.so"), std::nullopt, missing + "/a/c.so"},
      {QStringLiteral("/a//b/"), std::nullopt, missing + "/a/b"},
  };
  for (const auto& c : cases) {
    const DllPathCheck check = validate_j2534_dll_path(c.input);
    EXPECT_EQ(check.path, c.path) << c.input.value_or("<none>").toStdString();
    EXPECT_EQ(check.error_text, c.error) << c.input.value_or("<none>").toStdString();
  }
}

}  // namespace
}  // namespace tarkvel
