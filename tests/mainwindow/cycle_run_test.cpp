// Cyclic runs against the simulated adapter: start, pause, resume and stop on a
// test clock with the tick called by hand, the tick's failures, and real runs
// in both modes whose frames are read back from the simulated bus.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/sim_window.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

using test::Json;

// A frame on the simulated bus: end of frame in µs since the device opened.
struct BusFrame {
  int64_t t_us;
  uint32_t id;
  QString data;
};

class CycleRun : public test::SimWindow {
 protected:
  // One 500 kbit/s channel on pins 6/14 with a bus that carries only our frames.
  void connect_quiet(bool extended = false) {
    select(w->j2534_id_mode, extended ? "0x100" : "0x00");
    SimWindow::connect_quiet(J2534_PIN_MODE_06_14);
    sim.control({{"cmd", "bus"}, {"clear", true}});
  }

  // Test time for the time base; the tick is then called by hand.
  void hold_clock() {
    w->time_base_clock = [this] { return now; };
  }

  void add(const QString& time, const QString& id, const QString& data) {
    const int dlc = data.split(' ', Qt::SkipEmptyParts).size();
    w->_append_cycle_row({time, "TX", id, QString::number(dlc), data, "", "0"});
    w->_rebuild_cycle_id_table();
  }

  void set_enabled(uint32_t can_id, bool on) {
    for (int r = 0; r < w->cycle_id_table->rowCount(); ++r) {
      QTableWidgetItem* id = w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ID);
      if (id->data(Qt::UserRole).toUInt() == can_id) {
        w->cycle_id_table->item(r, MainWindow::CYCLE_ID_COL_ENABLED)
            ->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        return;
      }
    }
    ADD_FAILURE() << "no identifier row " << can_id;
  }

  // The all-traffic view after a flush, one text per row.
  QStringList traffic_view() {
    w->traffic_window->_flush_pending();
    TrafficTableModel* model = w->traffic_window->traffic_table_model;
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
      QStringList cells;
      for (int c = 1; c < model->columnCount(); ++c) {
        cells << model->index(r, c).data().toString();
      }
      out << cells.join('|');
    }
    return out;
  }

  QString count(int row) const { return w->cycle_table->item(row, MainWindow::CYCLE_COL_COUNT)->text(); }

  std::vector<BusFrame> bus_log() {
    std::vector<BusFrame> out;
    const Json answer = sim.control({{"cmd", "bus"}, {"bus", "6/14"}});
    for (const auto& f : answer["buses"]["6/14"]) {
      out.push_back({f["t_us"].get<int64_t>(), f["id"].get<uint32_t>(),
                     QString::fromStdString(f["data"].get<std::string>())});
    }
    return out;
  }
  QStringList bus_ids() {
    QStringList out;
    for (const BusFrame& f : bus_log()) {
      out << QString::number(f.id, 16).toUpper() + " " + f.data;
    }
    return out;
  }

  int64_t now = 10000;
};

TEST_F(CycleRun, StartIsRefusedWithoutChannelRowsOrEnabledIdentifiers) {
  add("100", "7E0", "01");
  w->start_cycle();
  EXPECT_EQ(w->j2534_status_label->text(), "Сначала подключитесь к J2534.");
  EXPECT_FALSE(w->cycle_active);

  connect_quiet();
  w->_update_cycle_count(0, 9);
  set_enabled(0x7E0, false);
  w->start_cycle();
  EXPECT_EQ(w->j2534_status_label->text(), "Цикличность: нет включенных ID.");
  EXPECT_EQ(count(0), "9");
  w->clear_cycle_rows();
  w->start_cycle();
  EXPECT_EQ(w->j2534_status_label->text(), "Цикличность: список пуст.");
  EXPECT_FALSE(w->cycle_active);
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_TRUE(w->cycle_start_button->isEnabled());
}

TEST_F(CycleRun, ParallelStartResetsCountsArmsTheEarliestPeriodAndLocksThePage) {
  connect_quiet();
  hold_clock();
  add("100", "100", "01");
  add("250", "200", "02");
  add("50", "300", "03");
  set_enabled(0x300, false);
  w->_update_cycle_count(1, 4);
  new_log_lines();
  w->start_cycle();
  ASSERT_TRUE(w->cycle_active);
  EXPECT_EQ(count(0) + count(1) + count(2), "000");
  EXPECT_EQ(new_log_lines(), QStringList{"Цикличность: запущено (3 сообщений)."});
  EXPECT_EQ(w->cycle_items[0].next_due, 10100);
  EXPECT_EQ(w->cycle_items[1].next_due, 10250);
  EXPECT_TRUE(w->cycle_timer->isActive());
  EXPECT_EQ(w->cycle_timer->interval(), 100);
  EXPECT_EQ(w->cycle_status_label->text(), "Строк: 3");
  EXPECT_EQ(w->cycle_status_id_label->text(), "ID: параллельно");
  EXPECT_FALSE(w->cycle_start_button->isEnabled());
  EXPECT_TRUE(w->cycle_pause_button->isEnabled());
  EXPECT_TRUE(w->cycle_stop_button->isEnabled());
  for (QWidget* control : std::initializer_list<QWidget*>{
           w->cycle_add_button, w->cycle_remove_button, w->cycle_clear_button, w->cycle_import_button,
           w->cycle_export_button, w->cycle_interval_edit, w->cycle_mode_combo}) {
    EXPECT_FALSE(control->isEnabled());
  }
  EXPECT_TRUE(w->cycle_id_button->isEnabled());
  EXPECT_EQ(w->cycle_table->editTriggers(), QAbstractItemView::NoEditTriggers);
  // A second start changes nothing.
  w->start_cycle();
  EXPECT_TRUE(new_log_lines().isEmpty());
}

TEST_F(CycleRun, TicksSendDueRowsCountThemAndReArmForWhatRemains) {
  connect_quiet();
  hold_clock();
  add("100", "100", "01 02");
  add("250", "200", "");
  w->start_cycle();
  now = 10050;
  w->_cycle_tick();  // nothing due yet
  EXPECT_TRUE(bus_log().empty());
  EXPECT_EQ(w->cycle_timer->interval(), 50);
  now = 10100;
  w->_cycle_tick();
  EXPECT_EQ(bus_ids(), QStringList{"100 01 02"});
  EXPECT_EQ(count(0), "1");
  EXPECT_EQ(w->cycle_items[0].next_due, 10200);
  EXPECT_EQ(w->cycle_timer->interval(), 100);
  EXPECT_EQ(w->last_tx_id, 0x100u);
  EXPECT_EQ(w->last_tx_source, "raw");
  EXPECT_FALSE(w->cycle_in_tick);
  // Both overdue: one frame per tick, the one due first, then delay 0.
  now = 10400;
  w->_cycle_tick();
  EXPECT_EQ(w->cycle_timer->interval(), 0);
  w->_cycle_tick();
  EXPECT_EQ(bus_ids(), (QStringList{"100 01 02", "100 01 02", "200 "}));
  EXPECT_EQ(count(1), "1");
  // A parallel send moves neither the current cell nor the labels.
  EXPECT_EQ(w->cycle_table->currentRow(), -1);
  EXPECT_EQ(w->cycle_status_label->text(), "Строк: 2");
  // The TX rows reach the traffic window while "TX в трафике" is on.
  EXPECT_FALSE(traffic_view().isEmpty());
  const QStringList shown = traffic_view();
  w->show_tx_checkbox->setChecked(false);
  now = 10600;
  w->_cycle_tick();
  EXPECT_EQ(bus_log().size(), 4u);
  EXPECT_EQ(traffic_view(), shown);
}

TEST_F(CycleRun, SequenceSendsRowsInTurnAndShowsTheRowSent) {
  connect_quiet();
  hold_clock();
  select(w->cycle_mode_combo, "sequence");
  w->cycle_interval_edit->setText("500");
  add("abc", "7E0", "01");  // the Time cells are not read in this mode
  add("1", "7E8", "02");
  add("1", "7E9", "03");
  w->start_cycle();
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: 1 / 3");
  EXPECT_EQ(w->cycle_status_id_label->text(), "ID: 0x7E0");
  EXPECT_EQ(w->cycle_timer->interval(), 500);
  for (int i = 0; i < 4; ++i) {
    now += 500;
    w->_cycle_tick();
  }
  EXPECT_EQ(bus_ids(), (QStringList{"7E0 01", "7E8 02", "7E9 03", "7E0 01"}));
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: 1 / 3");
  EXPECT_EQ(w->cycle_table->currentRow(), 0);
  EXPECT_EQ(w->cycle_table->currentColumn(), MainWindow::CYCLE_COL_TIME);
  EXPECT_EQ(count(0), "2");
  EXPECT_EQ(w->cycle_sequence_index, 1);

  // Switching the row due next off reschedules at once onto the next one,
  // at the same due time; every row off leaves the run idle but active.
  set_enabled(0x7E8, false);
  EXPECT_EQ(w->cycle_sequence_index, 2);
  EXPECT_EQ(w->cycle_items[2].next_due, now + 500);
  set_enabled(0x7E0, false);
  set_enabled(0x7E9, false);
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_TRUE(w->cycle_active);
  now += 5000;
  w->_cycle_tick();
  EXPECT_EQ(bus_log().size(), 4u);
  set_enabled(0x7E8, true);
  EXPECT_TRUE(w->cycle_timer->isActive());
  EXPECT_EQ(w->cycle_sequence_index, 1);
}

// The detail panels show the row of the table that is shown: a run that moves
// the cyclic table's current row with every frame redoes them only while the
// cyclic page is that table.
TEST_F(CycleRun, TheDetailPanelsFollowTheRowSentOnlyOnTheCyclicPage) {
  connect_quiet(true);
  hold_clock();
  select(w->cycle_mode_combo, "sequence");
  w->cycle_interval_edit->setText("500");
  add("1", "18FEF100", "01 02 03 04 05 06 07 08");
  add("1", "18FEEE00", "11 12 13 14 15 16 17 18");
  TrafficWindow* traffic = w->traffic_window;
  QLabel* summary = traffic->j1939_summary_label;
  w->start_cycle();
  // A text no refresh writes: a refresh of the panels replaces it.
  const QString untouched = "untouched";
  for (const bool cyclic_page : {false, true, false}) {
    SCOPED_TRACE(cyclic_page ? "cyclic page shown" : "running log shown");
    if (cyclic_page) {
      traffic->tabs->setCurrentWidget(traffic->cycle_tab);
    } else {
      traffic->tabs->setCurrentIndex(0);
    }
    const int row_before = w->cycle_table->currentRow();
    summary->setText(untouched);
    now += 500;
    w->_cycle_tick();
    ASSERT_NE(w->cycle_table->currentRow(), row_before) << "the tick moved the current row";
    if (cyclic_page) {
      EXPECT_NE(summary->text(), untouched);
    } else {
      EXPECT_EQ(summary->text(), untouched);
    }
  }
}

TEST_F(CycleRun, PauseKeepsTheRunAndResumeRestartsThePeriods) {
  connect_quiet();
  hold_clock();
  add("100", "100", "01");
  add("250", "200", "02");
  w->start_cycle();
  new_log_lines();
  w->toggle_cycle_pause();
  EXPECT_TRUE(w->cycle_paused);
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_EQ(w->cycle_pause_button->text(), "Продолжить");
  EXPECT_EQ(new_log_lines(), QStringList{"Цикличность: пауза."});
  // Nothing fires or reschedules while paused.
  now = 20000;
  w->_cycle_tick();
  set_enabled(0x200, false);
  w->_schedule_cycle_timer();
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_TRUE(bus_log().empty());
  set_enabled(0x200, true);

  w->toggle_cycle_pause();
  EXPECT_FALSE(w->cycle_paused);
  EXPECT_EQ(w->cycle_pause_button->text(), "Пауза");
  EXPECT_EQ(new_log_lines(), QStringList{"Цикличность: продолжено."});
  EXPECT_EQ(w->cycle_items[0].next_due, 20100);
  EXPECT_EQ(w->cycle_items[1].next_due, 20250);
  EXPECT_EQ(w->cycle_timer->interval(), 100);
  now = 20100;
  w->_cycle_tick();
  EXPECT_EQ(bus_log().size(), 1u) << "no burst of missed frames";
}

TEST_F(CycleRun, StopEndsTheRunKeepingCountsAndOnlyTheCallersLine) {
  connect_quiet();
  hold_clock();
  add("100", "100", "01");
  w->start_cycle();
  now = 10100;
  w->_cycle_tick();
  new_log_lines();
  w->cycle_stop_button->click();
  EXPECT_FALSE(w->cycle_active);
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_TRUE(new_log_lines().isEmpty()) << "the Stop button writes no line";
  EXPECT_EQ(count(0), "1");
  EXPECT_EQ(w->cycle_status_label->text(), "Строка: — / —");
  EXPECT_EQ(w->cycle_table->editTriggers(),
            QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  EXPECT_TRUE(w->cycle_add_button->isEnabled());
  w->stop_cycle(QStringLiteral("x"));
  EXPECT_TRUE(new_log_lines().isEmpty()) << "no run, no line";
  // Inactive, paused or nested ticks change nothing.
  w->_cycle_tick();
  w->start_cycle();
  w->cycle_in_tick = true;
  now = 20000;
  w->_cycle_tick();
  EXPECT_EQ(bus_log().size(), 1u);
  w->cycle_in_tick = false;

  w->disconnect_j2534();
  EXPECT_FALSE(w->cycle_active);
  EXPECT_EQ(new_log_lines().filter("Цикличность").last(), "Цикличность остановлена: отключение.");
}

TEST_F(CycleRun, TickFailuresStopTheRunWithTheirTexts) {
  connect_quiet();
  hold_clock();
  add("100", "100", "01");
  w->start_cycle();
  new_log_lines();
  // A write the adapter refuses: nothing counted or recorded.
  sim.control({{"cmd", "fail"}, {"function", "PassThruWriteMsgs"}, {"status", 0x09}});
  now = 10100;
  w->_cycle_tick();
  EXPECT_FALSE(w->cycle_active);
  QStringList lines = new_log_lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("Цикличность: ошибка записи: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Цикличность остановлена из-за ошибки.");
  EXPECT_EQ(count(0), "0");
  EXPECT_FALSE(w->last_tx_id);
  EXPECT_FALSE(w->cycle_timer->isActive());
  EXPECT_FALSE(w->cycle_in_tick);

  // An identifier the 11-bit channel cannot carry: nothing written.
  w->clear_cycle_rows();
  add("100", "800", "01");
  w->start_cycle();
  now += 100;
  w->_cycle_tick();
  lines = new_log_lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(w->j2534_status_label->text(), lines[1]);
  EXPECT_TRUE(lines[1].startsWith("ID 0x800")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "Цикличность остановлена из-за несоответствия 11/29-bit.");

  // No channel at the tick.
  w->clear_cycle_rows();
  add("100", "100", "01");
  w->start_cycle();
  const auto api = w->j2534_api;
  w->j2534_api.reset();
  now += 100;
  w->_cycle_tick();
  w->j2534_api = api;
  EXPECT_EQ(new_log_lines().last(), "Цикличность остановлена: нет канала.");
  EXPECT_EQ(w->j2534_status_label->text(), "Сначала подключитесь к J2534.");
  EXPECT_FALSE(w->cycle_in_tick);
}

// One tick of a 10 ms run comes late by less than, about or more than a
// period; the frames on the bus, timed by the ticks that wrote them, never
// fall three within one period, in either mode.
TEST_F(CycleRun, ALateTickNeverPutsThreeFramesWithinOnePeriod) {
  connect_quiet();
  hold_clock();
  for (const bool sequence : {false, true}) {
    for (const int64_t late : {0, 6, 10, 11, 12, 15, 18, 19, 25, 47}) {
      SCOPED_TRACE((sequence ? "sequence, late by " : "parallel, late by ") + std::to_string(late) + " ms");
      w->stop_cycle(QString());
      w->clear_cycle_rows();
      sim.control({{"cmd", "bus"}, {"clear", true}});
      select(w->cycle_mode_combo, sequence ? "sequence" : "parallel");
      w->cycle_interval_edit->setText("10");
      add("10", "100", "01");
      if (sequence) {
        add("10", "200", "02");
      }
      w->start_cycle();
      ASSERT_TRUE(w->cycle_active);
      std::vector<int64_t> written;  // the time of the tick that wrote each frame
      for (int tick = 0; tick < 20; ++tick) {
        ASSERT_TRUE(w->cycle_timer->isActive());
        now += w->cycle_timer->interval() + (tick == 4 ? late : 0);
        const size_t before = bus_log().size();
        w->_cycle_tick();
        written.insert(written.end(), bus_log().size() - before, now);
      }
      w->stop_cycle(QString());
      ASSERT_GE(written.size(), 15u);
      for (size_t i = 2; i < written.size(); ++i) {
        // A late frame and the one due as it was written may go together;
        // a third waits a whole period.
        EXPECT_GE(written[i] - written[i - 2], 10)
            << "frames at " << written[i - 2] << ", " << written[i - 1] << ", " << written[i];
      }
      int counted = 0;
      for (int row = 0; row < w->cycle_table->rowCount(); ++row) {
        counted += count(row).toInt();
      }
      EXPECT_EQ(counted, static_cast<int>(written.size()));
    }
  }
}

// Answers the save and open dialogs with one fixed path.
class OnePath : public DialogSeam {
 public:
  explicit OnePath(QString path) : path_(std::move(path)) {}
  QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }
  QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

// Rows longer than a CAN frame, which the table and its import accept, are
// refused when the run starts, by row number, like every other bad row.
TEST_F(CycleRun, StartRefusesARowLongerThanACanFrameNamingIt) {
  connect_quiet();
  hold_clock();
  const QString nine = "01 02 03 04 05 06 07 08 09";
  struct Case {
    const char* what;
    std::function<void()> make;  // fills the table
    const char* status;
  };
  const Case cases[] = {
      {"a typed DATA cell",
       [&] {
         add("100", "100", "01");
         add("100", "200", "02");
         w->cycle_table->item(1, MainWindow::CYCLE_COL_DATA)->setText(nine);
       },
       "Цикличность: кадр длиннее 8 байт в строке 2."},
      {"a switched-off row, which the identifier table may switch on during the run",
       [&] {
         add("100", "100", "01");
         add("100", "200", nine);
         set_enabled(0x200, false);
       },
       "Цикличность: кадр длиннее 8 байт в строке 2."},
      {"an imported row",
       [&] {
         add("100", "100", nine);
         add("100", "200", "02");
         OnePath answers(tmp.path() + "/long.trc");
         ScopedDialogSeam seam(&answers);
         w->export_cycle_rows();
         w->clear_cycle_rows();
         w->import_cycle_rows();
       },
       "Цикличность: кадр длиннее 8 байт в строке 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->stop_cycle(QString());
    w->clear_cycle_rows();
    sim.control({{"cmd", "bus"}, {"clear", true}});
    c.make();
    ASSERT_EQ(w->cycle_table->rowCount(), 2);
    new_log_lines();
    w->start_cycle();
    EXPECT_EQ(w->j2534_status_label->text(), QString::fromUtf8(c.status));
    EXPECT_FALSE(w->cycle_active);
    EXPECT_FALSE(w->cycle_timer->isActive());
    EXPECT_TRUE(w->cycle_start_button->isEnabled());
    EXPECT_TRUE(new_log_lines().isEmpty());
    now += 1000;
    w->_cycle_tick();
    EXPECT_TRUE(bus_log().empty());
  }
  // An eight-byte row runs.
  w->clear_cycle_rows();
  add("100", "100", "01 02 03 04 05 06 07 08");
  w->start_cycle();
  EXPECT_TRUE(w->cycle_active);
  now += 100;
  w->_cycle_tick();
  EXPECT_EQ(bus_ids(), QStringList{"100 01 02 03 04 05 06 07 08"});
  w->stop_cycle(QString());
}

TEST_F(CycleRun, ImportOfARecordedTraceGivesARowPerFrameSentOrReceived) {
  connect_quiet();
  hold_clock();
  OnePath answers(tmp.path() + "/rec.trc");
  ScopedDialogSeam seam(&answers);
  w->start_trace();
  ASSERT_TRUE(w->trace_file);
  add("100", "100", "01 02");
  w->start_cycle();
  now += 100;
  w->_cycle_tick();
  now += 100;
  w->_cycle_tick();
  w->stop_cycle(QString());
  sim.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x7E8"}, {"data", "02 50 01"}});
  QElapsedTimer waited;
  waited.start();
  while (!test::read_bytes(tmp.path() + "/rec.trc").contains("RX") && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  w->stop_trace();

  w->clear_cycle_rows();
  w->import_cycle_rows();
  ASSERT_EQ(w->cycle_table->rowCount(), 3);
  const QStringList expected[] = {{"TX", "100", "2", "01 02", "..", "0"},
                                  {"TX", "100", "2", "01 02", "..", "0"},
                                  {"TX", "7E8", "3", "02 50 01", ".P.", "0"}};
  for (int row = 0; row < 3; ++row) {
    QStringList cells;
    for (int column = MainWindow::CYCLE_COL_DIR; column <= MainWindow::CYCLE_COL_COUNT; ++column) {
      cells << w->cycle_table->item(row, column)->text();
    }
    EXPECT_EQ(cells, expected[row]) << row;
    // The period is the frame's time in the recording.
    EXPECT_TRUE(MainWindow::_parse_trace_time(w->cycle_table->item(row, MainWindow::CYCLE_COL_TIME)->text()));
  }
  EXPECT_EQ(log_lines().last(), "Цикличность: импорт " + tmp.path() + "/rec.trc");
}

// The bus times of one identifier's frames, in µs.
std::vector<int64_t> times_on_bus(const std::vector<BusFrame>& frames, uint32_t id) {
  std::vector<int64_t> out;
  for (const auto& f : frames) {
    if (f.id == id) {
      out.push_back(f.t_us);
    }
  }
  return out;
}

// Never ahead of the period, however late the timer comes: each due time is a
// period or more after the one before and after the write before it, and a
// frame goes out after its due time and before its write returns, so frames i
// and j are more than j - i - 1 periods apart, less the time base's
// millisecond and a frame's time on the wire. Three frames within one period,
// or a burst that catches up, break it.
void expect_never_ahead(const std::vector<int64_t>& t_us, int64_t period_ms) {
  for (size_t i = 0; i < t_us.size(); ++i) {
    for (size_t j = i + 2; j < t_us.size(); ++j) {
      const int64_t least_us = static_cast<int64_t>(j - i - 1) * period_ms * 1000 - 2000;
      if (t_us[j] - t_us[i] <= least_us) {
        ADD_FAILURE() << "frames " << i << " and " << j << " only " << t_us[j] - t_us[i] << " µs apart";
        return;
      }
    }
  }
}

// Runs the event loop until `done`, or a minute for a run that is stuck.
void run_until(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

TEST_F(CycleRun, ParallelRunPutsTheEnabledRowsOnTheBusAtTheirPeriods) {
  connect_quiet();
  add("20", "100", "01");
  add("50", "200", "02 03");
  add("20", "300", "04");
  set_enabled(0x300, false);
  const int64_t periods[] = {20, 50};
  // The due time of each row's next frame, and the time base, after every
  // shot of the run's timer that sent that row.
  struct Due {
    int64_t due;
    int64_t seen;
  };
  std::vector<Due> dues[2];
  QObject::connect(w->cycle_timer, &QTimer::timeout, w.get(), [&] {
    for (int i = 0; i < 2; ++i) {
      if (w->cycle_items[i].count > static_cast<int>(dues[i].size()) - 1) {
        dues[i].push_back({w->cycle_items[i].next_due, w->_current_ms()});
      }
    }
  });
  w->start_cycle();
  ASSERT_TRUE(w->cycle_active);
  for (int i = 0; i < 2; ++i) {
    dues[i].push_back({w->cycle_items[i].next_due, w->_current_ms()});
  }
  run_until([&] { return w->cycle_items[0].count >= 40 && w->cycle_items[1].count >= 16; });
  w->stop_cycle(QString());
  const auto frames = bus_log();
  const std::vector<int64_t> on_bus[2] = {times_on_bus(frames, 0x100), times_on_bus(frames, 0x200)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(periods[i]);
    ASSERT_GE(on_bus[i].size(), i == 0 ? 40u : 16u);
    // Each frame counted is on the bus once.
    EXPECT_EQ(count(i), QString::number(on_bus[i].size()));
    expect_never_ahead(on_bus[i], periods[i]);
    // At their periods on the program's own clock: each due time is one period
    // after the one before, unless the write before it ended when the next
    // was already due; then one period after that write.
    for (size_t k = 1; k < dues[i].size(); ++k) {
      const int64_t step = dues[i][k].due - dues[i][k - 1].due;
      EXPECT_TRUE(step == periods[i] ||
                  (step >= 2 * periods[i] && dues[i][k].due - periods[i] <= dues[i][k].seen))
          << "due " << dues[i][k - 1].due << " then " << dues[i][k].due << ", seen at " << dues[i][k].seen;
    }
  }
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const auto& f) { return f.id == 0x300; }));
}

TEST_F(CycleRun, SequenceRunPutsTheRowsOnTheBusInTurnAtTheCommonInterval) {
  connect_quiet();
  select(w->cycle_mode_combo, "sequence");
  w->cycle_interval_edit->setText("10");
  add("1000", "100", "01");
  add("1000", "200", "02");
  add("1000", "300", "03");
  set_enabled(0x200, false);
  w->start_cycle();
  run_until([&] { return w->cycle_items[0].count + w->cycle_items[2].count >= 20; });
  w->stop_cycle(QString());
  const auto frames = bus_log();
  ASSERT_GE(frames.size(), 20u);
  std::vector<int64_t> times;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].id, i % 2 == 0 ? 0x100u : 0x300u) << i;
    times.push_back(frames[i].t_us);
  }
  expect_never_ahead(times, 10);
}

}  // namespace
}  // namespace tarkvel
