#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <thread>

#include "app/config_file.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"

namespace tarkvel {
namespace {

using test::read_bytes;
using test::write_bytes;

const QRegularExpression kStamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

class MainWindowStartup : public ::testing::Test {
 protected:
  QString data_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  QString log_file() const { return data_dir() + "/moxtrel.log"; }

  std::unique_ptr<MainWindow> make_window() { return std::make_unique<MainWindow>(); }

  // Lines of the log file, time stamps removed.
  QStringList file_lines() const { return without_stamps(QString::fromUtf8(read_bytes(log_file()))); }
  static QStringList screen_lines(const MainWindow& w) { return without_stamps(w.msg_log->toPlainText()); }

  static QStringList without_stamps(const QString& text) {
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
      EXPECT_TRUE(kStamp.match(line).hasMatch()) << line.toStdString();
      line.remove(kStamp);
    }
    return lines;
  }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
};

TEST_F(MainWindowStartup, CreatesItsFolderAndLogsTheStartToFileAndScreen) {
  const auto w = make_window();
  EXPECT_EQ(w->config_path, data_dir() + "/config.json");
  EXPECT_EQ(w->log_path, log_file());
  // The restore at start wrote the controls' values; the file holds the map.
  EXPECT_TRUE(w->config.contains("trace_time_format"));
  EXPECT_EQ(read_bytes(w->config_path), serialize_config(w->config));

  const QString file = QString::fromUtf8(read_bytes(log_file()));
  EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Приложение запущено\n$)")
                  .match(file)
                  .hasMatch())
      << file.toStdString();
  EXPECT_EQ(w->msg_log->toPlainText() + "\n", file);
  EXPECT_TRUE(w->msg_log->isReadOnly());
}

TEST_F(MainWindowStartup, TakesOverSettingsAndLogOfTheLegacyFolder) {
  write_bytes(tmp.path() + "/MOXTREL_CAN/config.json", R"({"ui_theme": "dark", "app_font": "x"})");
  write_bytes(tmp.path() + "/MOXTREL_CAN/moxtrel.log", "[2020-01-01 00:00:00] old line\n");

  const auto w = make_window();
  // The taken-over keys stay first, in their order.
  ASSERT_GE(w->config.size(), 2u);
  EXPECT_EQ(w->config.begin().key(), "ui_theme");
  EXPECT_EQ(std::next(w->config.begin()).key(), "app_font");
  EXPECT_EQ(w->config["app_font"], "x");
  EXPECT_EQ(file_lines(), (QStringList{"old line", "Приложение запущено"}));
  EXPECT_EQ(screen_lines(*w), QStringList{"Приложение запущено"});
}

TEST_F(MainWindowStartup, BadSettingsFileIsKeptAndReportedBeforeTheStartLine) {
  const QByteArray bad_files[] = {
      "{\"broken\": ",
      // Well-formed, but copying the value would overflow the stack at every start.
      "{\"a\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
  };
  for (const QByteArray& bad : bad_files) {
    SCOPED_TRACE(bad.left(20).toStdString());
    QDir(data_dir()).removeRecursively();
    write_bytes(data_dir() + "/config.json", bad);

    const auto w = make_window();
    EXPECT_FALSE(w->config.contains("broken"));
    EXPECT_FALSE(w->config.contains("a"));
    EXPECT_EQ(read_bytes(data_dir() + "/config.json.bad"), bad);
    const QStringList lines = file_lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("config.json.bad")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Приложение запущено");
    EXPECT_EQ(screen_lines(*w), lines);

    // The start's first save replaced the bad file; the kept copy stays.
    EXPECT_EQ(read_bytes(w->config_path), serialize_config(w->config));
    w->config = nlohmann::ordered_json{{"ui_theme", "light"}};
    EXPECT_TRUE(w->_write_config());
    EXPECT_EQ(read_bytes(w->config_path), "{\n  \"ui_theme\": \"light\"\n}");
    EXPECT_EQ(read_bytes(data_dir() + "/config.json.bad"), bad);
  }
}

TEST_F(MainWindowStartup, ScreenLogKeepsItsLastLinesAndTheFileKeepsEvery) {
  const auto w = make_window();
  const int limit = MainWindow::MSG_LOG_MAX_LINES;
  for (int i = 1; i <= limit + 5; ++i) {
    w->_log_event(QString::number(i));
  }
  const QStringList screen = screen_lines(*w);
  ASSERT_EQ(screen.size(), limit);
  EXPECT_EQ(screen.front(), "6");  // the start line and lines 1 to 5 are gone
  EXPECT_EQ(screen.back(), QString::number(limit + 5));
  const QStringList file = file_lines();
  ASSERT_EQ(file.size(), limit + 6);
  EXPECT_EQ(file.front(), "Приложение запущено");
}

TEST_F(MainWindowStartup, EventTextsOfEveryKindOfMessage) {
  const auto w = make_window();
  struct Case {
    QVariant message;
    QString text;
  };
  const std::vector<Case> cases = {
      {QVariant(), "Отмена"},
      {QVariant(false), "Отмена"},
      {QString(""), ""},
      {QString("Сканирование остановлено."), "Сканирование остановлено."},
  };
  for (const Case& c : cases) {
    w->_log_event(c.message);
    const QString shown = w->msg_log->toPlainText().split('\n').last();
    EXPECT_TRUE(kStamp.match(shown).hasMatch());
    EXPECT_EQ(shown.mid(22), c.text);
    EXPECT_TRUE(QString::fromUtf8(read_bytes(log_file())).endsWith(shown + "\n"));
  }
  w->_log_event();
  EXPECT_TRUE(w->msg_log->toPlainText().endsWith("] Отмена"));
}

TEST_F(MainWindowStartup, LinesFromAWorkerThreadKeepTheirOrder) {
  const auto w = make_window();
  std::thread worker([&w] {
    for (int i = 0; i < 50; ++i) {
      Q_EMIT w->logRequested(QStringLiteral("строка %1").arg(i));
    }
  });
  worker.join();
  QCoreApplication::sendPostedEvents();

  QStringList expected{"Приложение запущено"};
  for (int i = 0; i < 50; ++i) {
    expected << QStringLiteral("строка %1").arg(i);
  }
  EXPECT_EQ(file_lines(), expected);
  EXPECT_EQ(screen_lines(*w), expected);
}

TEST_F(MainWindowStartup, LogFolderDeletedWhileRunningIsMadeAgain) {
  const auto w = make_window();
  ASSERT_TRUE(QDir(data_dir()).removeRecursively());
  w->_log_event(QStringLiteral("после удаления"));
  EXPECT_EQ(file_lines(), QStringList{"после удаления"});
}

TEST_F(MainWindowStartup, UnwritableLogStillShowsTheLineOnScreen) {
  const auto w = make_window();
  QFile::remove(log_file());
  QDir().mkpath(log_file());  // a folder in place of the file
  w->_log_event(QStringLiteral("только на экране"));
  EXPECT_EQ(screen_lines(*w), (QStringList{"Приложение запущено", "только на экране"}));
}

TEST_F(MainWindowStartup, UnusableDataFolderStillStartsAndReportsTheFirstFailedSaveOnce) {
  write_bytes(data_dir(), "a file where the folder should be");

  // The start's own writes fail; the first failure is reported, once.
  const auto w = make_window();
  w->config["ui_theme"] = "dark";
  EXPECT_FALSE(w->_write_config());
  EXPECT_FALSE(w->_write_config());
  const QStringList lines = screen_lines(*w);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("Не удалось сохранить настройки: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Приложение запущено");
  EXPECT_EQ(read_bytes(data_dir()), "a file where the folder should be");
}

TEST_F(MainWindowStartup, UpdateCheckIsArrangedOneSecondLater) {
  const auto w = make_window();
  const QList<QTimer*> before = w->findChildren<QTimer*>();
  w->schedule_update_check();
  QList<QTimer*> added;
  for (QTimer* timer : w->findChildren<QTimer*>()) {
    if (!before.contains(timer)) {
      added << timer;
    }
  }
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0]->isActive());
  EXPECT_TRUE(added[0]->isSingleShot());
  EXPECT_EQ(added[0]->interval(), 1000);
}

}  // namespace
}  // namespace tarkvel
