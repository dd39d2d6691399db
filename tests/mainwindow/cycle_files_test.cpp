// Import and export of the cyclic table: the lines written, what import takes
// from trace files of every form, and files that cannot be read or written.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

#include <cerrno>

#include "app/test_util.h"
#include "app/write_trouble.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

// Answers the file dialogs with the names a test sets and counts the questions.
class FileAnswers : public DialogSeam {
 public:
  QString get_open_file_name(QWidget*, const QString& title, const QString&, const QString& filter) override {
    // The title and filter are recorded before the name is returned, so a dialog that ends as
    // cancelled still leaves an entry in both lists.
    titles << title;
    filters << filter;
    return open_name;
  }
  QString get_save_file_name(QWidget*, const QString& title, const QString&, const QString& filter) override {
    titles << title;
    filters << filter;
    return save_name;
  }
  // The offered buttons are ignored; the reply is whatever the test put in answer, and only the
  // question text is kept.
  QMessageBox::StandardButton question(QWidget*, const QString&, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    questions << text;
    return answer;
  }

  // An empty name is what Qt's file dialogs return on cancel, so leaving a name unset plays a user
  // who backs out.
  QString open_name;
  QString save_name;
  QMessageBox::StandardButton answer = QMessageBox::No;
  QStringList titles;
  QStringList filters;
  QStringList questions;
};

// Gives each test its own window, temporary folder and environment. Tests fill the table with
// add(), set the dialog replies in answers, call the window's import or export directly, then
// compare the table, the log or the bytes on disk.
class CycleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    w = std::make_unique<MainWindow>();
  }

  // findData() gives -1 for unknown data, and setCurrentIndex(-1) would silently clear the choice.
  // The assertion returns from this helper only, so the test goes on with the old selection but is
  // marked failed.
  void select(QComboBox* combo, const char* data) {
    const int index = combo->findData(QString::fromLatin1(data));
    ASSERT_GE(index, 0) << data;
    combo->setCurrentIndex(index);
  }

  // The DLC is counted from the data, and SkipEmptyParts makes it 0 for an empty string, where a
  // plain split would give one empty part. The count cell starts at 7 so that a later 0 can only
  // come from an import.
  void add(const QString& time, const QString& id, const QString& data) {
    const int dlc = data.split(' ', Qt::SkipEmptyParts).size();
    w->_append_cycle_row({time, "TX", id, QString::number(dlc), data, "", "7"});
    w->_rebuild_cycle_id_table();
  }

  QStringList rows() const {
    QStringList out;
    for (int r = 0; r < w->cycle_table->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < w->cycle_table->columnCount(); ++c) {
        const QTableWidgetItem* item = w->cycle_table->item(r, c);
        cells << (item != nullptr ? item->text() : "<none>");
      }
      out << cells.join('|');
    }
    return out;
  }

  QString last_log_line() const { return w->msg_log->toPlainText().section('\n', -1); }

  QString path(const QString& name) const { return tmp.path() + "/" + name; }

  // Reuses the same file name each time and leaves open_name pointing at it, so in.trc holds the
  // content of the latest call.
  void import_text(const QByteArray& content) {
    test::write_bytes(path("in.trc"), content);
    answers.open_name = path("in.trc");
    w->import_cycle_rows();
  }

  // The declaration order matters: both environment values are built from tmp.path(), and the seam
  // holds a pointer to answers. The window comes last and is therefore destroyed first, while the
  // folder, environment and seam still exist.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/none").toUtf8()};
  FileAnswers answers;
  ScopedDialogSeam seam{&answers};
  std::unique_ptr<MainWindow> w;
};

TEST_F(CycleFiles, ExportWritesTheHeaderAndOneFixedWidthLinePerRow) {
  // The rows mix the accepted spellings: a time in milliseconds or as 00:01:500, an ID with or
  // without 0x, and a frame without data.
  add("1000", "7E0", "02 10 01");
  add("00:01:500", "1FFFFFFF", "02 3E 00 41 42 43 20 7E");
  add("250", "0x123", "");
  answers.save_name = path("list");
  select(w->time_format_combo, "hms");
  w->export_cycle_rows();
  EXPECT_EQ(answers.titles, QStringList{"Экспорт цикличности"});
  EXPECT_EQ(answers.filters, QStringList{"Трасса CAN (*.trc);;Все файлы (*)"});
  EXPECT_EQ(last_log_line(), "Цикличность: экспорт " + path("list.trc"));
  // The time takes 12 columns. The ID is padded to 8 and followed by a space, so 0x7E0 gets four
  // spaces, while the ten characters of 0x1FFFFFFF push the rest of the line two columns right.
  // Bytes that don't print become dots: 02 3E 00 41 gives ".>.A".
  const QByteArray expected =
      "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\n"
      "00:01:000   TX  0x7E0    3    02 10 01                 ...\n"
      "00:01:500   TX  0x1FFFFFFF 8    02 3E 00 41 42 43 20 7E  .>.ABC ~\n"
      "00:00:250   TX  0x123    0                           \n";
  EXPECT_EQ(test::read_bytes(path("list.trc")), expected);

  // 29-bit mode and the sequence interval in every line.
  select(w->time_format_combo, "ms");
  select(w->j2534_id_mode, "0x100");
  select(w->cycle_mode_combo, "sequence");
  w->cycle_interval_edit->setText("40");
  answers.save_name = path("seq.txt");
  w->export_cycle_rows();
  // Index 0 is the header, so 1 and 3 are the first and third rows. value() yields an empty array
  // when the file is too short, which fails the comparison instead of stopping the program.
  const QList<QByteArray> lines = test::read_bytes(path("seq.txt")).split('\n');
  EXPECT_EQ(lines.value(1), "40          TX  0x000007E0 3    02 10 01                 ...");
  EXPECT_EQ(lines.value(3), "40          TX  0x00000123 0                           ");
}

TEST_F(CycleFiles, ExportThenImportGivesTheSameRowsWithCountsAtZero) {
  add("1000", "0x7e0", "02 10 01");
  add("1500", "7E8", "");
  add("20", "123", "2C 41 2C 42 2C 43 2C 44 2C 45");  // commas in the ASCII text, ten bytes
  answers.save_name = path("round.trc");
  w->export_cycle_rows();
  w->clear_cycle_rows();
  // This row must be gone after the import, which shows that importing replaces the table and
  // doesn't append to it.
  add("5", "1", "01");
  answers.open_name = path("round.trc");
  w->import_cycle_rows();
  EXPECT_EQ(rows(), (QStringList{"1000|TX|7E0|3|02 10 01|...|0", "1500|TX|7E8|0|||0",
                                 "20|TX|123|10|2C 41 2C 42 2C 43 2C 44 2C 45|,A,B,C,D,E|0"}));
  EXPECT_EQ(last_log_line(), "Цикличность: импорт " + path("round.trc"));
  EXPECT_EQ(w->cycle_id_table->rowCount(), 3);
}

TEST_F(CycleFiles, ImportTakesEveryFrameLineTheTraceReaderReads) {
  // Received frames come in as TX. A DLC below the number of bytes cuts the data (2 with 01 02 03
  // keeps 01 02), an unreadable DLC such as x is replaced by the byte count, and single hex digits
  // gain a zero. A line without a DLC or with a time of zz is dropped without losing its
  // neighbours.
  const struct {
    const char* name;
    QByteArray content;
    QStringList rows;
  } cases[] = {
      {"received frame, LF",
       "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\n1000 RX 7E8 8 02 50 01 00 00 00 00 00\n",
       {"1000|TX|7E8|8|02 50 01 00 00 00 00 00|.P......|0"}},
      {"CR LF and DLC shorter than the data",
       "12 TX 100 2 01 02 03\r\n13 TX 101 x 01 02 03\r\n",
       {"12|TX|100|2|01 02|..|0", "13|TX|101|3|01 02 03|...|0"}},
      {"lone CR, comma forms",
       "1,7E0,01 02\r2,RX,7E8,1,05\r3,RX,ch,7E9,1,06\r",
       {"1|TX|7E0|2|01 02|..|0", "2|TX|7E8|1|05|.|0", "3|TX|7E9|1|06|.|0"}},
      {"unreadable lines among good ones",
       "# note\n@x\n1 TX 7E0\nzz TX 7E0 1 01\n0 TX 7E0 12 1 2 3 4 5 6 7 8 9 A B C\n",
       {"0|TX|7E0|12|01 02 03 04 05 06 07 08 09 0A 0B 0C|............|0"}},
  };
  for (const auto& c : cases) {
    // The same window serves all cases, so rows left over from the previous import would show up
    // in the comparison.
    import_text(c.content);
    EXPECT_EQ(rows(), c.rows) << c.name;
  }
}

TEST_F(CycleFiles, ImportOfNothingUsableOrUnreadableKeepsTheTable) {
  add("100", "7E0", "01");
  const QStringList before = rows();
  // The binary case passes its length of 12 because the content starts with a zero byte; built
  // from a plain C string it would be empty and repeat the first case. The expected texts are
  // prefixes, since the system's reason follows the file error.
  const struct {
    const char* name;
    QByteArray content;
    const char* line;
  } cases[] = {
      {"empty", "", "Цикличность: нет подходящих строк."},
      {"header and comments", "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\n# a\n@b\n\n",
       "Цикличность: нет подходящих строк."},
      {"binary", QByteArray("\x00\xff\xfe\x01 TX 1 0\n", 12), "Цикличность: ошибка файла: "},
  };
  for (const auto& c : cases) {
    import_text(c.content);
    EXPECT_TRUE(last_log_line().startsWith(c.line)) << c.name << ": " << last_log_line().toStdString();
    EXPECT_EQ(rows(), before) << c.name;
  }
  // A million lines is no cyclic list: refused whole.
  QByteArray huge;
  huge.reserve(10'000'000);
  // Each line is a well-formed frame of nine bytes, about 9 MB in total, so the refusal comes from
  // the amount and not from the form.
  for (int i = 0; i < 1'000'000; ++i) {
    huge += "1 TX 1 0\n";
  }
  import_text(huge);
  EXPECT_TRUE(last_log_line().startsWith("Цикличность: ошибка файла: ")) << last_log_line().toStdString();
  EXPECT_EQ(rows(), before);
  // A folder, a missing file.
  answers.open_name = tmp.path();
  w->import_cycle_rows();
  EXPECT_TRUE(last_log_line().startsWith("Цикличность: ошибка файла: "));
  answers.open_name = path("missing.trc");
  w->import_cycle_rows();
  EXPECT_TRUE(last_log_line().startsWith("Цикличность: ошибка файла: "));
  EXPECT_EQ(rows(), before);
  // Cancelled, and while a run exists: nothing at all.
  const QString log = w->msg_log->toPlainText();
  answers.open_name.clear();
  w->import_cycle_rows();
  // The flag alone stands for a run. in.trc still holds the million lines, so an import that went
  // as far as reading it would add an error to the log.
  w->cycle_active = true;
  answers.open_name = path("in.trc");
  w->import_cycle_rows();
  w->export_cycle_rows();
  w->cycle_active = false;
  EXPECT_EQ(w->msg_log->toPlainText(), log);
}

TEST_F(CycleFiles, AFailedExportLeavesNoFileCutShortUnderTheName) {
  add("100", "7E0", "01");
  // Under a regular file: ENOTDIR.
  test::write_bytes(path("plain"), "x");
  answers.save_name = path("plain/list.trc");
  w->export_cycle_rows();
  EXPECT_TRUE(last_log_line().startsWith("Цикличность: ошибка файла: ")) << last_log_line().toStdString();
  // A link to a device: refused before anything is written, the link and the
  // device left as they were (a temporary file renamed over it would replace it).
  ASSERT_TRUE(QFile::link("/dev/full", path("full.trc")));
  answers.save_name = path("full.trc");
  w->export_cycle_rows();
  EXPECT_TRUE(last_log_line().startsWith("Цикличность: ошибка файла: ")) << last_log_line().toStdString();
  // Checks both ends: the name is still a link, and the device has not become a regular file.
  EXPECT_TRUE(QFileInfo(path("full.trc")).isSymLink());
  EXPECT_FALSE(QFileInfo("/dev/full").isFile());
  // A dangling link is a name like any other: the file is made at its target.
  ASSERT_TRUE(QFile::link(path("target.trc"), path("dangling.trc")));
  answers.save_name = path("dangling.trc");
  w->export_cycle_rows();
  EXPECT_TRUE(test::read_bytes(path("target.trc")).startsWith("Time,"));

  // A refused row: its message and no dialog.
  answers.titles.clear();
  // This is the second row, and the message counts from one. The valid first row doesn't get the
  // export as far as a dialog.
  add("abc", "7E0", "01");
  w->export_cycle_rows();
  EXPECT_EQ(w->j2534_status_label->text(), "Цикличность: неверный интервал в строке 2.");
  EXPECT_TRUE(answers.titles.isEmpty());
}

TEST_F(CycleFiles, AnExportThatCannotBeCompletedSaysWhyAndKeepsTheEarlierFile) {
  add("100", "7E0", "01 02 03");
  add("250", "7DF", "02 01 0D");
  for (const test::Trouble trouble :
       {test::Trouble::SmallFileSystem, test::Trouble::DiskSpaceRunsOut, test::Trouble::FolderNotWritable}) {
    SCOPED_TRACE(test::trouble_name(trouble));
    const QString dir = path(QString::number(static_cast<int>(trouble)));
    test::WriteTrouble made(trouble, dir);
    // A trouble that can't be set up here is passed over with continue, so the remaining ones are
    // still tried.
    if (!made.unavailable().isEmpty()) {
      std::printf("skipped: %s\n", qPrintable(made.unavailable()));
      continue;
    }
    // The earlier file is written before begin() and read back after end(), so the trouble is in
    // force only during the export.
    test::write_bytes(dir + "/list.trc", "an earlier export\n");
    answers.save_name = dir + "/list.trc";
    made.begin();
    w->export_cycle_rows();
    made.end();
    const QString reason =
        trouble == test::Trouble::FolderNotWritable ? qt_error_string(EACCES) : qt_error_string(ENOSPC);
    EXPECT_EQ(last_log_line(), "Цикличность: ошибка файла: " + reason);
    // Comparing the whole folder also catches a temporary file left beside the untouched list.trc.
    EXPECT_EQ(test::files_under(dir), (QMap<QString, QByteArray>{{"list.trc", "an earlier export\n"}}));
  }
}

TEST_F(CycleFiles, TheTrcSuffixIsAddedOnlyToNamesWithoutExtensionAndNeverEmptiesAFileUnasked) {
  // A leading dot doesn't count as an extension, so .cfg gains the suffix, while a trailing dot as
  // in "list." is taken as the user's own ending and kept.
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {{"list", "list.trc"}, {".cfg", ".cfg.trc"}, {"list.txt", "list.txt"}, {"list.", "list."}};
  add("100", "7E0", "01");
  for (const auto& c : cases) {
    answers.save_name = path(c.chosen);
    w->export_cycle_rows();
    EXPECT_EQ(last_log_line(), "Цикличность: экспорт " + path(c.written)) << c.chosen;
    EXPECT_TRUE(QFileInfo::exists(path(c.written))) << c.chosen;
  }
  EXPECT_TRUE(answers.questions.isEmpty());
  // "list.trc" exists now: the appended name asks before replacing it.
  test::write_bytes(path("list.trc"), "keep me");
  // The user chose "list", so a file dialog has had no reason to ask about list.trc. The export
  // must put that question itself, and No leaves the content alone.
  answers.save_name = path("list");
  answers.answer = QMessageBox::No;
  w->export_cycle_rows();
  EXPECT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(test::read_bytes(path("list.trc")), "keep me");
  answers.answer = QMessageBox::Yes;
  w->export_cycle_rows();
  EXPECT_TRUE(test::read_bytes(path("list.trc")).startsWith("Time,"));
}

}  // namespace
}  // namespace tarkvel
