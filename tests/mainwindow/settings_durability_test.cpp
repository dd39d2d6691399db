// The settings file under SIGKILL: a process killed while it writes leaves
// the old or the new file whole, never a cut one, and a window starts from it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <random>
#include <thread>

#include "app/config_file.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"

namespace tarkvel {
namespace {

using Json = nlohmann::ordered_json;

class Durability : public ::testing::Test {
 protected:
  QString data_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  QString settings_path() const { return data_dir() + "/config.json"; }

  QProcessEnvironment child_environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOCALAPPDATA", tmp.path());
    env.insert("TARKVEL_PASSTHRU_DIRS", tmp.path() + "/no-drivers");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
  }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  std::mt19937 random{20261221};
};

TEST_F(Durability, AWriterKilledAtRandomLeavesAWholeFile) {
  std::uniform_int_distribution<int> pause_us(0, 20000);
  int64_t last_counter = -1;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.setProcessEnvironment(child_environment());
    child.start(QStringLiteral(SETTINGS_WRITER_CHILD), QStringList());
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(30000)) << "the writer never started writing";
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    const ConfigLoadResult loaded = load_config(settings_path());
    ASSERT_EQ(loaded.problem, ConfigProblem::None) << loaded.detail.toStdString();
    const Json& file = loaded.config;
    ASSERT_TRUE(file.contains("kill_counter"));
    const int64_t counter = file["kill_counter"].get<int64_t>();
    EXPECT_EQ(file["kill_filler"], std::string(static_cast<std::size_t>(1000 + (counter % 97) * 517),
                                               static_cast<char>('a' + counter % 26)));
    // The window's own keys are in every write.
    EXPECT_TRUE(file.contains("trace_time_format"));
    last_counter = counter;
    // Every tenth round a window starts from what was left.
    if (round % 10 == 0) {
      const MainWindow w;
      EXPECT_EQ(w.config["kill_counter"], counter);
    }
  }
  EXPECT_GE(last_counter, 0);
  // A kill between the temporary file's creation and its rename may leave
  // that file behind; it is never read.
}

TEST_F(Durability, TheProgramKilledDuringItsStartLeavesTheFileAsBeforeOrAfter) {
  // A file the start rewrites: a template and values that change at every start.
  const QByteArray before = serialize_config(Json::parse(R"({"zz_unknown": {"keep": [1, 2]},
      "selected_preset_data": "obd_voltage", "j2534_baud": 500000, "msg_dlc": 2})"));
  std::uniform_int_distribution<int> pause_ms(0, 1500);
  int rewritten = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    test::write_bytes(settings_path(), before);
    QProcess program;
    program.setProcessEnvironment(child_environment());
    program.start(QStringLiteral(TARKVEL_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));

    const QByteArray after = test::read_bytes(settings_path());
    if (after != before) {
      ++rewritten;
      const ConfigLoadResult loaded = load_config(settings_path());
      ASSERT_EQ(loaded.problem, ConfigProblem::None) << loaded.detail.toStdString();
      EXPECT_EQ(loaded.config["zz_unknown"], Json::parse(R"({"keep": [1, 2]})"));
      EXPECT_EQ(loaded.config["j2534_baud_6_14"], 500000);
    }
    const MainWindow w;
    EXPECT_EQ(w.config["zz_unknown"], Json::parse(R"({"keep": [1, 2]})"));
  }
  // The pauses reach past the start, so some rounds saw the writes.
  EXPECT_GT(rewritten, 0);
}

}  // namespace
}  // namespace tarkvel
