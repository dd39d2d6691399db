/*
 * Runs the DBC decoder as a separate process and checks its output, error text and exit code
 * against literal values. run_tool feeds the frame lines through standard input and returns what
 * the process left behind as a ToolRun, which the tests compare. The program path and the fixtures
 * folder come from macros that the build has to define.
 */
#include <gtest/gtest.h>

#include <QProcess>

namespace tarkvel {
namespace {

struct ToolRun {
  int exit_code;
  QString out;
  QString err;
};

ToolRun run_tool(const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.start(QStringLiteral(DBC_DECODE_PROGRAM), args);
  EXPECT_TRUE(p.waitForStarted(10000));
  p.write(input);
  // Closing standard input gives the child its end of input; a program that reads to the end would
  // otherwise still be waiting when the 60 s limit runs out.
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

TEST(DbcDecodeTool, WritesOneJsonLinePerFrame) {
  const ToolRun r = run_tool({QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/j1939.dbc")},
                             "18FEF700 00 00 00 00 18 01 FF FF\n"
                             "0x18fef1aa 00 00 00 00 00 00 00 00\n"
                             "124 01\n"
                             "123\n"
                             "12G 00\n"
                             "123 0\n"
                             "123 +1\n"
                             "+123 01\n");
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  // The order matters, since the whole list is compared: a rejected line yields its error in its
  // own place and the exit code stays 0. In the first frame, 18 01 read low byte first is 280,
  // shown as 14 V.
  const QStringList expected = {
      R"({"message":"VEP1","signals":[{"name":"BatteryPotential","value":"14 V"}]})",
      QStringLiteral(R"({"error":"PGN 0xFEF1: нет точного совпадения в DBC (2 кандидата)."})"),
      QStringLiteral(R"({"error":"ID 0x124 отсутствует в DBC."})"),
      R"({"message":"Short11","signals":[]})",
      R"({"error":"unreadable input line: 12G 00"})",
      R"({"error":"unreadable input line: 123 0"})",
      R"({"error":"unreadable input line: 123 +1"})",
      R"({"error":"unreadable input line: +123 01"})",
  };
  EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts), expected);
}

TEST(DbcDecodeTool, NamesMessagesAndSignalsByTheirLongNames) {
  // Bytes 40 1F read low byte first are 8000, and the expected 1000 rpm is an eighth of that.
  const ToolRun r = run_tool({QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/long_names.dbc")},
                             "CF004FE 00 24 FF 40 1F 01 96 FF\n");
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_EQ(r.out.trimmed(), R"({"message":"EEC1_Electronic_Engine_Controller_1","signals":[)"
                             R"({"name":"Engine Coolant Temperature High Resolution","value":"15 degC"},)"
                             R"({"name":"EngineSpeed","value":"1000 rpm"},)"
                             R"({"name":"Engine_Operating_Mode_Selector_Switch","value":"Limited"},)"
                             R"({"name":"Engine_Torque_Limit_Percent_Reference","value":"25 %"}]})");
}

TEST(DbcDecodeTool, ReportsALoadFailure) {
  const ToolRun r = run_tool({QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/empty.dbc")}, "100 00\n");
  // A load failure exits with 1 and leaves standard output empty, while a call without arguments
  // exits with 2.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("Ошибка загрузки DBC: "))) << r.err.toStdString();
  EXPECT_EQ(run_tool({}, "").exit_code, 2);
}

}  // namespace
}  // namespace tarkvel
