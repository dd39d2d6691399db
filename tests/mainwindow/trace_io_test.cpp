// The trace file's time texts, writer and reader, without a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "app/write_trouble.h"
#include "decode/frame_text.h"
#include "mainwindow/trace/trace_io.h"

namespace tarkvel {
namespace {

// Checks the trace format from single texts up to whole files, mostly by tables of input and
// expected result. Writing goes from a formatted time through trace_entry_line to
// append_trace_line; reading splits bytes into lines, turns each line into a TraceFrame and then
// frames into table texts or replay events. Several tests join both directions, so a change in the
// writer's layout has to be matched in the reader. The tests share no data, but the simulated disk
// limit outlives a statement and is therefore lifted by scope.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The form decides the unit. Digits alone are milliseconds, a number with a point or comma is
// seconds, and three parts with colons are minutes, seconds and milliseconds: 01:02:003 is 60000 +
// 2000 + 3 = 62003. Anything else, and any negative result, gives no value.
TEST(TraceTime, ParsesEveryForm) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  };
  // Half a millisecond rounds to the even neighbour: 0.0015 gives 2, and so does 0.0025. An
  // exponent needs a point or comma in the number, so 2.5e-1 reads and 1e3 does not. Parts between
  // colons may pass 59: 0:75:1500 is 75000 + 1500 = 76500. The largest minute count adds up
  // exactly: 153722867280912 * 60000 + 55807 is the 64-bit maximum.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0", 0},
      {"007", 7},
      {"  1500  ", 1500},
      {"+1500", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", 1500},
      {"1,5", 1500},
      {".5", 500},
      {"10.", 10000},
      {"0.0005", 0},
      {"0.0015", 2},
      {"0.0025", 2},
      {"1.2345", 1234},
      {"2.5e-1", 250},
      {"+2.5E+1", 25000},
      {"1e3", std::nullopt},
      {"-1.5", std::nullopt},
      {"-0.0", 0},
      {"1.2.3", std::nullopt},
      {"1,234.5", std::nullopt},
      {".", std::nullopt},
      {"1.5e", std::nullopt},
      {"1. 5", std::nullopt},
      {"01:02:003", 62003},
      {"1:2:3", 62003},
      {"1 : 2 : 3", 62003},
      {"+1:+2:+3", 62003},
      {"00:12:345", 12345},
      {"0:75:1500", 76500},
      {"-0:0:1", 1},
      {"12:34", std::nullopt},
      {"1:02:03:04", std::nullopt},
      {"1:2:", std::nullopt},
      {"1:-2:3", std::nullopt},
      {"1:- 2:3", std::nullopt},
      {"1.5:2:3", std::nullopt},
      {"a:b:c", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      // The limits of 64 bits: the largest count reads, one more does not.
      {"9223372036854775807", kMax},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"153722867280912:55:807", kMax},
      {"153722867280912:55:808", std::nullopt},
      {"99999999999999999999:0:0", std::nullopt},
      {"0:0:9223372036854775807", kMax},
      {"9223372036854775.807", std::nullopt},  // rounds up to 2^63
      {"1e300.", std::nullopt},
      {"1.0e300", std::nullopt},
      {"1.0e-300", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_trace_time(QString::fromLatin1(c.text)), c.ms) << '"' << c.text << '"';
  }
}

// A time written in either format must come back as the same count, or saving and reopening a
// trace would shift its frames.
TEST(TraceTime, EveryFormattedTextReadsBack) {
  for (const int64_t ms : {int64_t{0}, int64_t{7}, int64_t{999}, int64_t{60000}, int64_t{3600000},
                           int64_t{6000000}, int64_t{600000000}, kMax}) {
    for (const char* format : {"ms", "hms"}) {
      const QString text = _format_trace_time(ms, QLatin1String(format));
      EXPECT_EQ(parse_trace_time(text), ms) << text.toStdString();
    }
  }
  // There is no hour part; minutes simply go on past 59, so an hour is written as 60 minutes.
  EXPECT_EQ(_format_trace_time(3600000, QStringLiteral("hms")), QStringLiteral("60:00:000"));
  EXPECT_EQ(_format_trace_time(kMax, QStringLiteral("hms")), QStringLiteral("153722867280912:55:807"));
}

TEST(TraceWriter, WritesTheHeaderAndEntriesByteForByte) {
  EXPECT_EQ(trace_header_line(), QByteArray("Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\n"));
  // The length is checked apart from the text, as a reminder that blanks and the line end belong
  // to the format.
  EXPECT_EQ(trace_header_line().size(), 44);

  struct Case {
    const char* time;
    const char* dir;
    uint32_t id;
    const char* hex;
    bool extended;
    const char* line;
  };
  // Eight bytes take 23 characters in the data field, and two blanks part them from the ASCII
  // text. An identifier above 0x7FF gets eight digits by itself, while a smaller one gets them
  // when the extended flag is set. Bytes that can't be printed appear as dots. An entry without
  // data still has its blank columns.
  const Case cases[] = {
      {"1234", "TX", 0x7DF, "02010C", false, "1234        TX  0x7DF    3    02 01 0C                 ...\n"},
      {"01:02:003", "RX", 0x18EA0000, "48656C6C6F21007F", false,
       "01:02:003   RX  0x18EA0000 8    48 65 6C 6C 6F 21 00 7F  Hello!..\n"},
      {"0", "TX", 0x100, "", false, "0           TX  0x100    0                           \n"},
      {"5", "TX", 0x7DF, "02010C", true, "5           TX  0x000007DF 3    02 01 0C                 ...\n"},
      // Bytes 0x2C are commas in the ASCII text; 0x20 is a blank there.
      {"12", "RX", 0x7E8, "2C202C", false, "12          RX  0x7E8    3    2C 20 2C                 , ,\n"},
      // More than 8 bytes: the data field grows, the ASCII text follows after two blanks.
      {"7", "TX", 0x7E0, "30313233343536373839", false,
       "7           TX  0x7E0    10   30 31 32 33 34 35 36 37 38 39  0123456789\n"},
      // A time of 12 characters or more keeps one blank after it.
      {"10000:00:000", "TX", 0x1, "41", false, "10000:00:000 TX  0x1      1    41                       A\n"},
      {"123456789012", "RX", 0x1, "", false, "123456789012 RX  0x1      0                           \n"},
  };
  for (const Case& c : cases) {
    const QByteArray line = trace_entry_line(QString::fromLatin1(c.time), QString::fromLatin1(c.dir), c.id,
                                             QByteArray::fromHex(c.hex), c.extended);
    EXPECT_EQ(line, QByteArray(c.line)) << c.line;
  }
}

// A failed append must not leave half a line that later lines would be glued to. The writer cuts
// the file back to its last whole line, and if that fails too, its error text says so.
TEST(TraceWriter, ALineCutShortIsCutBackOrSaidToBeLeft) {
  const QByteArray first = "1           RX  0x100    1    01                       .\n";
  const QByteArray second = "2           RX  0x200    1    02                       .\n";
  // The second run uses a file that can't be made shorter, to reach the branch where the cut
  // itself fails.
  for (const bool shrinks : {true, false}) {
    SCOPED_TRACE(shrinks ? "a file that can shrink" : "a file that refuses to shrink");
    // A file in memory that accepts seals; a seal can forbid shrinking without special rights or a
    // special file system.
    const int fd = ::memfd_create("trace", MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0);
    if (!shrinks) {
      // From here on, truncating the file to a smaller size fails with EPERM, while growing it
      // still works.
      ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    }
    QFile file;
    // Unbuffered, so a write reaches the descriptor during the append and its failure is known
    // there. The QFile owns the descriptor and closes it, so the descriptor may be used only while
    // this object lives.
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle));
    // The first line is written before the limit is set, so there is a whole line to fall back to.
    ASSERT_EQ(append_trace_line(file, first), QString());
    {
      const test::DiskSpaceLifted lifted;
      // Ten more bytes fit, so the second line breaks off after its tenth character.
      set_disk_space_for_tests(10);
      const QString error = append_trace_line(file, second);
      if (shrinks) {
        EXPECT_EQ(error.toStdString(), qt_error_string(ENOSPC).toStdString());
      } else {
        // Both reasons are reported: why the line was cut short and why the remainder could not be
        // removed.
        EXPECT_EQ(error.toStdString(),
                  (qt_error_string(ENOSPC) + "; файл не удалось укоротить до последней целой строки (" +
                   qt_error_string(EPERM) + "), он может кончаться оборванной строкой")
                      .toStdString());
      }
    }
    // Opening the descriptor's path gives a reader with its own position at the start, while the
    // writer stays open.
    QFile back(QStringLiteral("/proc/self/fd/%1").arg(fd));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The file that can't shrink keeps the ten bytes that went in, just as the message warns.
    EXPECT_EQ(back.readAll(), shrinks ? first : first + second.left(10));
  }
  // Of lines written in one piece, those that went in whole stay.
  const int fd = ::memfd_create("trace", 0);
  ASSERT_GE(fd, 0);
  QFile file;
  ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle));
  {
    const test::DiskSpaceLifted lifted;
    // Room for the first line and ten bytes of the second. The cut goes back to the last line end,
    // not to where the append began, so the first line stays although an error is returned.
    set_disk_space_for_tests(first.size() + 10);
    EXPECT_EQ(append_trace_line(file, first + second).toStdString(), qt_error_string(ENOSPC).toStdString());
  }
  QFile back(QStringLiteral("/proc/self/fd/%1").arg(fd));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), first);
}

// Only the last part of the path counts, so the dot in the folder a.b is no extension. Leading
// dots belong to the name, which turns .trc into .trc.trc, while .x.trc already has its extension.
// A dot at the very end counts as an extension and nothing is added.
TEST(TraceWriter, AppendsTheSuffixOnlyWithoutAnExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/trace", "/tmp/trace.trc"}, {"/tmp/trace.txt", "/tmp/trace.txt"},
      {"/tmp/trace.", "/tmp/trace."},   {"/tmp/.trc", "/tmp/.trc.trc"},
      {"/tmp/..trc", "/tmp/..trc.trc"}, {"/tmp/a.b/trace", "/tmp/a.b/trace.trc"},
      {"/tmp/.x.trc", "/tmp/.x.trc"},   {"trace", "trace.trc"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(trace_path_with_suffix(QString::fromLatin1(path)), QString::fromLatin1(expected)) << path;
  }
}

// Identifiers are hexadecimal with at most one 0x prefix and may have blanks around them, but no
// sign and no blank inside. This function accepts values up to 63 bits, wider than a frame can
// hold. The 32-bit limit is applied when a line is read, where 0x100000000 is skipped.
TEST(TraceReader, ReadsIdentifiers) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"7E0", 0x7E0},
      {"0x7e0", 0x7E0},
      {" 0X7E0 ", 0x7E0},
      {"1FFFFFFF", 0x1FFFFFFF},
      {"FFFFFFFFF", 0xFFFFFFFFFLL},
      {"7FFFFFFFFFFFFFFF", kMax},
      {"10000000000000000", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"+7E0", std::nullopt},
      {"-1", std::nullopt},
      {"7E 0", std::nullopt},
      {"0x0x7E0", std::nullopt},
      {"G1", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_trace_can_id(QString::fromLatin1(text)), value) << text;
  }
}

// One trace row in the "ms" format and 11-bit mode, joined by "|".
QString row_of(const TraceFrame& frame) {
  // The last column, the count, is empty, so each joined row ends in a bar. With the extended flag
  // off, an identifier above 0x7FF is still shown with eight digits: 0x800 becomes 00000800.
  return trace_row_texts(frame.ts_ms, frame.direction, frame.can_id, frame.data, QStringLiteral("ms"), false)
      .join(QLatin1Char('|'));
}

TEST(TraceReader, ReadsEveryLineForm) {
  struct Case {
    const char* line;
    // Skipped is a line that isn't a frame at all. BadData is a line whose other fields fit but
    // whose data can't be read as bytes, such as 123, which is too large for one byte.
    TraceLineResult result;
    const char* row;  // Time|DIR|ID|DLC|DATA|ASCII|COUNT
  };
  // Own entries are tried by their layout before the comma rule, as their ASCII text may itself
  // hold commas. On a comma line the number of fields sets their meaning: with six or more the
  // identifier is the fourth, with five the third, and with three or four there is no direction
  // and TX is assumed. The DLC is an upper limit: 2 with four bytes keeps two, and 4 with two
  // bytes gives a row with a DLC of 2.
  const Case cases[] = {
      {"Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII", TraceLineResult::Skipped, ""},
      {"TIME,DIR,ID,DATA", TraceLineResult::Skipped, ""},
      {"tImE,1,2,3", TraceLineResult::Skipped, ""},
      {"# comment, 250 TX 0x7E0 1 00", TraceLineResult::Skipped, ""},
      {"@ marker", TraceLineResult::Skipped, ""},
      {"Zeit,TX,7E0,1,00", TraceLineResult::Skipped, ""},
      // Own entries, read as tokens or recognised by their layout.
      {"250         TX  0x7E0    3    02 10 01                 ...", TraceLineResult::Frame,
       "250|TX|7E0|3|02 10 01|...|"},
      {"00:00:250   RX  0x7E8    2    50 01                    P.", TraceLineResult::Frame,
       "250|RX|7E8|2|50 01|P.|"},
      {"250         RX  0x800    2    41 20                    A", TraceLineResult::Frame,
       "250|RX|00000800|2|41 20|A |"},
      {"250         TX  0x123    0", TraceLineResult::Frame, "250|TX|123|0|||"},
      // An ASCII text with commas: only the layout keeps these entries.
      {"12          RX  0x7E8    3    2C 20 2C                 , ,", TraceLineResult::Frame,
       "12|RX|7E8|3|2C 20 2C|, ,|"},
      {"12          TX  0x7E8    1    2C                       ,", TraceLineResult::Frame,
       "12|TX|7E8|1|2C|,|"},
      {"01:02:003   RX  0x18EA0000 8    48 65 6C 6C 6F 21 2C 7F  Hello!,.", TraceLineResult::Frame,
       "62003|RX|18EA0000|8|48 65 6C 6C 6F 21 2C 7F|Hello!,.|"},
      {"10000:00:000 TX  0x1      2    2C 2C                    ,,", TraceLineResult::Frame,
       "600000000|TX|1|2|2C 2C|,,|"},
      // An ASCII text that does not match its bytes is no own entry: the comma rule reads it.
      {"12          RX  0x7E8    1    2C                       ;,", TraceLineResult::Skipped, ""},
      {"250 TX 0x123 GG 31 32", TraceLineResult::Frame, "250|TX|123|2|31 32|12|"},
      {"250 TX 0x123 2 31 32 33 34", TraceLineResult::Frame, "250|TX|123|2|31 32|12|"},
      {"250 TX 0x123 4 31 32", TraceLineResult::Frame, "250|TX|123|2|31 32|12|"},
      {"250 TX 0x123 +2 31 32 33", TraceLineResult::Frame, "250|TX|123|2|31 32|12|"},
      {"250 TX 0x7E0 X 02 10 01 .", TraceLineResult::BadData, ""},
      {"250 tx 123", TraceLineResult::Skipped, ""},
      {"250\tTX\t0x123\t1\t41", TraceLineResult::Frame, "250|TX|123|1|41|A|"},
      {"250 foo 0x123 1 41", TraceLineResult::Frame, "250|FOO|123|1|41|A|"},
      // Comma lines.
      {"0.25,TX,1,0x123,2,31 32 33", TraceLineResult::Frame, "250|TX|123|2|31 32|12|"},
      {"250,tx,x,123,3,31,32,33", TraceLineResult::Frame, "250|TX|123|3|31 32 33|123|"},
      {"250,Rx,7E8,3,01 02 03", TraceLineResult::Frame, "250|RX|7E8|3|01 02 03|...|"},
      {"250,TX,7E8,,01 02 03", TraceLineResult::Frame, "250|TX|7E8|3|01 02 03|...|"},
      {"250,,7E8,3,01 02 03", TraceLineResult::Frame, "250||7E8|3|01 02 03|...|"},
      {"250,TX,7E8,3,", TraceLineResult::Frame, "250|TX|7E8|0|||"},
      {",TX,7E8,3,01 02", TraceLineResult::Skipped, ""},
      {"250,7E0,02 10 01", TraceLineResult::Frame, "250|TX|7E0|3|02 10 01|...|"},
      {"250,7E0,02 10 01,extra", TraceLineResult::Frame, "250|TX|7E0|3|02 10 01|...|"},
      {"250,7E0", TraceLineResult::Skipped, ""},
      {"250,TX,7E8,1,01 02,3", TraceLineResult::Frame, "250|TX|1|1|03|.|"},  // field 3 ignored
      // Tab lines of the other tool, always received frames.
      {"0,25\t1\tx\t7E8\t3\t01 02 03", TraceLineResult::Frame, "250|RX|7E8|3|01 02 03|...|"},
      {"250\t1\tx\t7E8\t2\t01 02 03\tmore", TraceLineResult::Frame, "250|RX|7E8|2|01 02|..|"},
      {"250\tA\tx\t7E8\t3\t01 02 03", TraceLineResult::Skipped, ""},
      {"250\t1\tx\t7E8\t-1\t01 02 03", TraceLineResult::Skipped, ""},
      {"0,5\t1\tStd\t7E8\t0", TraceLineResult::Frame, "500|RX|7E8|0|||"},  // its empty data field trimmed
      {"250\t1\tStd\t7E8\t1", TraceLineResult::Skipped, ""},
      {"  1.000 \t 2 \t Rx \t 0x18FEF100 \t 8 \t 11 22 33 44 55 66 77 88 ", TraceLineResult::Frame,
       "1000|RX|18FEF100|8|11 22 33 44 55 66 77 88|.\"3DUfw.|"},
      // Numbers that do not fit, negative DLCs and bad data.
      {"99999999999999999999 TX 0x1 1 00", TraceLineResult::Skipped, ""},
      {"250 TX 0x100000000 1 00", TraceLineResult::Skipped, ""},
      {"250 TX 0xFFFFFFFF 1 00", TraceLineResult::Frame, "250|TX|FFFFFFFF|1|00|.|"},
      {"250 TX 0x1 99999999999999999999 00", TraceLineResult::Skipped, ""},
      {"250 TX 0x1 9223372036854775807 00 01", TraceLineResult::Frame, "250|TX|1|2|00 01|..|"},
      {"250 TX 0x1 -1 00", TraceLineResult::Skipped, ""},
      {"250,TX,1,-3,00", TraceLineResult::Skipped, ""},
      {"250,TX,1,99999999999999999999,00", TraceLineResult::Skipped, ""},
      {"250\t1\tx\t1\t99999999999999999999\t00", TraceLineResult::Skipped, ""},
      {"250 TX 0x1 2 0 1", TraceLineResult::Frame, "250|TX|1|2|00 01|..|"},
      {"250 TX 0x1 1 123", TraceLineResult::BadData, ""},
      {"250 TX 0x1 1 -1", TraceLineResult::BadData, ""},
      {"250 TX 0x1 1 0G", TraceLineResult::BadData, ""},
      {"250,TX,1,2,01;02", TraceLineResult::BadData, ""},
      {"250 TX 0x1 2 0x01 0X2", TraceLineResult::Frame, "250|TX|1|2|01 02|..|"},
  };
  for (const Case& c : cases) {
    // A new frame for each line, so no field can come from the line before.
    TraceFrame frame;
    const TraceLineResult result = read_trace_line(QString::fromLatin1(c.line), frame);
    EXPECT_EQ(result, c.result) << c.line;
    // The row is compared only when a frame was both read and expected; for other results the
    // table holds an empty text.
    if (result == TraceLineResult::Frame && c.result == TraceLineResult::Frame) {
      EXPECT_EQ(row_of(frame), QString::fromLatin1(c.row)) << c.line;
    }
  }
}

TEST(TraceReader, ReadsTabLinesOfTheOtherTool) {
  // The second and third fields and anything after the sixth are not returned, and the direction
  // is RX for any such line. Time, identifier and data remain texts here, while the DLC is already
  // a number.
  const auto fields = parse_korvane_trace_line(QStringLiteral("0,25\t1\tx\t7E8\t3\t01 02 03\textra"));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->time, QStringLiteral("0,25"));
  EXPECT_EQ(fields->direction, QStringLiteral("RX"));
  EXPECT_EQ(fields->can_id, QStringLiteral("7E8"));
  EXPECT_EQ(fields->dlc, 3);
  EXPECT_EQ(fields->data, QStringLiteral("01 02 03"));
  // One fault each: blanks in place of tabs, no data field, a time that is no number, an empty
  // second field, a bad identifier, a bad DLC and a negative DLC.
  for (const char* line :
       {"250 1 x 7E8 3 01", "250\t1\tx\t7E8\t3", "x\t1\tx\t7E8\t3\t01", "250\t\tx\t7E8\t3\t01",
        "250\t1\tx\tZZ\t3\t01", "250\t1\tx\t7E8\tGG\t01", "250\t1\tx\t7E8\t-1\t01"}) {
    EXPECT_FALSE(parse_korvane_trace_line(QString::fromLatin1(line))) << line;
  }
}

// Keeps the order of the file, so comparing the lists also catches frames that are lost, doubled
// or swapped.
std::vector<QString> rows_of(const TraceReadResult& read) {
  std::vector<QString> rows;
  for (const TraceFrame& frame : read.frames) {
    rows.push_back(row_of(frame));
  }
  return rows;
}

TEST(TraceReader, ReadsEveryLineEndAndDropsEmptyLines) {
  const std::vector<QString> expected = {QStringLiteral("1|TX|1|1|01|.|"), QStringLiteral("2|RX|2|0|||"),
                                         QStringLiteral("3|TX|3|1|03|.|")};
  // The same three frames with LF, CR LF and CR alone, with and without an end on the last line,
  // and with blank lines and outer blanks between them. A CR LF must count as one line end.
  for (const char* text :
       {"1 TX 1 1 01\n2 RX 2 0\n3 TX 3 1 03\n", "1 TX 1 1 01\r\n2 RX 2 0\r\n3 TX 3 1 03",
        "1 TX 1 1 01\r2 RX 2 0\r3 TX 3 1 03\r", "1 TX 1 1 01\r\n\r\n2 RX 2 0\r\r  \n3 TX 3 1 03",
        "\n\n   1 TX 1 1 01   \n\t2 RX 2 0\n3 TX 3 1 03\n\n"}) {
    const TraceReadResult read = read_trace_bytes(QByteArray(text));
    EXPECT_TRUE(read.ok()) << text;
    EXPECT_EQ(rows_of(read), expected) << text;
  }
}

// In this form the time is in seconds with a decimal comma, so 0,125 is 125 ms. The line that
// starts with @ gives no frame.
TEST(TraceReader, ReadsAFileOfTheOtherToolWithCarriageReturns) {
  const QByteArray text =
      "@ TRACE FILE\r"
      "0,000\t1\tStd\t7E8\t8\t02 01 0C 00 00 00 00 00\r"
      "0,125\t2\tExt\t18FEF100\t3\t01 02 03\r";
  const TraceReadResult read = read_trace_bytes(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(rows_of(read),
            (std::vector<QString>{QStringLiteral("0|RX|7E8|8|02 01 0C 00 00 00 00 00|........|"),
                                  QStringLiteral("125|RX|18FEF100|3|01 02 03|...|")}));
  EXPECT_TRUE(trace_frame_events(read.frames, QStringLiteral("TX")).empty());
  // With no TX frame in the trace, the replay takes the received ones instead of coming back
  // empty.
  const std::vector<TraceEvent> events = trace_replay_events(read.frames);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].ts_ms, 125);
  EXPECT_EQ(events[1].can_id, 0x18FEF100u);
  // The row is the index among the frames read, not the line number: the @ line is not counted.
  EXPECT_EQ(events[1].row, 1);
}

TEST(TraceReader, MixedFormsAndLineEndsGiveEventsForTxOnly) {
  const QByteArray text =
      "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\r\n"
      "100         TX  0x7E0    2    02 10                    ..\n"
      "00:00:200   RX  0x7E8    2    50 01                    P.\r"
      "0.3,TX,1,0x7E0,1,3E\r\n"
      "400\t1\tx\t7E8\t1\t7E\n"
      "500 TX 0x7E0 1 GG\n"
      "600,TX,7E0,1,01\n";
  const TraceReadResult read = read_trace_bytes(text);
  ASSERT_TRUE(read.ok());
  // The GG line is dropped and noted in this flag, while the read as a whole still succeeds.
  EXPECT_TRUE(read.bad_data);
  ASSERT_EQ(read.frames.size(), 5u);
  // As soon as the trace holds TX frames, the RX frames are left out of the replay.
  const std::vector<TraceEvent> events = trace_replay_events(read.frames);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].ts_ms, 100);
  EXPECT_EQ(events[0].row, 0);
  EXPECT_EQ(events[1].ts_ms, 300);
  EXPECT_EQ(events[1].data, QByteArray::fromHex("3E"));
  EXPECT_EQ(events[1].row, 2);
  // Rows count received frames too. The five frames are TX, RX, TX, RX, TX, so the three events
  // lie in rows 0, 2 and 4. The dropped GG line takes no row.
  EXPECT_EQ(events[2].row, 4);
}

TEST(TraceReader, RefusesTextsThatAreNoTraces) {
  // Empty and blank texts read as no frame; a byte above 127 anywhere loads nothing.
  EXPECT_TRUE(read_trace_bytes(QByteArray()).frames.empty());
  // A text without any frame is not an error, so an empty trace can be told from a refused one.
  EXPECT_TRUE(read_trace_bytes(QByteArray(" \r\n\t\n")).ok());
  const TraceReadResult utf8 = read_trace_bytes(QByteArray("1 TX 1 1 01\n2 TX 1 1 02 \xD0\x96\n"));
  EXPECT_FALSE(utf8.ok());
  // The frame on the first line was good, yet it is discarded with the rest: a refused text never
  // gives part of a trace.
  EXPECT_TRUE(utf8.frames.empty());

  // Binary bytes below 128 are just lines that fit no form.
  QByteArray binary;
  for (int i = 0; i < 4096; ++i) {
    // As 37 is odd, its multiples pass through all values from 0 to 127, line ends among them, and
    // 4096 bytes make 32 such rounds.
    binary.append(static_cast<char>((i * 37) % 128));
  }
  // The leading line end closes whatever line the binary bytes left open, so the frame after it
  // stands alone.
  binary.append("\n7 TX 1 1 01\n");
  const TraceReadResult read = read_trace_bytes(binary);
  ASSERT_TRUE(read.ok());
  ASSERT_FALSE(read.frames.empty());
  // Only the last frame is compared; the test makes no claim about what the binary lines gave.
  EXPECT_EQ(row_of(read.frames.back()), QStringLiteral("7|TX|1|1|01|.|"));
}

TEST(TraceReader, SkipsALineTooLongToBeAFrame) {
  // One line of 100 MB between two frames: skipped without holding it.
  QByteArray text("1 TX 1 1 01\n");
  text.append(QByteArray(100 * 1024 * 1024, '1'));
  // The next frame also shows that the reader finds the end of the long line and goes on from
  // there.
  text.append("\r\n2 TX 2 1 02");
  const TraceReadResult read = read_trace_bytes(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(rows_of(read),
            (std::vector<QString>{QStringLiteral("1|TX|1|1|01|.|"), QStringLiteral("2|TX|2|1|02|.|")}));

  QByteArray longest("1 TX 1 0");
  // Fills the 8 characters up to the exact limit. The blanks count towards the length even though
  // they add nothing to the frame.
  longest.append(QByteArray(kTraceMaxLineLength - longest.size(), ' '));
  EXPECT_EQ(read_trace_bytes(longest).frames.size(), 1u);
  longest.append(' ');
  // One character over the limit and the same frame is skipped.
  EXPECT_EQ(read_trace_bytes(longest).frames.size(), 0u);
}

// The first limit is a number of frames and the second a number of bytes; -1 switches a limit off.
// Reaching a limit is allowed and passing it fails the whole read: the text has 3 * 12 = 36 bytes,
// so 36 loads all three frames and 35 loads none.
TEST(TraceReader, StopsAtItsLimitsWithNothingLoaded) {
  const QByteArray text("1 TX 1 1 01\n2 TX 2 1 02\n3 TX 3 1 03\n");
  EXPECT_EQ(read_trace_bytes(text, {3, -1}).frames.size(), 3u);
  const TraceReadResult rows = read_trace_bytes(text, {2, -1});
  EXPECT_FALSE(rows.ok());
  EXPECT_TRUE(rows.frames.empty());
  EXPECT_EQ(read_trace_bytes(text, {-1, text.size()}).frames.size(), 3u);
  const TraceReadResult bytes = read_trace_bytes(text, {-1, text.size() - 1});
  EXPECT_FALSE(bytes.ok());
  EXPECT_TRUE(bytes.frames.empty());
}

TEST(TraceReader, WrittenEntriesReadBack) {
  struct Frame {
    const char* dir;
    uint32_t id;
    const char* hex;
    int64_t ms;
  };
  // Chosen for what could confuse the reader: data that print as commas or as a blank, an empty
  // frame, identifiers 0 and 0x1FFFFFFF, eleven bytes that overrun the data field, and 600000000
  // ms, which is the 12-character text 10000:00:000 and overruns the time column.
  const Frame frames[] = {
      {"TX", 0x7DF, "02010C", 1234},
      {"RX", 0x18EA0000, "48656C6C6F21007F", 62003},
      {"TX", 0x100, "", 0},
      {"RX", 0x7E8, "2C2C2C2C2C2C2C2C", 5},
      {"TX", 0x7E8, "2C", 600000000},
      {"RX", 0x1FFFFFFF, "20", 7},
      {"TX", 0x0, "00FF2C7F1F80", 99},
      {"RX", 0x123, "303132333435363738392C", 1},
  };
  for (const char* format : {"ms", "hms"}) {
    // Both time formats with both identifier widths, as each changes the columns that the reader
    // recognises.
    for (const bool extended : {false, true}) {
      QByteArray file = trace_header_line();
      for (const Frame& f : frames) {
        file += trace_entry_line(_format_trace_time(f.ms, QLatin1String(format)), QLatin1String(f.dir), f.id,
                                 QByteArray::fromHex(f.hex), extended);
      }
      const TraceReadResult read = read_trace_bytes(file);
      ASSERT_TRUE(read.ok());
      // This has to stop the test on a mismatch, since the loop below indexes both lists with the
      // same count.
      ASSERT_EQ(read.frames.size(), std::size(frames)) << format << extended;
      for (std::size_t k = 0; k < std::size(frames); ++k) {
        EXPECT_EQ(read.frames[k].direction, QLatin1String(frames[k].dir));
        EXPECT_EQ(read.frames[k].can_id, frames[k].id);
        EXPECT_EQ(read.frames[k].data, QByteArray::fromHex(frames[k].hex)) << k;
        EXPECT_EQ(read.frames[k].ts_ms, frames[k].ms);
      }
    }
  }
}

// Gives each test a folder of its own, which QTemporaryDir removes with the test object.
class TraceFileTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Returns the full path, so the call can stand as the reader's argument. The local QFile is
  // closed on return, so all the bytes are in the file before anyone opens it.
  QString write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path(name);
  }
  QTemporaryDir dir_;
};

TEST_F(TraceFileTest, ReadsAFileInPiecesAcrossLineEnds) {
  // Lines cross the reader's 1 MiB pieces, a CR LF among them.
  QByteArray text;
  int lines = 0;
  // Three MiB make sure that several piece borders fall within the text.
  while (text.size() < 3 * 1024 * 1024) {
    text += trace_entry_line(QString::number(lines), QStringLiteral("TX"), 0x7E0, QByteArray::fromHex("0102"),
                             false);
    // Replaces the writer's line end with CR and CR LF in turn. A CR at the end of one piece is
    // complete only when the next piece shows whether an LF follows.
    text.chop(1);
    text += lines % 2 ? "\r\n" : "\r";
    ++lines;
  }
  const TraceReadResult read = read_trace_file(write(QStringLiteral("big.trc"), text));
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  ASSERT_EQ(read.frames.size(), static_cast<std::size_t>(lines));
  for (int k = 0; k < lines; ++k) {
    // Each line carries its own number as its time, so a line lost, doubled or broken at a border
    // shows at its place. The assert stops at the first one, as all later lines would fail too.
    ASSERT_EQ(read.frames[static_cast<std::size_t>(k)].ts_ms, k);
  }
}

TEST_F(TraceFileTest, ReportsFilesThatCannotBeRead) {
  const QString file = write(QStringLiteral("plain.trc"), "1 TX 1 1 01\n");
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.trc")));
  // The link leads to a folder, so the reader has to judge the target and not the name.
  ASSERT_EQ(symlink(path(QStringLiteral("folder.trc")).toLocal8Bit().constData(),
                    path(QStringLiteral("link.trc")).toLocal8Bit().constData()),
            0);
  // Each of these must end in an error with no frames. /dev/zero opens without trouble but never
  // ends, so a reader that relied on the end of the file would not return.
  for (const QString& bad : {path(QStringLiteral("missing.trc")), path(QStringLiteral("folder.trc")),
                             path(QStringLiteral("link.trc")), file + QStringLiteral("/under.trc"),
                             QStringLiteral("/dev/zero"), QString()}) {
    const TraceReadResult read = read_trace_file(bad);
    EXPECT_FALSE(read.ok()) << bad.toStdString();
    EXPECT_TRUE(read.frames.empty());
  }
  EXPECT_EQ(read_trace_file(file).frames.size(), 1u);
  // The limits hold for files as well: 3 bytes are fewer than the 12 in this one.
  EXPECT_FALSE(read_trace_file(file, {-1, 3}).ok());
}

TEST(TraceRows, MakeTheTableTextsAndReadBackIntoEvents) {
  const QByteArray data = QByteArray::fromHex("48692C00");
  // The columns are time, direction, identifier, DLC, data, ASCII text and count. The extended
  // flag pads 7E0 to eight digits.
  const QStringList row =
      trace_row_texts(62003, QStringLiteral("TX"), 0x7E0, data, QStringLiteral("hms"), true);
  EXPECT_EQ(row, (QStringList{"01:02:003", "TX", "000007E0", "4", "48 69 2C 00", "Hi,.", ""}));

  TraceEvent event;
  // The wanted direction is compared without regard to case or outer blanks. The row number is
  // handed through to the event as given.
  EXPECT_EQ(trace_row_event(row, 3, QStringLiteral(" tx "), event), TraceRowResult::Event);
  EXPECT_EQ(event.ts_ms, 62003);
  EXPECT_EQ(event.can_id, 0x7E0u);
  EXPECT_EQ(event.data, data);
  EXPECT_EQ(event.row, 3);

  EXPECT_EQ(trace_row_event(row, 0, QStringLiteral("RX"), event), TraceRowResult::Skipped);
  // Four columns end before the data, so there is nothing to make an event from.
  EXPECT_EQ(trace_row_event(row.mid(0, 4), 0, QStringLiteral("TX"), event), TraceRowResult::Skipped);
  // The DLC text is not read; bad data reports even when the time is no time.
  EXPECT_EQ(trace_row_event({"5", "TX", "1", "9", "01", "", ""}, 0, QStringLiteral("TX"), event),
            TraceRowResult::Event);
  EXPECT_EQ(event.data, QByteArray::fromHex("01"));
  // The data are judged before the time, so a row with both at fault reports BadData and not
  // Skipped.
  EXPECT_EQ(trace_row_event({"x", "TX", "1", "1", "GG", "", ""}, 0, QStringLiteral("TX"), event),
            TraceRowResult::BadData);
  EXPECT_EQ(trace_row_event({"x", "TX", "1", "1", "01", "", ""}, 0, QStringLiteral("TX"), event),
            TraceRowResult::Skipped);
  // The identifier is hexadecimal, so this is 2^32, one more than the largest value an event can
  // hold.
  EXPECT_EQ(trace_row_event({"1", "TX", "100000000", "1", "01", "", ""}, 0, QStringLiteral("TX"), event),
            TraceRowResult::Skipped);
}

}  // namespace
}  // namespace tarkvel
