// The cyclic page without an adapter: cell editing and its guard, the
// identifier enable table, the interval, mode and row commands, and the run
// items read from the table.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

// Gives each test a fresh MainWindow under a redirected environment. The helpers write and read
// real table cells, so a test goes through the window's own change handlers and then compares what
// the tables show. Members the tests set directly, such as cycle_active and cycle_table_updating,
// stand in for a run or an outer writer.
class CycleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and makes gtest skip the test body, so the tests can
    // dereference w without checking it.
    ASSERT_TRUE(tmp.isValid());
    w = std::make_unique<MainWindow>();
  }

  // A row as the adders write it: period, identifier and data texts as given.
  void add(const QString& time, const QString& id, const QString& data) {
    // Counts the space-separated parts without checking that they are bytes: "02 1G" gives 2 and
    // an empty text gives 0. Invalid rows can therefore be put in the table on purpose.
    const int dlc = data.split(' ', Qt::SkipEmptyParts).size();
    w->_append_cycle_row({time, "TX", id, QString::number(dlc), data, "", "0"});
    // Appending and rebuilding are separate calls. Doing both here lets id_rows() be read straight
    // after add().
    w->_rebuild_cycle_id_table();
  }

  // Types into a cell as the user does: the table's itemChanged reaches the handler.
  void edit(int row, int column, const QString& text) { w->cycle_table->item(row, column)->setText(text); }

  QString cell(int row, int column) const {
    const QTableWidgetItem* item = w->cycle_table->item(row, column);
    // A missing item reads as a marker text, so a comparison fails with a readable message instead
    // of dereferencing null.
    return item != nullptr ? item->text() : QStringLiteral("<none>");
  }

  // The identifier table as "ID COUNT on|off" lines.
  QStringList id_rows() const {
    // Joining the three cells lets one list comparison check order, identifier format, row count
    // and check state together, as in "0x7E0 3 on".
    QStringList out;
    for (int r = 0; r < w->cycle_id_table->rowCount(); ++r) {
      out << w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ID)->text() + " " +
                 w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_COUNT)->text() + " " +
                 (w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ENABLED)->checkState() == Qt::Checked
                      ? "on"
                      : "off");
    }
    return out;
  }

  // Matches the displayed text exactly, so callers must pass the formatted identifier, "0x7E0" and
  // not "7E0". The first match is enough because the table lists an identifier once.
  void set_enabled(const QString& id_text, bool on) {
    for (int r = 0; r < w->cycle_id_table->rowCount(); ++r) {
      if (w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ID)->text() == id_text) {
        w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ENABLED)
            ->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        return;
      }
    }
    // This failure is not fatal: the test carries on with the check states unchanged.
    ADD_FAILURE() << "no identifier row " << id_text.toStdString();
  }

  // Looks the entry up by its item data, so the visible label does not matter. The assertion
  // returns from this helper only, and the calling test goes on. Choosing the entry that is
  // already current emits no index change, so no change handler runs.
  void select(QComboBox* combo, const char* data) {
    const int index = combo->findData(QString::fromLatin1(data));
    ASSERT_GE(index, 0) << data;
    combo->setCurrentIndex(index);
  }

  QString status() const { return w->j2534_status_label->text(); }

  // Declared before the two environment overrides because their initialisers call tmp.path();
  // members are initialised in declaration order.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/none").toUtf8()};
  // Declared last so that it is destroyed first, while the environment overrides and the temporary
  // directory still exist.
  std::unique_ptr<MainWindow> w;
};

TEST_F(CycleTable, DataEditsAreNormalisedWithTheirLengthAndAsciiOrLeftAsTyped) {
  // Commas and spaces both separate bytes, and single digits are padded: "2,10 1" becomes "02 10
  // 01", three bytes with no printable character. 7E is the last printable code, so 7F shows as a
  // dot. "1FF" keeps its text, yet its ASCII cell changes from X to a dot, which tells it apart
  // from the refused "02 1G".
  const struct {
    const char* typed;
    const char* data;  // the cells after the edit
    const char* dlc;
    const char* ascii;
  } cases[] = {
      {"2,10 1", "02 10 01", "3", "..."},
      {"41 42 7e 7f", "41 42 7E 7F", "4", "AB~."},
      {"", "", "0", ""},
      {"1FF", "1FF", "1", "."},
      {"02 1G", "02 1G", "1", "X"},  // refused: DLC and ASCII keep their earlier texts
  };
  for (const auto& c : cases) {
    w->cycle_table->setRowCount(0);
    // The starting row is consistent: 58 is the ASCII code of X and has length 1. A refused edit
    // is recognised by these two derived cells staying as they are.
    w->_append_cycle_row({"100", "TX", "7E0", "1", "58", "X", "0"});
    edit(0, MainWindow::CYCLE_COL_DATA, c.typed);
    EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DATA), c.data) << c.typed;
    EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DLC), c.dlc) << c.typed;
    EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_ASCII), c.ascii) << c.typed;
    // The guard has to be down again after a refused edit too, otherwise later edits by the user
    // would be ignored.
    EXPECT_FALSE(w->cycle_table_updating);
  }
}

TEST_F(CycleTable, TimeEditsShowThePeriodInTheSelectedFormat) {
  // A decimal text counts as seconds, so "1.5" is 1500 ms. Three parts are minutes, seconds and
  // milliseconds: "1:2:3" is 60000 + 2000 + 3 = 62003. Zero is formatted here although a run in
  // parallel mode refuses it, and texts that do not read as a period stay as typed.
  const struct {
    const char* typed;
    const char* ms;
    const char* hms;
  } cases[] = {
      {"1.5", "1500", "00:01:500"}, {"1:2:3", "62003", "01:02:003"}, {"0", "0", "00:00:000"},
      {"-5", "-5", "-5"},           {"abc", "abc", "abc"},
  };
  for (const char* format : {"ms", "hms"}) {
    // The format is chosen before the row exists, so the text checked below comes from the cell
    // edit and not from the rewrite that a format switch does.
    select(w->time_format_combo, format);
    for (const auto& c : cases) {
      w->cycle_table->setRowCount(0);
      w->_append_cycle_row({"100", "TX", "7E0", "0", "", "", "0"});
      edit(0, MainWindow::CYCLE_COL_TIME, c.typed);
      // The conversion to QString makes this a comparison of text; comparing the two char pointers
      // would compare addresses.
      EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_TIME), QString::fromLatin1(format) == "ms" ? c.ms : c.hms)
          << format << " " << c.typed;
    }
  }
}

TEST_F(CycleTable, ATimeFormatSwitchRewritesThePeriodCellsThatRead) {
  add("1500", "7E0", "01");
  add("abc", "7E8", "02");
  add("62003", "7E9", "03");
  select(w->time_format_combo, "hms");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_TIME), "00:01:500");
  EXPECT_EQ(cell(1, MainWindow::CYCLE_COL_TIME), "abc");
  EXPECT_EQ(cell(2, MainWindow::CYCLE_COL_TIME), "01:02:003");
  // The rewritten cell must keep its edit flag, or the period could no longer be changed after a
  // format switch.
  EXPECT_TRUE(w->cycle_table->item(0, MainWindow::CYCLE_COL_TIME)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(w->cycle_table_updating);
  // Switching back must give the same number: 01:02:003 reads as 62003 ms again, so nothing is
  // lost on the way.
  select(w->time_format_combo, "ms");
  EXPECT_EQ(cell(2, MainWindow::CYCLE_COL_TIME), "62003");
}

TEST_F(CycleTable, OnlyTimeIdAndDataAreEditableAndOnlyByDoubleClickOrTheEditKey) {
  add("100", "7E0", "01");
  for (int column = 0; column < 7; ++column) {
    const bool editable = column == MainWindow::CYCLE_COL_TIME || column == MainWindow::CYCLE_COL_ID ||
                          column == MainWindow::CYCLE_COL_DATA;
    // The masked flags are converted to bool because the test compares a yes or no, not the bit
    // value.
    EXPECT_EQ(bool(w->cycle_table->item(0, column)->flags() & Qt::ItemIsEditable), editable) << column;
    EXPECT_EQ(w->cycle_table->item(0, column)->font(), w->traffic_window->mono_font);
  }
  EXPECT_EQ(w->cycle_table->editTriggers(),
            QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // An ID edit keeps its text and rebuilds the identifier table.
  edit(0, MainWindow::CYCLE_COL_ID, "0x7e1");
  // The cell keeps the user's spelling while the identifier table shows its own format, so the two
  // texts differ for the same number.
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_ID), "0x7e1");
  EXPECT_EQ(id_rows(), QStringList{"0x7E1 1 on"});
}

TEST_F(CycleTable, CodeWritesPassTheHandlerAndTheGuardKeepsItsEarlierValue) {
  add("100", "7E0", "01");
  // Plays an outer writer that already holds the guard. Had the handler run on the edit below,
  // "2,10" would have become "02 10".
  w->cycle_table_updating = true;
  edit(0, MainWindow::CYCLE_COL_DATA, "2,10");  // a write under the guard is not handled
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DATA), "2,10");
  w->_update_cycle_count(0, 41);
  w->_append_cycle_row({"5", "TX", "1", "0", "", "", "0"});
  // Both writers above must put back the value they found. Clearing the guard instead would let
  // the outer writer's remaining cell writes reach the handler.
  EXPECT_TRUE(w->cycle_table_updating) << "a nested writer leaves the guard set";
  w->cycle_table_updating = false;
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_COUNT), "41");
  EXPECT_FALSE(w->cycle_table->item(0, MainWindow::CYCLE_COL_COUNT)->flags() & Qt::ItemIsEditable);
  // Rows outside the table: nothing.
  w->_update_cycle_count(-1, 3);
  // With two rows, index 2 is the first one past the end.
  w->_update_cycle_count(2, 3);
  EXPECT_EQ(w->cycle_table->rowCount(), 2);
  EXPECT_FALSE(w->cycle_table_updating);
}

TEST_F(CycleTable, IdentifierTableListsEachIdentifierOnceInNumericOrder) {
  // Three spellings of 7E0 merge into one row with count 3. The empty text, "7G0" and "20000000",
  // which is above the 29-bit maximum 1FFFFFFF, get no row. So eleven table rows yield six
  // identifiers.
  for (const char* id :
       {"7E0", "0x7e0", "0X7E0", "", "7G0", "800", "7E8", "7FF", "5", "1FFFFFFF", "20000000"}) {
    add("100", id, "01");
  }
  // Sorting is by value, so 5 comes before 7E0. Identifiers up to 7FF are shown short, and from
  // 800 on they are padded to eight digits.
  EXPECT_EQ(id_rows(), (QStringList{"0x5 1 on", "0x7E0 3 on", "0x7E8 1 on", "0x7FF 1 on", "0x00000800 1 on",
                                    "0x1FFFFFFF 1 on"}));
  const QTableWidgetItem* on = w->cycle_id_table->item(0, MainWindow::CYCLE_ID_COL_ENABLED);
  EXPECT_EQ(on->flags(), Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  EXPECT_EQ(w->cycle_id_table->item(1, MainWindow::CYCLE_ID_COL_ID)->data(Qt::UserRole).toUInt(), 0x7E0u);
  EXPECT_FALSE(w->cycle_id_table->item(1, MainWindow::CYCLE_ID_COL_ID)->flags() & Qt::ItemIsEditable);

  // With this mode chosen even 5 is padded to eight digits. The test rebuilds the table itself, so
  // it does not depend on the selection doing so.
  select(w->j2534_id_mode, "0x100");
  w->_rebuild_cycle_id_table();
  EXPECT_EQ(w->cycle_id_table->item(0, MainWindow::CYCLE_ID_COL_ID)->text(), "0x00000005");
}

TEST_F(CycleTable, EnableStatesSurviveRebuildsByIdentifier) {
  add("100", "7E0", "01");
  // The state belongs to the number, not to the row or its spelling: the "0x7e0" row added next
  // joins the same entry, and the entry stays off with count 2.
  set_enabled("0x7E0", false);
  add("100", "0x7e0", "02");
  EXPECT_EQ(id_rows(), QStringList{"0x7E0 2 off"});
  EXPECT_EQ(w->_cycle_id_enabled_states(), (CycleIdStates{{0x7E0, false}}));

  // Leaving the table loses the state; coming back starts checked.
  w->cycle_table->removeRow(1);
  // This edit takes the last 7E0 row away, and the rebuild it causes drops the stored state along
  // with the identifier.
  edit(0, MainWindow::CYCLE_COL_ID, "0x7E1");
  EXPECT_EQ(id_rows(), QStringList{"0x7E1 1 on"});
  edit(0, MainWindow::CYCLE_COL_ID, "0x7E0");
  EXPECT_EQ(id_rows(), QStringList{"0x7E0 1 on"});

  // A row whose user data is gone still counts by its text.
  set_enabled("0x7E0", false);
  w->cycle_id_table->item(0, MainWindow::CYCLE_ID_COL_ID)->setData(Qt::UserRole, QVariant());
  // Without the stored number the identifier is read from the cell text, so the switched-off state
  // is not lost.
  EXPECT_EQ(w->_cycle_id_enabled_states(), (CycleIdStates{{0x7E0, false}}));
  EXPECT_FALSE(w->_is_cycle_id_enabled(0x7E0));
  EXPECT_TRUE(w->_is_cycle_id_enabled(0x123));
  // A map passed in replaces the table's states. The table has 7E0 off, but the empty map knows
  // nothing of it and it counts as enabled.
  EXPECT_TRUE(w->_is_cycle_id_enabled(0x7E0, CycleIdStates{}));

  // Clearing empties both tables.
  w->clear_cycle_rows();
  EXPECT_EQ(w->cycle_table->rowCount(), 0);
  EXPECT_EQ(w->cycle_id_table->rowCount(), 0);
}

TEST_F(CycleTable, StatusLabelsFollowTheSequencePositionAndResetOtherwise) {
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: — / —");
  EXPECT_EQ(w->cycle_status_id_label->text(), "ID: —");
  CycleItem a;
  a.can_id = 0x7E0;
  CycleItem b;
  b.can_id = 0x7E8;
  // The differing item sits at index 2, so the labels show whether the right entry was picked;
  // positions are displayed from one, hence 3 / 5.
  w->cycle_items = {a, a, b, a, a};
  w->_update_cycle_status(b, 2);
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: 3 / 5");
  EXPECT_EQ(w->cycle_status_id_label->text(), "ID: 0x7E8");
  // Without a pair: the sequence position, and only in sequence mode.
  w->cycle_sequence_index = 2;
  w->_update_cycle_status();
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: — / —");
  select(w->cycle_mode_combo, "sequence");
  w->_update_cycle_status();
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: 3 / 5");
  // One past the last of five items: a position outside the list must reset the labels and not
  // index the vector.
  w->cycle_sequence_index = 5;
  w->_update_cycle_status();
  EXPECT_EQ(w->cycle_status_id_label->text(), "ID: —");

  w->_show_cycle_id_dialog();
  EXPECT_TRUE(w->cycle_id_dialog->isVisible());
  // The dialog is not modal, so the main window stays usable while it is open.
  EXPECT_FALSE(w->cycle_id_dialog->isModal());
  w->cycle_id_dialog->hide();
}

TEST_F(CycleTable, IntervalFieldAcceptsTimeTextsAboveZeroThatATimerHolds) {
  // The upper limit is 2147483647, the largest int and so the longest interval a QTimer takes.
  // "0.0004" seconds is 0.4 ms, which does not reach one millisecond and is refused like zero. Two
  // parts such as "1:30" are not a time text.
  const struct {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {{"1000", 1000},
               {"1.5", 1500},
               {"1,5", 1500},
               {"00:01:500", 1500},
               {" 1 ", 1},
               {"2147483647", 2147483647},
               {"2147483648", std::nullopt},
               {"0", std::nullopt},
               {"0.0004", std::nullopt},
               {"-5", std::nullopt},
               {"1:30", std::nullopt},
               {"abc", std::nullopt},
               {"", std::nullopt},
               {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) {
    // Clearing the label first ties a message to its own case. Accepted texts must leave it empty.
    w->j2534_status_label->clear();
    w->cycle_interval_edit->setText(c.text);
    EXPECT_EQ(w->_cycle_interval_ms(), c.ms) << c.text;
    EXPECT_EQ(status(), c.ms ? "" : "Неверный интервал цикличности.") << c.text;
  }
  EXPECT_FALSE(w->_is_cycle_sequence_mode());
  select(w->cycle_mode_combo, "sequence");
  EXPECT_TRUE(w->_is_cycle_sequence_mode());
}

TEST_F(CycleTable, RunItemsAreEveryRowOrTheFirstRefusedRowsMessage) {
  struct Row {
    const char* time;
    const char* id;
    const char* data;
  };
  // The order of the checks shows in the messages: a sequence with a bad interval and no rows
  // reports the interval, not the empty list. "1FF" is refused here even though the cell edit lets
  // it stand, so the final byte check happens when a run is collected.
  const struct Case {
    const char* name;
    bool sequence;
    const char* interval;
    std::vector<Row> rows;
    const char* message;  // empty: accepted
  } cases[] = {
      {"accepted",
       false,
       "1000",
       {{"100", "7E0", "01"}, {"00:01:500", "0x7e8", ""}, {"1,5", "0X1FFFFFFF", "2,3"}},
       ""},
      {"bad period names its row",
       false,
       "1000",
       {{"100", "1", ""}, {"abc", "2", ""}, {"100", "3", ""}},
       "Цикличность: неверный интервал в строке 2."},
      {"period 0", false, "1000", {{"0", "1", ""}}, "Цикличность: неверный интервал в строке 1."},
      {"period beyond a timer",
       false,
       "1000",
       {{"2147483648", "1", ""}},
       "Цикличность: неверный интервал в строке 1."},
      {"sequence ignores the period cells", true, "250", {{"abc", "1", ""}, {"0", "2", ""}}, ""},
      {"sequence with a bad interval", true, "0", {}, "Неверный интервал цикличности."},
      {"bad identifier",
       false,
       "1000",
       {{"100", "1", ""}, {"100", "7G0", ""}},
       "Цикличность: неверный ID в строке 2."},
      {"empty identifier", false, "1000", {{"100", "", ""}}, "Цикличность: неверный ID в строке 1."},
      {"identifier beyond 29 bits",
       false,
       "1000",
       {{"100", "20000000", ""}},
       "Цикличность: неверный ID в строке 1."},
      {"bad data", false, "1000", {{"100", "1", "02 1G"}}, "Цикличность: неверные данные в строке 1."},
      {"a value beyond a byte",
       false,
       "1000",
       {{"100", "1", "1FF"}},
       "Цикличность: неверные данные в строке 1."},
      {"no rows", false, "1000", {}, "Цикличность: список пуст."},
  };
  for (const Case& c : cases) {
    w->cycle_table->setRowCount(0);
    w->j2534_status_label->clear();
    select(w->cycle_mode_combo, c.sequence ? "sequence" : "parallel");
    w->cycle_interval_edit->setText(c.interval);
    for (const Row& r : c.rows) {
      w->_append_cycle_row({r.time, "TX", r.id, "0", r.data, "", "0"});
    }
    const auto items = w->_collect_cycle_items();
    EXPECT_EQ(status(), c.message) << c.name;
    // Items and message exclude each other: a result is expected exactly when the expected message
    // is empty.
    EXPECT_EQ(items.has_value(), *c.message == '\0') << c.name;
  }
  // The accepted table, field by field.
  w->cycle_table->setRowCount(0);
  select(w->cycle_mode_combo, "parallel");
  w->_append_cycle_row({"100", "TX", "7E0", "1", "01", "", "0"});
  w->_append_cycle_row({"00:01:500", "TX", "0x7e8", "0", "", "", "0"});
  w->_append_cycle_row({"1,5", "TX", "0X1FFFFFFF", "12", "1 2 3 4 5 6 7 8 9 A B C", "", "7"});
  const auto items = w->_collect_cycle_items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].interval_ms, 100);
  EXPECT_EQ((*items)[0].data, QByteArray::fromHex("01"));
  EXPECT_EQ((*items)[1].can_id, 0x7E8u);
  EXPECT_TRUE((*items)[1].data.isEmpty());
  // The item stores the row counted from zero, while the messages count from one.
  EXPECT_EQ((*items)[2].row, 2);
  EXPECT_EQ((*items)[2].interval_ms, 1500);
  EXPECT_EQ((*items)[2].can_id, 0x1FFFFFFFu);
  EXPECT_EQ((*items)[2].data.size(), 12) << "the table does not limit the length";
  // The row's count cell reads 7, yet a collected item starts from zero.
  EXPECT_EQ((*items)[2].count, 0);
  EXPECT_EQ((*items)[2].next_due, 0);
  // A missing cell.
  delete w->cycle_table->takeItem(1, MainWindow::CYCLE_COL_DATA);
  // takeItem hands the cell to the caller, which deletes it, and leaves a null item behind. One
  // such row refuses the whole list; index 1 is reported as row 2.
  EXPECT_FALSE(w->_collect_cycle_items());
  EXPECT_EQ(status(), "Цикличность: пустая строка 2.");
}

TEST_F(CycleTable, AddTakesTheCanFieldsWithTheIntervalAsPeriod) {
  // The interval is read first: a bad one is the only message.
  w->cycle_interval_edit->setText("0");
  // Both fields are now bad, so the single message shows which one is read first.
  w->msg_id_edit->setText("zz");
  w->cycle_add_button->click();
  EXPECT_EQ(status(), "Неверный интервал цикличности.");
  EXPECT_EQ(w->cycle_table->rowCount(), 0);
  w->cycle_interval_edit->setText("250");
  w->cycle_add_button->click();
  EXPECT_EQ(status(), "Неверный ID. Пример: 0x7E0");
  EXPECT_EQ(w->cycle_table->rowCount(), 0);

  // Sequence mode spaces frames by the common interval, but an added row still gets the field's
  // 250 as its period text.
  select(w->cycle_mode_combo, "sequence");
  w->msg_id_edit->setText("0x7E0");
  w->cycle_add_button->click();  // the composer's 3 bytes 02 10 01
  ASSERT_EQ(w->cycle_table->rowCount(), 1);
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_TIME), "250");
  // The prefix typed in the field is dropped in the cycle table, and the identifier table puts it
  // back.
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_ID), "7E0");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DLC), "3");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DATA), "02 10 01");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_COUNT), "0");
  EXPECT_EQ(id_rows(), QStringList{"0x7E0 1 on"});
}

TEST_F(CycleTable, RemoveTakesTheCurrentRowAndRebuildsTheIdentifierTable) {
  add("100", "7E0", "01");
  add("100", "7E8", "02");
  // Without a current cell there is no row to take, and both rows must remain.
  w->cycle_table->setCurrentCell(-1, -1);
  w->remove_cycle_row();
  EXPECT_EQ(w->cycle_table->rowCount(), 2);
  w->cycle_table->setCurrentCell(0, 0);
  w->cycle_active = true;  // refused while a run exists
  w->remove_cycle_row();
  w->clear_cycle_rows();
  EXPECT_EQ(w->cycle_table->rowCount(), 2);
  w->cycle_active = false;
  // The current cell has not moved since the refused call, so the flag alone made the difference.
  w->remove_cycle_row();
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_ID), "7E8");
  EXPECT_EQ(id_rows(), QStringList{"0x7E8 1 on"});
}

TEST_F(CycleTable, TrafficRowsAreAddedWithThePeriodFieldAndRebuildTheIdentifierTable) {
  select(w->time_format_combo, "hms");
  w->cycle_interval_edit->setText("1.5");
  // Emitting the signal also checks that the main window is connected to it. Eight bytes is the
  // longest frame accepted on this path.
  Q_EMIT w->traffic_window->addCycleRequested(0x7E8, QByteArray::fromHex("0102030405060708"));
  EXPECT_EQ(w->cycle_table->rowCount(), 1);
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_TIME), "00:01:500");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_ID), "7E8");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_DLC), "8");
  EXPECT_EQ(cell(0, MainWindow::CYCLE_COL_COUNT), "0");
  EXPECT_EQ(id_rows(), QStringList{"0x7E8 1 on"});

  const struct {
    const char* name;
    bool active;
    bool paused;
    const char* interval;
    int bytes;
    const char* status;
  } refused[] = {
      {"nine bytes", false, false, "100", 9, "Длина кадра больше 8 байт. Цикличность не создана."},
      {"while running", true, false, "100", 1, "Цикличность активна. Остановите перед добавлением."},
      {"while paused", true, true, "100", 1, "Цикличность активна. Остановите перед добавлением."},
      {"bad interval", false, false, "0", 1, "Неверный интервал цикличности."},
  };
  for (const auto& c : refused) {
    // Both flags are written for every case, so the bad interval case is not stopped by the
    // running state left from the case before it.
    w->cycle_active = c.active;
    w->cycle_paused = c.paused;
    w->cycle_interval_edit->setText(c.interval);
    w->add_cycle_from_traffic(0x100, QByteArray(c.bytes, '\x01'));
    EXPECT_EQ(status(), c.status) << c.name;
    // The one row is the accepted frame from above; a refusal must add nothing to it.
    EXPECT_EQ(w->cycle_table->rowCount(), 1) << c.name;
  }
}

}  // namespace
}  // namespace tarkvel
