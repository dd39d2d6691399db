/*
 * Follows a log message from value to file: a QVariant becomes text, text and time become one
 * line, and the line is appended to a log file. The file tests work in temporary folders, so no
 * real log is touched.
 */
#include "app/event_log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "test_util.h"

namespace tarkvel {
namespace {

TEST(EventLog, TextOfAMessage) {
  // The variant's type decides, not its text: no value and the bool false mean a cancelled action,
  // while an empty string and the string "false" are logged as they are.
  EXPECT_EQ(event_log_text(QVariant()), "Отмена");
  EXPECT_EQ(event_log_text(QVariant(false)), "Отмена");
  EXPECT_EQ(event_log_text(QString()), "");
  EXPECT_EQ(event_log_text(QString("")), "");
  EXPECT_EQ(event_log_text(QString("Подключено")), "Подключено");
  EXPECT_EQ(event_log_text(QString("false")), "false");
}

TEST(EventLog, LineFormat) {
  const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
  // The 678 ms are cut off, not rounded up to second 06.
  EXPECT_EQ(format_event_log_line(time, "Приложение запущено"), "[2024-01-02 03:04:05] Приложение запущено");
  EXPECT_EQ(format_event_log_line(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), ""),
            "[2024-12-31 23:59:59] ");
  EXPECT_EQ(format_event_log_line(time, "a\nb"), "[2024-01-02 03:04:05] a\nb");
}

TEST(EventLog, AppendsLinesAndRemakesAMissingFolder) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/TARKVEL_APP/moxtrel.log";
  test::write_bytes(path, "earlier run\n");
  EXPECT_TRUE(append_event_log_line(path, "one").ok());
  EXPECT_TRUE(append_event_log_line(path, "два").ok());
  EXPECT_EQ(test::read_bytes(path), QString("earlier run\none\nдва\n").toUtf8());

  // With the folder gone between two appends, the next one has to create it again and start a new
  // file.
  ASSERT_TRUE(QDir(tmp.path() + "/TARKVEL_APP").removeRecursively());
  EXPECT_TRUE(append_event_log_line(path, "three").ok());
  EXPECT_EQ(test::read_bytes(path), "three\n");
}

TEST(EventLog, UnwritableFileIsReported) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/moxtrel.log";
  QDir().mkpath(path);  // a folder in place of the file
  EXPECT_FALSE(append_event_log_line(path, "lost").ok());
}

}  // namespace
}  // namespace tarkvel
