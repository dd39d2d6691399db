/*
 * Writes a small trace into a temporary folder, runs the trace reader on it as a separate process
 * and compares the JSON lines and exit codes. The same file is read in full and with the summary
 * option, followed by calls with a missing file and with no file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace tarkvel {
namespace {

struct ToolRun {
  int exit_code;
  QStringList lines;
};

ToolRun run_tool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TRACE_READ_PROGRAM), args);
  EXPECT_TRUE(p.waitForStarted(10000));
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

TEST(TraceReadTool, WritesOneJsonLinePerRowThenTheCounts) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("mixed.trc"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The first time, 00:01:250, is 1 s and 250 ms, hence 1250. The ASCII column of the RX row holds
  // commas that must not be taken for data, and the ZZ row is dropped. Of the two rows left one is
  // TX, so events is 1.
  file.write(
      "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\r\n"
      "00:01:250   TX  0x18EA0000 3    00 EE 00                 ...\r\n"
      "1300        RX  0x7E8    2    2C 2C                    ,,\r\n"
      "1400 TX 0x7DF 1 ZZ\r\n");
  // Closing flushes the rows to disk before the other process opens the file.
  file.close();
  const ToolRun full = run_tool({path});
  EXPECT_EQ(full.exit_code, 0);
  EXPECT_EQ(
      full.lines.join(QLatin1Char('\n')).toStdString(),
      (QStringList{R"({"time_ms":1250,"dir":"TX","id":"18EA0000","data":"00 EE 00"})",
                   R"({"time_ms":1300,"dir":"RX","id":"7E8","data":"2C 2C"})", R"({"rows":2,"events":1})"})
          .join(QLatin1Char('\n'))
          .toStdString());
  EXPECT_EQ(run_tool({QStringLiteral("--summary"), path}).lines, QStringList{R"({"rows":2,"events":1})"});

  const ToolRun missing = run_tool({dir.filePath(QStringLiteral("none.trc"))});
  EXPECT_EQ(missing.exit_code, 1);
  ASSERT_EQ(missing.lines.size(), 1);
  EXPECT_TRUE(missing.lines[0].startsWith(QStringLiteral(R"({"error":")"))) << missing.lines[0].toStdString();
  EXPECT_EQ(run_tool({}).exit_code, 2);
}

}  // namespace
}  // namespace tarkvel
