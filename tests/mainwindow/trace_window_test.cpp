// Recording, opening, the time-format switch and replay in the window, against
// the simulated adapter. Replay runs on a test clock and its steps are called
// by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <mutex>
#include <optional>

#include "app/fifo_rescue.h"
#include "app/write_trouble.h"
#include "mainwindow/sim_window.h"
#include "mainwindow/trace/trace_io.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

using test::frame_event;
using test::Json;
using E = J2534Error;
// Key of the 6/14 channel, as the pushed frames, the rows and the workers below carry it; the
// other channel's key is J2534_PIN_CAN_03_11.
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;

// Answers the file dialogs with set names and every question with `answer`.
class FileSeam : public DialogSeam {
 public:
  // An empty open_name plays a cancelled dialog. The counter lets a test tell whether a dialog was
  // asked for at all, which the returned name alone cannot show.
  QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    ++opens;
    return open_name;
  }
  QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    ++saves;
    return save_name;
  }
  // The text is kept before the answer is given, so the size of questions counts how often the
  // window asked, and a test can check which file a question was about.
  QMessageBox::StandardButton question(QWidget*, const QString&, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    questions << text;
    return answer;
  }

  QString open_name;
  QString save_name;
  // The default is the answer that leaves an existing file as it is; a test that wants it
  // overwritten has to say Yes.
  QMessageBox::StandardButton answer = QMessageBox::No;
  QStringList questions;
  int opens = 0;
  int saves = 0;
};

// The helper returns a value, so it can use EXPECT but not ASSERT; after a failed open it goes on
// and returns an empty array. Several tests call it while a recording still has the same file
// open, and then it sees just what the window has already flushed to the file.
QByteArray read_file(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// WriteOnly truncates, so a second call with the same path replaces the contents. The bytes are on
// disk when the helper returns, because the QFile closes at the end of its scope. A failed ASSERT
// leaves this helper, not the calling test.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class TraceWindow : public test::SimWindow {
 protected:
  QString path(const char* name) const { return tmp.path() + "/" + name; }

  // msg_log lines since the previous call (they carry no time stamp).
  QStringList new_msgs() {
    // seen_msgs is an index into the whole log, not a count of new lines. It fits one window's
    // log, so a test that replaces the window has to set it back to 0.
    const QStringList all = log_lines();
    const QStringList out = all.mid(seen_msgs);
    seen_msgs = all.size();
    return out;
  }

  // Goes through the window's own start, dialog included. The text after the ASSERT is built only
  // on failure, so after a good start the log line about the recording is still unread and the
  // next new_msgs returns it. A failed ASSERT ends this helper alone.
  void start_recording(const char* name) {
    seam.save_name = path(name);
    w->start_trace();
    ASSERT_TRUE(w->trace_file) << new_msgs().join('|').toStdString();
  }

  // The file's entries without their time field, which the recording clock decides.
  QStringList entries(const QString& file) {
    QStringList out;
    // Latin-1 maps each byte to one character, so column positions in the text equal those in the
    // file. The mid(1) below skips the header line.
    const QStringList lines = QString::fromLatin1(read_file(file)).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) {
      // The time field is 12 characters wide with its padding: "00:00:250   TX" has 9 characters
      // of time and 3 spaces before the direction.
      out << line.mid(12);
    }
    return out;
  }

  // Gives what the table shows, after the filter, one string a row with the cells joined by bars.
  // The seventh cell is the replay count, empty for a trace that was just opened, which is why
  // such rows end in a bar.
  QStringList trace_table_rows() {
    QStringList out;
    QTableView* table = w->traffic_window->trace_table;
    for (int r = 0; r < TrafficWindow::_table_row_count(table); ++r) {
      QStringList cells;
      for (int c = 0; c < table->model()->columnCount(); ++c) {
        cells << TrafficWindow::_table_text(table, r, c);
      }
      out << cells.join('|');
    }
    return out;
  }

  void set_time_format(const char* key) { select(w->time_format_combo, key); }

  FileSeam seam;
  // Declared after seam, so it is destroyed first and the seam it points to is alive for as long
  // as it is installed.
  ScopedDialogSeam scoped{&seam};
  int seen_msgs = 0;
};

TEST_F(TraceWindow, RecordsFramesOfBothBusesAndTheBridgeEndToEnd) {
  connect_quiet();
  new_msgs();
  // The name has no suffix here; the window adds .trc, as the log line checked next shows.
  start_recording("both");
  EXPECT_EQ(new_msgs(), QStringList{"Запись трассы: " + path("both.trc")});
  EXPECT_FALSE(w->trace_start_button->isEnabled());
  EXPECT_TRUE(w->trace_stop_button->isEnabled());
  EXPECT_EQ(w->traffic_window->recording_label->text(), QStringLiteral("Запись: ВКЛ"));

  sim.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", "0x123"}, {"data", "01 02"}});
  sim.control({{"cmd", "inject"}, {"bus", "3/11"}, {"id", "0x456"}, {"data", "2C"}});
  // Received on each bus, forwarded by the bridge to the other.
  QElapsedTimer waited;
  // The simulated adapter delivers in real time, so the test runs the event loop until four lines
  // are in the file: two injected frames, each received on one bus and sent on the other. The 10 s
  // limit turns a hang into a failed comparison below.
  waited.start();
  while (entries(path("both.trc")).size() < 4 && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  w->stop_trace();
  EXPECT_EQ(new_msgs(), QStringList{"Запись трассы остановлена."});
  EXPECT_TRUE(w->trace_start_button->isEnabled());
  EXPECT_EQ(w->traffic_window->recording_label->text(), QStringLiteral("Запись: ВЫКЛ"));

  QStringList lines = entries(path("both.trc"));
  // The two buses run side by side and the order of their lines is not fixed. Sorting makes the
  // comparison independent of it: the RX lines come first, then the TX lines, each pair by
  // identifier.
  lines.sort();
  EXPECT_EQ(lines, (QStringList{"RX  0x123    2    01 02                    ..",
                                "RX  0x456    1    2C                       ,",
                                "TX  0x123    2    01 02                    ..",
                                "TX  0x456    1    2C                       ,"}));
  EXPECT_TRUE(read_file(path("both.trc")).startsWith("Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\n"));
  // The recorder's output has to be readable by the window's own parser, also where the ASCII
  // column holds a comma, as it does for the byte 2C.
  const TraceReadResult read = read_trace_file(path("both.trc"));
  EXPECT_EQ(read.frames.size(), 4u);
}

// Two sinks take the same frames: the running log, which gives up when memory is short, and the
// trace file, which must not. The test scripts the memory probe and the flush clock, then compares
// row count and line count after each batch.
TEST_F(TraceWindow, ShortOfMemoryTheRunningLogStopsOnceWhileEveryFrameIsRecorded) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_OFF);
  TrafficWindow* tw = w->traffic_window;
  const uint64_t margin = RunningLogGuard::HEADROOM_MARGIN_BYTES;
  std::optional<uint64_t> headroom = 4 * margin;
  // The lambda refers to the local headroom, so a later assignment to it is what the next probe
  // reports.
  tw->running_log_guard.probe = [&headroom] { return headroom; };
  // Every flush is a probe interval after the one before.
  tw->ui_flush_clock = [now = int64_t{0}]() mutable { return now += RunningLogGuard::PROBE_INTERVAL_MS; };
  // With grouping off each frame gets a row of its own, which lets the row count be compared with
  // the number of frames.
  tw->group_by_id_checkbox->setChecked(false);
  start_recording("short.trc");
  new_log_lines();

  int sent = 0;
  const auto inject = [&](int per_bus) {
    for (const char* bus : {"6/14", "3/11"}) {
      Json frames = Json::array();
      for (int i = 0; i < per_bus; ++i, ++sent) {
        // The remainder keeps the identifiers between 0x100 and 0x6FF, within 11 bits, however
        // many frames are sent.
        frames.push_back({{"id", 0x100 + sent % 0x600}, {"data", "01 02"}});
      }
      sim.control({{"cmd", "inject"}, {"bus", bus}, {"frames", frames}});
    }
  };
  // A timeout is not reported here: the wait just ends, and the expectations after the call fail
  // with the numbers reached by then.
  const auto wait_for = [&](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  };
  const auto recorded = [&] { return static_cast<int>(entries(path("short.trc")).size()); };
  const auto shown = [&] { return tw->traffic_table_model->rowCount(); };

  inject(10);
  // Ten frames on each of two buses make 20. The bridge is off in this test, so no forwarded
  // copies add to the rows or to the file.
  wait_for([&] { return shown() == 20 && recorded() == 20; });
  EXPECT_EQ(shown(), 20);
  EXPECT_EQ(tw->traffic_06_14_model->rowCount(), 10);

  // One byte under the margin is enough to stop the log. The three rounds that follow give the
  // stopped log further flushes, which would show a message repeated at each of them.
  headroom = margin - 1;
  for (int round = 0; round < 3; ++round) {
    inject(50);
    // Waiting for the pending rows as well as the file matters: without it the row count could be
    // read before the flush that might have added rows.
    wait_for([&] { return recorded() == sent && !tw->has_pending(); });
  }
  // 20 frames from before plus 3 rounds of 2 x 50 make 320 in the file, while the table stays at
  // the 20 it held when memory ran short.
  EXPECT_EQ(recorded(), 320);
  EXPECT_EQ(shown(), 20);
  const QString text = running_log_stopped_text(margin - 1);
  EXPECT_EQ(new_log_lines(), QStringList{text});
  EXPECT_EQ(w->j2534_status_label->text(), text);

  // Cleared, with memory to spare again, the log takes the next frames.
  tw->clear_all();
  // The clear alone came while memory was still short; the probe is raised before the next frames
  // arrive. The table then holds just the 20 new rows, and the file reaches 320 + 20 = 340.
  headroom = 4 * margin;
  inject(10);
  wait_for([&] { return shown() == 20 && recorded() == sent; });
  EXPECT_EQ(shown(), 20);
  EXPECT_EQ(recorded(), 340);
  EXPECT_TRUE(new_log_lines().isEmpty());
}

TEST_F(TraceWindow, RecordingFollowsTheFilterTheFormatAndTheIdentifierMode) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  start_recording("rec.trc");
  push(frame_event(k614, 0x7E8, "0210"));
  push(frame_event(k614, 0x123, ""));
  w->_traffic_poll();
  // The filter hides the identifiers it names. It is set after the first poll, so the first 0x123
  // frame is already in the file and the second one must stay out.
  w->traffic_window->set_filter_text(QStringLiteral("0x123"));
  set_time_format("hms");
  push(frame_event(k614, 0x123, "01"));  // hidden by the filter
  push(frame_event(k614, 0x7E8, "FF"));
  w->_traffic_poll();
  w->stop_trace();

  const QStringList lines = QString::fromLatin1(read_file(path("rec.trc"))).split('\n', Qt::SkipEmptyParts);
  // The header and three frames. Of the four frames pushed, the last 0x123 is missing because the
  // filter hid it when it was handled.
  ASSERT_EQ(lines.size(), 4);
  // Both patterns are matched against exactly 12 characters and demand at least one space at the
  // end, so a time that filled the whole field and ran into the direction would fail.
  const QRegularExpression ms(QStringLiteral("^\\d{1,11} +$")),
      hms(QStringLiteral("^\\d\\d:\\d\\d:\\d{3} +$"));
  // The lines written before the switch keep the millisecond form: a change of format affects the
  // lines that follow and does not rewrite the file.
  EXPECT_TRUE(ms.match(lines[1].left(12)).hasMatch()) << lines[1].toStdString();
  EXPECT_TRUE(hms.match(lines[3].left(12)).hasMatch()) << lines[3].toStdString();
  EXPECT_EQ(lines[1].mid(12), QStringLiteral("RX  0x7E8    2    02 10                    .."));
  // A frame without data still gets its padding up to the ASCII column, which is then empty.
  EXPECT_EQ(lines[2].mid(12), QStringLiteral("RX  0x123    0                           "));
  EXPECT_EQ(lines[3].mid(12), QStringLiteral("RX  0x7E8    1    FF                       ."));
}

// Lines of a recording as "TIME DIR ID", the time as the file writes it.
QStringList timed_entries(const QByteArray& file) {
  QStringList out;
  for (const QString& line : QString::fromLatin1(file).split('\n', Qt::SkipEmptyParts).mid(1)) {
    // simplified turns each run of blanks into one space, so the first three fields can be taken
    // by position: "390         RX  0x456    1 ..." becomes "390 RX 0x456".
    out << line.simplified().section(' ', 0, 2);
  }
  return out;
}

// Three times differ here: when a frame was on the bus, when it was read and when the window
// handles it. Rows and trace lines have to use the first, each against its own zero point.
TEST_F(TraceWindow, FramesHandledLateKeepTheirBusTimesInRowsAndTraceLines) {
  connect_quiet();
  hold();
  // The time base runs 90 s behind the reception clock.
  w->time_base_clock = [this] { return rx_now - 90000; };
  // It is still queued when the recording starts, so its age and not its place in the queue has to
  // keep it out of the file. It does get a row, at 9000.
  push(frame_event(k614, 0x111, "01"), 99000);  // read before the recording: not in it
  start_recording("late.trc");
  push(frame_event(k614, 0x123, "02"), 100400);
  // Read 10 ms before the frame ahead of it, on the other channel.
  push(frame_event(J2534_PIN_CAN_03_11, 0x456, "03"), 100390);
  RxEvent stamped = frame_event(k614, 0x222, "04");
  stamped.driver_ms = 100500;  // the driver's stamp, 20 ms before the read
  push(stamped, 100520);
  // The window handles them 2.6 s later.
  rx_now = 103000;
  w->_traffic_poll();
  w->stop_trace();

  // Trace times count from the start at 100000, so 100390 gives 390. The stamped frame counts from
  // its driver_ms, 100500, and not from its read at 100520. The lines are in bus order although
  // 0x123 was queued before 0x456.
  EXPECT_EQ(timed_entries(read_file(path("late.trc"))),
            (QStringList{"390 RX 0x456", "400 RX 0x123", "500 RX 0x222"}));
  w->traffic_window->_flush_pending();
  TrafficTableModel* model = w->traffic_window->traffic_table_model;
  QStringList shown;
  for (int r = 0; r < model->rowCount(); ++r) {
    shown << model->index(r, 2).data().toString() + " " + model->index(r, 0).data().toString();
  }
  shown.sort();  // the running log of both channels keeps its own order
  const auto at = [this](int64_t ms) { return w->_format_trace_time(ms); };
  // Rows count on the time base. When the frames are handled that clock stands at 103000 - 90000 =
  // 13000; 0x123 was then 2600 ms old, so its row says 10400.
  EXPECT_EQ(shown,
            (QStringList{"111 " + at(9000), "123 " + at(10400), "222 " + at(10500), "456 " + at(10390)}));
}

// The two workers queue runs of their own channel; the file holds the buses'
// order all the same, also when a poll leaves events queued.
TEST_F(TraceWindow, FramesOfTwoChannelsQueuedOutOfStepGoInInTheirBusOrder) {
  connect_quiet();
  hold();
  start_recording("order.trc");
  const int64_t start = *w->trace_start_time;
  // All 150 frames of 6/14 are queued ahead of the 100 of 3/11, though their times overlap.
  // Writing in queue order would put the whole second run after the first.
  for (int i = 0; i < 150; ++i) {
    push(frame_event(k614, 0x100, "01"), start + i);
  }
  for (int i = 0; i < 100; ++i) {
    push(frame_event(J2534_PIN_CAN_03_11, 0x200, "02"), start + i);
  }
  w->rx_poll_budget_ms = 0;  // one batch of 200 per poll
  // The batch of 200 takes all 150 frames of 6/14 and the first 50 of 3/11. Since 3/11 is handled
  // through 49 ms only, the lines of 6/14 from 50 ms on have to wait: 100 lines are written and
  // 100 are kept back.
  w->_traffic_poll();
  QStringList expected;
  for (int i = 0; i < 50; ++i) {
    expected << QString::number(i) + " RX 0x100" << QString::number(i) + " RX 0x200";
  }
  EXPECT_EQ(timed_entries(read_file(path("order.trc"))), expected)
      << "the first poll writes only what both channels were handled through";
  // The second poll takes the last 50 frames. Nothing is queued any more, so the kept lines go out
  // too, merged with the new ones up to 99 ms and alone after that.
  w->_traffic_poll();
  for (int i = 50; i < 150; ++i) {
    expected << QString::number(i) + " RX 0x100";
    if (i < 100) {
      expected << QString::number(i) + " RX 0x200";
    }
  }
  EXPECT_EQ(timed_entries(read_file(path("order.trc"))), expected);
}

// A channel whose worker has read nothing holds the other's lines back, for
// as long as the order window, and the stop writes what still waits.
TEST_F(TraceWindow, LinesWaitForAChannelNotYetReadThroughTheirTime) {
  connect_quiet();
  hold();
  // The workers take this mutex by reference, so it has to outlive them; the test empties
  // rx_threads before it returns.
  std::mutex lock;
  for (const uint16_t key : {k614, J2534_PIN_CAN_03_11}) {
    // Never started: read through nothing.
    w->rx_threads.push_back(
        std::make_unique<RxWorker>(RxReadFn{}, 1, key, lock, w->rx_queue, nullptr, nullptr));
  }
  start_recording("wait.trc");
  const int64_t start = *w->trace_start_time;
  // Both frames are handled by the poll, but 3/11 might still deliver something earlier than 10
  // ms, so the file has no line yet.
  push(frame_event(k614, 0x100, "01"), start + 10);
  push(frame_event(k614, 0x101, "01"), start + 20);
  w->_traffic_poll();
  EXPECT_EQ(timed_entries(read_file(path("wait.trc"))), QStringList{});
  // The third frame is one order window later than the second. That releases the lines at 10 and
  // 20 ms, the second just at the limit, while the new line starts its own wait and is written by
  // the stop.
  push(frame_event(k614, 0x102, "01"), start + 20 + w->trace_order_window_ms);
  w->_traffic_poll();
  EXPECT_EQ(timed_entries(read_file(path("wait.trc"))), (QStringList{"10 RX 0x100", "20 RX 0x101"}));
  w->stop_trace();
  w->rx_threads.clear();
  EXPECT_EQ(timed_entries(read_file(path("wait.trc"))),
            (QStringList{"10 RX 0x100", "20 RX 0x101",
                         QString::number(20 + w->trace_order_window_ms) + " RX 0x102"}));
}

// A worker that has ended cannot deliver anything more, so waiting for it would hold lines back
// for nothing. Both workers run on real threads here, and the poll comes after each has reached
// the state the test needs.
TEST_F(TraceWindow, AChannelWhoseWorkerEndedHoldsNoLineOfTheOther) {
  connect_quiet();
  hold();
  start_recording("ended.trc");
  const int64_t start = *w->trace_start_time;
  std::mutex lock;
  auto stop = std::make_shared<RxStopFlag>(false);
  // 6/14's driver call faults: its worker says so and ends. 3/11 is read
  // through 5 s past the start.
  const RxReadFn faulting = [](uint32_t, PASSTHRU_MSG*, uint32_t, uint32_t) -> std::pair<uint32_t, uint32_t> {
    throw J2534DriverFault(QStringLiteral("PassThruReadMsgs"));
  };
  const RxReadFn empty = [](uint32_t, PASSTHRU_MSG*, uint32_t, uint32_t) {
    return std::pair<uint32_t, uint32_t>(J2534Error::ERR_BUFFER_EMPTY, 0);
  };
  w->rx_threads.push_back(std::make_unique<RxWorker>(faulting, 1, k614, lock, w->rx_queue, stop, nullptr));
  w->rx_threads.push_back(
      std::make_unique<RxWorker>(empty, 2, J2534_PIN_CAN_03_11, lock, w->rx_queue, stop, nullptr));
  // The worker's clock counts microseconds and the start is in milliseconds. A fixed reading makes
  // 3/11 look read through the same moment on each round.
  const int64_t read_through_us = (start + 5000) * 1000;
  w->rx_threads.back()->clock_us = [read_through_us] { return read_through_us; };
  for (auto& worker : w->rx_threads) {
    worker->start();
  }
  // Joining first makes sure the fault has already ended the 6/14 worker when the poll runs;
  // otherwise the result would depend on thread timing.
  ASSERT_TRUE(w->rx_threads.front()->join(std::chrono::seconds(10)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The awaited mark lies 1 s below the worker's fixed clock, since the time a channel counts as
  // read through may be behind its last reading. At the deadline the loop ends and the check of
  // the file decides.
  while (w->rx_threads.back()->read_through_ms() < start + 4000 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  push(frame_event(J2534_PIN_CAN_03_11, 0x200, "02"), start + 10);
  rx_now = start + 3000;
  w->_traffic_poll();
  EXPECT_EQ(timed_entries(read_file(path("ended.trc"))), QStringList{"10 RX 0x200"});
  // The flag ends the loop of the 3/11 worker before the workers are destroyed, and both go before
  // the local mutex they use.
  stop->store(true);
  w->rx_threads.clear();
  w->stop_trace();
}

TEST_F(TraceWindow, StopHoldsEveryFrameReadBeforeTheClickAndTheNextRecordingNoneOfThem) {
  connect_quiet();
  hold();
  start_recording("first.trc");
  const int64_t start = *w->trace_start_time;
  push(frame_event(k614, 0x100, "01"), start + 10);
  w->_traffic_poll();
  // Read before the click, still queued when it comes; then one read after.
  push(frame_event(J2534_PIN_CAN_03_11, 0x200, "02"), start + 20);
  push(frame_event(k614, 0x101, "03"), start + 30);
  push(frame_event(k614, 0x102, "04"), start + 31);
  // The click falls at 30 ms. The frame read at exactly that time belongs to the recording, and
  // the one read at 31 ms does not, although both are queued when the stop runs.
  rx_now = start + 30;
  w->stop_trace();
  EXPECT_EQ(timed_entries(read_file(path("first.trc"))),
            (QStringList{"10 RX 0x100", "20 RX 0x200", "30 RX 0x101"}));

  // The second start at 40 ms is its zero point: the frame at 45 ms is written as 5. The frame at
  // 31 ms lies between the two recordings and appears in neither file.
  rx_now = start + 40;
  start_recording("second.trc");
  push(frame_event(k614, 0x103, "05"), start + 45);
  w->_traffic_poll();
  // Four frames around the first recording and one in the second. Handling the queue at the stop
  // must neither lose a frame from the tables nor show it again at the next poll.
  EXPECT_EQ(all_rows().size(), 5) << "every frame is shown once";
  w->stop_trace();
  EXPECT_EQ(timed_entries(read_file(path("second.trc"))), QStringList{"5 RX 0x103"});
}

TEST_F(TraceWindow, ADisconnectHandlesWhatTheWorkersQueued) {
  connect_quiet();
  hold();
  start_recording("queued.trc");
  const int64_t start = *w->trace_start_time;
  // No poll runs before the disconnect, so all 2000 frames, alternating between the channels, are
  // still queued when it comes.
  for (int i = 0; i < 2000; ++i) {
    push(frame_event(i % 2 == 0 ? k614 : J2534_PIN_CAN_03_11, 0x100 + static_cast<uint32_t>(i % 2), "01"),
         start + i);
  }
  w->disconnect_j2534();
  w->stop_trace();
  EXPECT_EQ(timed_entries(read_file(path("queued.trc"))).size(), 2000);
  w->traffic_window->_flush_pending();
  uint64_t shown = 0;
  TrafficTableModel* model = w->traffic_window->traffic_table_model;
  for (int r = 0; r < model->rowCount(); ++r) {
    // Frames with the same identifier can share a row, so the frames shown are the sum of the
    // counts in column 7, not the number of rows.
    shown += model->index(r, 7).data().toString().toULongLong();
  }
  EXPECT_EQ(shown, 2000u);
}

// A request is written by another thread and its echo reaches the window later than frames read
// meanwhile. The test walks through the three states: being written, written but not yet taken in,
// and taken in.
TEST_F(TraceWindow, AUdsRequestOnItsWayStandsBeforeWhatWasReadAfterItsStart) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  start_recording("request.trc");
  const int64_t start = *w->trace_start_time;
  UdsWritesInFlight& writes = *w->uds_writes_in_flight;
  push(frame_event(k614, 0x100, "01"), start + 10);
  // From here until its echo is taken in, the request may still claim any time after 11 ms. The
  // frame at 15 ms is therefore handled but its line waits; the one at 10 ms is earlier and can be
  // written.
  writes.begin(start + 11);
  // Another node's frame, read while the request is being written.
  push(frame_event(k614, 0x101, "02"), start + 15);
  rx_now = start + 16;
  w->_traffic_poll();
  EXPECT_EQ(timed_entries(read_file(path("request.trc"))), QStringList{"10 RX 0x100"});

  rx_now = start + 20;
  // Marks the end of the write and returns its time, 20 ms, which the signal below has to carry so
  // that the TX line gets the time of the write and not of the poll.
  const int64_t written = writes.posted(w->rx_clock);
  // The answer, read before the window took the request in: it waits.
  push(frame_event(k614, 0x7E8, "025001"), start + 21);
  rx_now = start + 22;
  w->_traffic_poll();
  // The answer at 21 ms is later than the finished write, whose echo the window has not seen.
  // Handling it now would show the response ahead of its request, so it stays in the queue.
  EXPECT_EQ(w->rx_queue->size(), 1u);
  // Stands in for the thread that wrote the request. Once the window has this echo, the next poll
  // can handle the answer and the lines come out as 10, 15, 20, 21.
  emit w->udsTxFrameQueued(0x7E0, QByteArray::fromHex("021001"), k614, written);
  w->_traffic_poll();
  EXPECT_TRUE(w->rx_queue->empty());
  w->stop_trace();
  EXPECT_EQ(timed_entries(read_file(path("request.trc"))),
            (QStringList{"10 RX 0x100", "15 RX 0x101", "20 TX 0x7E0", "21 RX 0x7E8"}));
}

// One channel's driver, read by RxWorker::run on the test thread: each read
// first does what it is given, then returns its frames (identifier and the
// driver's stamp); the worker's clock gives the scripted readings. Once the
// script is played, the worker stops.
struct ScriptedChannel {
  struct Read {
    std::vector<std::pair<uint32_t, unsigned long>> frames;
    std::function<void()> first;
  };

  // The worker's callbacks capture this object's address and its mutex, while the window owns the
  // worker. The object must therefore stay where it is, and rx_threads has to be emptied before it
  // goes out of scope.
  ScriptedChannel(MainWindow& w, uint16_t key, std::deque<Read> reads_, std::deque<int64_t> clock_)
      : reads(std::move(reads_)), clock(std::move(clock_)) {
    auto made = std::make_unique<RxWorker>(
        [this](uint32_t, PASSTHRU_MSG* msgs, uint32_t, uint32_t) { return read(msgs); }, 1, key, lock,
        w.rx_queue, stop, nullptr);
    made->clock_us = [this] {
      EXPECT_FALSE(clock.empty()) << "the clock was read more often than scripted";
      // After a reading too many the test has already failed; the 0 keeps the worker from taking
      // the front of an empty queue.
      const int64_t t = clock.empty() ? 0 : clock.front();
      if (!clock.empty()) {
        clock.pop_front();
      }
      return t;
    };
    worker = made.get();
    w.rx_threads.push_back(std::move(made));
  }

  std::pair<uint32_t, uint32_t> read(PASSTHRU_MSG* msgs) {
    if (reads.empty()) {
      // With the script played the flag is set, so run returns to the test instead of reading on.
      stop->store(true);
      return {E::ERR_BUFFER_EMPTY, 0};
    }
    // The entry is copied and removed before its action runs, so the action finds the script
    // already moved on and the copy stays valid.
    const Read r = reads.front();
    reads.pop_front();
    if (r.first) {
      r.first();
    }
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
      // A CAN message starts with four identifier bytes, highest first, and the data follows.
      // 0x101 becomes 00 00 01 01, then one data byte 01, so DataSize is 5.
      const uint8_t bytes[] = {0, 0, static_cast<uint8_t>(r.frames[i].first >> 8),
                               static_cast<uint8_t>(r.frames[i].first), 1};
      std::memcpy(msgs[i].Data, bytes, sizeof bytes);
      msgs[i].DataSize = sizeof bytes;
      msgs[i].RxStatus = 0;
      msgs[i].Timestamp = r.frames[i].second;
    }
    return {r.frames.empty() ? E::ERR_BUFFER_EMPTY : E::STATUS_NOERROR,
            static_cast<uint32_t>(r.frames.size())};
  }

  std::deque<Read> reads;
  std::deque<int64_t> clock;
  std::mutex lock;
  std::shared_ptr<RxStopFlag> stop = std::make_shared<RxStopFlag>(false);
  RxWorker* worker = nullptr;  // owned by the window's rx_threads
};

// A frame its driver hands over late (adapters that batch their USB transfers
// do) still goes in before the other channel's later frames. On the buses:
// 0x100 at 1 ms and 0x101 at 2.5 ms on 6/14, 0x101 handed over only at 5 ms,
// and 0x200 at 3 ms on 3/11; a poll runs at 4.5 ms, between the reads of 6/14.
TEST_F(TraceWindow, AFrameItsDriverHandsOverLateKeepsItsPlaceInTheFile) {
  connect_quiet();
  hold();
  start_recording("late_driver.trc");
  const int64_t at = *w->trace_start_time * 1000;  // the reception clock in us
  // The driver stamps microseconds since the adapter opened, 1 ms before the recording.
  const auto stamp = [](int64_t since_start_us) { return static_cast<unsigned long>(1000 + since_start_us); };
  std::deque<int64_t> clock_a, clock_b;
  // Eight readings serve the five scripted reads of 6/14 and the final empty one; two of those
  // reads bring frames. 3/11 needs three, for its one read with a frame and the final one.
  for (const int64_t us : {1000, 1200, 2000, 3000, 4000, 5000, 5200, 6000}) {
    clock_a.push_back(at + us);
  }
  for (const int64_t us : {3400, 3500, 4500}) {
    clock_b.push_back(at + us);
  }
  // Made before a, because the last scripted read of a runs b's worker and polls the window from
  // inside that read.
  ScriptedChannel b(*w, J2534_PIN_CAN_03_11, {{{{0x200, stamp(3000)}}, {}}}, clock_b);
  ScriptedChannel a(*w, k614,
                    {{{{0x100, stamp(1000)}}, {}},
                     {{}, {}},
                     {{}, {}},
                     {{}, {}},
                     {{{0x101, stamp(2500)}},
                      [&] {
                        // At this moment 6/14 was last read at 4 ms and 0x200 from 3 ms is queued.
                        // Going by that read alone its line could be written, and 0x101 from 2.5
                        // ms, which this very read is about to return, would land behind it.
                        b.worker->run();
                        w->_traffic_poll();
                      }}},
                    clock_a);
  a.worker->run();
  w->_traffic_poll();
  w->stop_trace();
  w->rx_threads.clear();
  // Times are whole milliseconds, cut and not rounded: the frame at 2.5 ms is written as 2.
  EXPECT_EQ(timed_entries(read_file(path("late_driver.trc"))),
            (QStringList{"1 RX 0x100", "2 RX 0x101", "3 RX 0x200"}));
}

TEST_F(TraceWindow, ASentFrameIsTimedByTheReturnOfItsWrite) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  // Every reading of the clock comes a millisecond later; the driver returns
  // from each write at 200,000.
  w->rx_clock = [this] { return rx_now++; };
  // The seam is called by function name when the driver is used. Here it just sets the clock at
  // the write; returning false lets the call go through without a fault.
  w->j2534_api->set_fault_seam([this](const char* name) {
    if (std::strcmp(name, "PassThruWriteMsgs") == 0) {
      rx_now = 200000;
    }
    return false;
  });
  composer_as_built();
  start_recording("sent.trc");
  const int64_t started = *w->trace_start_time;
  struct Sender {
    const char* name;
    std::function<void()> send;
  };
  const Sender senders[] = {
      {"the send button", [this] { w->send_j2534_message(); }},
      {"flow control", [this] { w->_send_isotp_flow_control(0x7E8, k614); }},
  };
  for (const Sender& sender : senders) {
    // The clock has moved past 200000 after the first sender, and the seam sets it back at the
    // second write, so both senders are checked against the same value.
    sender.send();
    ASSERT_TRUE(w->last_tx_echo_ms) << sender.name << ": " << w->j2534_status_label->text().toStdString();
    EXPECT_EQ(*w->last_tx_echo_ms, 200000) << sender.name;
    w->_traffic_poll();
    const QStringList lines = timed_entries(read_file(path("sent.trc")));
    ASSERT_FALSE(lines.isEmpty()) << sender.name;
    // The newest line must carry the same time as the echo, counted from the recording's start.
    EXPECT_EQ(lines.back().section(' ', 0, 1), QString::number(200000 - started) + " TX") << sender.name;
  }
  // Taken out at the end so that calls made while the fixture is torn down do not run the test's
  // lambda.
  w->j2534_api->set_fault_seam(nullptr);
}

TEST_F(TraceWindow, RecordingRefusalsAndFileErrors) {
  // No channel: the status label only, no dialog.
  w->start_trace();
  EXPECT_EQ(w->j2534_status_label->text(), QStringLiteral("Сначала подключитесь к J2534."));
  EXPECT_EQ(seam.saves, 0);

  connect_quiet(J2534_PIN_MODE_06_14);
  new_msgs();
  // An empty name is a cancelled dialog: no recording and no message, as opposed to the file
  // errors below, which are each reported once.
  seam.save_name.clear();
  w->start_trace();
  EXPECT_FALSE(w->trace_file);
  EXPECT_TRUE(new_msgs().isEmpty());

  // A path under a regular file, a device, a FIFO nobody reads, and a full
  // disk at the header.
  write_file(path("plain"), "x");
  // The link ends in .trc like any trace, so the refusal has to come from what the path leads to
  // and not from its name.
  ASSERT_EQ(symlink("/dev/full", path("full.trc").toLocal8Bit().constData()), 0);
  // Opening a FIFO for writing blocks while nobody reads it. In the window that would freeze the
  // user interface, hence the check that the start came back by itself.
  ASSERT_EQ(::mkfifo(path("pipe.trc").toLocal8Bit().constData(), 0644), 0);
  const struct {
    const char* name;
    std::optional<int64_t> disk_space;
    QString error;  // empty: any
  } cases[] = {
      {"plain/under.trc", std::nullopt, qt_error_string(ENOTDIR)},
      {"full.trc", std::nullopt, "не обычный файл: " + path("full.trc")},
      {"pipe.trc", std::nullopt, "не обычный файл: " + path("pipe.trc")},
      {"header.trc", 10, qt_error_string(ENOSPC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seam.save_name = path(c.name);
    const test::DiskSpaceLifted lifted;
    set_disk_space_for_tests(c.disk_space);
    {
      // The rescue lives in its own block around the start. finish tells whether it had to step
      // in, so a blocked start gives a failed test and not a hung one.
      test::FifoRescue rescue(tmp.path());
      w->start_trace();
      EXPECT_FALSE(rescue.finish()) << "the start waited on the FIFO";
    }
    EXPECT_FALSE(w->trace_file);
    EXPECT_EQ(new_msgs(), QStringList{"Трасса: ошибка файла: " + c.error});
    EXPECT_TRUE(w->trace_start_button->isEnabled());
    EXPECT_FALSE(w->trace_stop_button->isEnabled());
  }
  // Ten bytes were allowed, less than the header needs. The part that was written is cut off
  // again, so the file is left empty and not with a broken header.
  EXPECT_EQ(read_file(path("header.trc")), "");
}

TEST_F(TraceWindow, ADiskThatFillsEndsTheRecordingAndKeepsWhatWasWritten) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  start_recording("fills.trc");
  push(frame_event(k614, 0x100, "01"));
  w->_traffic_poll();
  // The disk is full from here on.
  auto full = std::make_unique<QFile>(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full->open(QIODevice::WriteOnly));
  // The old QFile is closed by this assignment, so fills.trc keeps its first line, and from now on
  // writes go to a device that always reports a full disk.
  w->trace_file = std::move(full);
  new_msgs();
  push(frame_event(k614, 0x200, "02"));
  w->_traffic_poll();
  const QStringList msgs = new_msgs();
  // Exactly one error and one stop message. The failed write itself ends the recording; the test
  // does not call stop_trace.
  ASSERT_EQ(msgs.size(), 2);
  EXPECT_TRUE(msgs[0].startsWith(QStringLiteral("Трасса: ошибка файла: "))) << msgs[0].toStdString();
  EXPECT_EQ(msgs[1], QStringLiteral("Запись трассы остановлена."));
  EXPECT_FALSE(w->trace_file);
  EXPECT_TRUE(w->trace_start_button->isEnabled());
  const TraceReadResult read = read_trace_file(path("fills.trc"));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].can_id, 0x100u);
}

TEST_F(TraceWindow, ADiskFullAtTheStopEndsTheRecordingOnce) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  start_recording("stop_full.trc");
  auto full = std::make_unique<QFile>(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full->open(QIODevice::WriteOnly));
  w->trace_file = std::move(full);
  new_msgs();
  // Still queued at the click: the stop writes its line, and that write fails.
  push(frame_event(k614, 0x200, "02"));
  // The stop flushes the queued frame, and the failed write would end the recording from within
  // the stop. The size check below makes sure that the two paths together announce the end once.
  w->stop_trace();
  const QStringList msgs = new_msgs();
  ASSERT_EQ(msgs.size(), 2) << msgs.join('|').toStdString();
  EXPECT_TRUE(msgs[0].startsWith(QStringLiteral("Трасса: ошибка файла: "))) << msgs[0].toStdString();
  EXPECT_EQ(msgs[1], QStringLiteral("Запись трассы остановлена."));
  EXPECT_FALSE(w->trace_file);
  EXPECT_TRUE(w->trace_start_button->isEnabled());
}

// Unlike the tests with /dev/full, this one fills the very file being recorded, so the last line
// can be written in part. The window has to cut that part off, or the file would read back with a
// damaged last frame.
TEST_F(TraceWindow, ARecordingOnAFillingDiskReadsBackAsExactlyTheFramesRecorded) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  for (const test::Trouble trouble : {test::Trouble::SmallFileSystem, test::Trouble::DiskSpaceRunsOut}) {
    SCOPED_TRACE(test::trouble_name(trouble));
    const QString dir = path(trouble == test::Trouble::SmallFileSystem ? "small" : "stand-in");
    test::WriteTrouble made(trouble, dir);
    // A way of filling the disk that the machine does not offer is skipped with a note, and the
    // loop goes on to the other one.
    if (!made.unavailable().isEmpty()) {
      std::printf("skipped: %s\n", qPrintable(made.unavailable()));
      continue;
    }
    seam.save_name = dir + "/fills.trc";
    w->start_trace();
    ASSERT_TRUE(w->trace_file) << new_msgs().join('|').toStdString();
    // Begins after the start, so that the header is in the file and the trouble hits a frame line.
    made.begin();
    new_msgs();
    // One frame at a time until the disk takes no more, the last line cut
    // somewhere inside.
    uint32_t sent = 0;
    // The recording closing its file is the signal that the disk is full. The bound of 1000 ends
    // the loop if that does not happen and keeps the identifiers at 0x4E7 or below, within 11
    // bits.
    while (w->trace_file && sent < 1000) {
      push(frame_event(k614, 0x100 + sent, "01 02 03 04 05 06 07 08"));
      w->_traffic_poll();
      ++sent;
    }
    made.end();
    EXPECT_EQ(new_msgs(), (QStringList{"Трасса: ошибка файла: " + qt_error_string(ENOSPC),
                                       "Запись трассы остановлена."}));
    const QByteArray bytes = read_file(dir + "/fills.trc");
    EXPECT_TRUE(bytes.endsWith('\n'));
    const TraceReadResult read = read_trace_file(dir + "/fills.trc");
    // sent also counts the frame whose write failed, so one fewer is in the file. Their
    // identifiers run up from 0x100 without a gap.
    ASSERT_EQ(read.frames.size(), sent - 1);
    for (uint32_t i = 0; i < read.frames.size(); ++i) {
      EXPECT_EQ(read.frames[i].can_id, 0x100 + i);
      EXPECT_EQ(read.frames[i].data, QByteArray::fromHex("0102030405060708"));
    }
  }
}

TEST_F(TraceWindow, TheSuffixNeverEmptiesAFileWithoutAsking) {
  connect_quiet(J2534_PIN_MODE_06_14);
  write_file(path("old.trc"), "precious\n");
  // The dialog returns "old", which does not exist, so it had nothing to ask about. With the
  // suffix added the path is old.trc, which does exist, and the window has to ask by itself.
  seam.save_name = path("old");
  seam.answer = QMessageBox::No;
  w->start_trace();
  EXPECT_FALSE(w->trace_file);
  ASSERT_EQ(seam.questions.size(), 1);
  EXPECT_TRUE(seam.questions[0].contains(path("old.trc")));
  EXPECT_EQ(read_file(path("old.trc")), QByteArray("precious\n"));

  seam.answer = QMessageBox::Yes;
  w->start_trace();
  ASSERT_TRUE(w->trace_file);
  w->stop_trace();
  // After Yes the file is emptied and starts anew: an immediate stop leaves just the header and
  // nothing of the old text.
  EXPECT_EQ(read_file(path("old.trc")), trace_header_line());

  // A name the dialog returned as chosen was asked about by the dialog itself.
  seam.save_name = path("old.trc");
  w->start_trace();
  EXPECT_TRUE(w->trace_file);
  EXPECT_EQ(seam.questions.size(), 2);
}

TEST_F(TraceWindow, OpensATraceIntoTheTraceTable) {
  new_msgs();
  // Three layouts in one file: the window's own with either time form, and a tab-separated one
  // with the time in seconds and a decimal comma. "0,4" becomes 400 ms, and a row marked x counts
  // as received.
  write_file(path("a.trc"),
             "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\r\n"
             "00:00:250   TX  0x7E0    3    02 10 01                 ...\r\n"
             "300         RX  0x7E8    2    2C 2C                    ,,\r\n"
             "0,4\t1\tx\t123\t1\t41\r\n");
  seam.open_name = path("a.trc");
  open_trace();
  EXPECT_EQ(new_msgs(), QStringList{"Трасса открыта: " + path("a.trc")});
  EXPECT_EQ(w->loaded_trace_path, path("a.trc"));
  EXPECT_EQ(w->traffic_window->tabs->currentWidget(), w->traffic_window->trace_table);
  EXPECT_EQ(trace_table_rows(),
            (QStringList{"250|TX|7E0|3|02 10 01|...|", "300|RX|7E8|2|2C 2C|,,|", "400|RX|123|1|41|A|"}));

  // Files that give no row leave the table and the path as they were.
  write_file(path("header.trc"), "Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII\r\n\r\n   \r\n");
  // The first line is a valid frame, but one character outside ASCII rejects the whole file, so no
  // partial table is shown.
  write_file(path("utf8.trc"), "250 TX 0x7E0 1 01\nЖ\n");
  ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("folder.trc")));
  const std::pair<const char*, const char*> failures[] = {
      {"header.trc", "Трасса: нет корректных строк."},
      {"utf8.trc", "Трасса: ошибка файла: файл не является текстом ASCII"},
      {"folder.trc", "Трасса: ошибка файла: это папка, а не файл"},
  };
  for (const auto& [name, message] : failures) {
    seam.open_name = path(name);
    open_trace();
    EXPECT_EQ(new_msgs(), QStringList{QString::fromUtf8(message)}) << name;
    EXPECT_EQ(w->loaded_trace_path, path("a.trc"));
    EXPECT_EQ(trace_table_rows().size(), 3);
  }
  seam.open_name.clear();
  open_trace();
  EXPECT_TRUE(new_msgs().isEmpty());

  // In 29-bit mode every identifier has 8 digits; a hidden row is kept for later.
  select(w->j2534_id_mode, "0x100");
  // The filter is typed with three digits and still has to match the eight-digit form 000007E8.
  // The row at 300 ms is hidden from the table and stays in trace_rows_all, so it can come back
  // when the filter changes.
  w->traffic_window->set_filter_text(QStringLiteral("0x7E8"));
  seam.open_name = path("a.trc");
  open_trace();
  EXPECT_EQ(trace_table_rows(), (QStringList{"250|TX|000007E0|3|02 10 01|...|", "400|RX|00000123|1|41|A|"}));
  EXPECT_EQ(w->traffic_window->trace_rows_all.size(), 3u);
}

// A trace read that waits until the test releases it, or until the read is
// given up, and then reads the file as the window does.
class HeldRead {
 public:
  // The returned function refers to this object and runs on the reading thread, so a HeldRead has
  // to live until its reads have ended.
  TraceReadFile function() {
    return [this](const QString& path, const TraceReadLimits& limits) {
      {
        // The lock covers the wait and not the read itself, so the test can ask for paths or
        // release further reads while a file is being parsed.
        std::unique_lock<std::mutex> lock(mutex_);
        paths_ << path;
        entered_.notify_all();
        // Giving up a read does not notify wake_, so the wait is cut into 1 ms pieces and the
        // cancel state is looked at after each.
        while (!released_ && !limits.cancelled()) {
          wake_.wait_for(lock, std::chrono::milliseconds(1));
        }
      }
      return read_trace_file(path, limits);
    };
  }
  // Until `reads` reads have begun; false after 10 s (a hang).
  bool wait_entered(int reads) {
    // Counts the reads begun since this object was made, given up or not: the second open of a
    // test waits for 2, not for 1.
    std::unique_lock<std::mutex> lock(mutex_);
    return entered_.wait_for(lock, std::chrono::seconds(10), [&] { return paths_.size() >= reads; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set, so reads that begin later pass without waiting.
    released_ = true;
    wake_.notify_all();
  }
  QStringList paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable entered_;
  std::condition_variable wake_;
  QStringList paths_;
  bool released_ = false;
};

class TraceOpenWindow : public TraceWindow {
 protected:
  void SetUp() override {
    TraceWindow::SetUp();
    write_file(path("a.trc"), "250 TX 0x7E0 1 01\n");
    write_file(path("b.trc"), "300 RX 0x7E8 2 2C 2C\n");
    write_file(path("c.trc"), "400 RX 0x123 1 41\n61250 TX 0x100 0\n");
    seam.open_name = path("a.trc");
    // The first trace is read by the window's usual reader and gives the tests a table to lose or
    // keep. The held reader is put in afterwards; with it in place, this open would wait for a
    // release.
    open_trace();
    new_msgs();
    w->trace_read_file = held.function();
  }

  // Opens `name` through the dialog; the read waits for the test.
  void begin_open(const char* name, int reads) {
    seam.open_name = path(name);
    // Only starts the read and returns. The table changes later, once the test has called
    // held.release and finish_trace_open.
    w->open_trace_log();
    ASSERT_TRUE(held.wait_entered(reads));
  }

  HeldRead held;
};

TEST_F(TraceOpenWindow, TheWindowGoesOnWhileATraceIsReadAndTheNewestOpenWins) {
  begin_open("b.trc", 1);
  bool loop_ran = false;
  QTimer::singleShot(0, w.get(), [&loop_ran] { loop_ran = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(loop_ran) << "the event loop runs while the file is read";
  EXPECT_EQ(trace_table_rows(), QStringList{"250|TX|7E0|1|01|.|"}) << "the table before stays";
  EXPECT_FALSE(w->trace_replay_button->isEnabled());
  // While the file is read the button is disabled, and a direct call has to be refused as well: no
  // replay of the old rows and no message.
  w->replay_trace();
  EXPECT_FALSE(w->replay_active);
  EXPECT_TRUE(new_msgs().isEmpty());

  // A second open gives the first up; a time format chosen meanwhile reads again.
  begin_open("c.trc", 2);
  // The rows are made in the format chosen when the read began, so the change starts c.trc over.
  // That is the third read, and the second one's result is dropped.
  set_time_format("hms");
  ASSERT_TRUE(held.wait_entered(3));
  held.release();
  finish_trace_open();
  EXPECT_EQ(held.paths(), (QStringList{path("b.trc"), path("c.trc"), path("c.trc")}));
  // Three reads began, but the one message is for the file that was finally shown. The first open
  // leaves no trace in the log.
  EXPECT_EQ(new_msgs(), QStringList{"Трасса открыта: " + path("c.trc")});
  EXPECT_EQ(trace_table_rows(), (QStringList{"00:00:400|RX|123|1|41|A|", "01:01:250|TX|100|0|||"}));
  EXPECT_EQ(w->loaded_trace_path, path("c.trc"));
  EXPECT_EQ(w->traffic_window->tabs->currentWidget(), w->traffic_window->trace_table);
  EXPECT_TRUE(w->trace_replay_button->isEnabled());
}

TEST_F(TraceOpenWindow, ATraceOpenedWhileReceptionStaysBehindIsStillShown) {
  held.release();
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  const std::size_t tenth = w->rx_queue->capacity() / 10;
  // One frame more than a tenth of the queue's capacity. The test does not poll, so the backlog
  // stays while the table is filled.
  for (std::size_t i = 0; i <= tenth; ++i) {
    push(frame_event(k614, 0x100, "01"));
  }
  int64_t now = 0;
  w->traffic_window->ui_flush_clock = [&now] { return now; };
  seam.open_name = path("b.trc");
  w->open_trace_log();
  // Waits for the reading thread, then delivers its result by hand. sendPostedEvents with MetaCall
  // runs queued calls but no timers, so the fill ticks are the test's alone.
  w->trace_opener->wait_idle();
  QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
  EXPECT_TRUE(trace_table_rows().isEmpty()) << "never the rows of the file before";
  // Each tick moves the flush clock by the longest wait for a fill step, so the table must fill in
  // spite of the backlog. The bound of 10000 ticks keeps a stalled fill from looping for ever.
  for (int tick = 0; tick < 10000 && w->traffic_window->trace_table_filling(); ++tick) {
    now += TrafficWindow::TRACE_FILL_WAIT_MS;
    w->traffic_window->_on_trace_fill_tick();
  }
  EXPECT_GT(w->rx_queue->size(), tenth) << "the backlog lasted";
  EXPECT_EQ(trace_table_rows(), QStringList{"300|RX|7E8|2|2C 2C|,,|"});
  EXPECT_EQ(new_msgs(), QStringList{"Трасса открыта: " + path("b.trc")});
  EXPECT_TRUE(w->trace_replay_button->isEnabled());
}

TEST_F(TraceOpenWindow, ErrorsOfAFileReadAsideAreSaidAsBefore) {
  // 0G is not a hex byte, so the single line of the file gives no row.
  write_file(path("bad.trc"), "250 TX 0x7E0 1 0G\n");
  const std::pair<const char*, const char*> failures[] = {
      {"bad.trc", "Трасса: нет корректных строк."},
      {"missing.trc", "Трасса: ошибка файла: "},
  };
  held.release();
  for (const auto& [name, message] : failures) {
    seam.open_name = path(name);
    open_trace();
    const QStringList msgs = new_msgs();
    ASSERT_EQ(msgs.size(), 1) << name;
    EXPECT_TRUE(msgs[0].startsWith(QString::fromUtf8(message))) << msgs[0].toStdString();
    EXPECT_EQ(trace_table_rows(), QStringList{"250|TX|7E0|1|01|.|"});
    EXPECT_EQ(w->loaded_trace_path, path("a.trc"));
    EXPECT_TRUE(w->trace_replay_button->isEnabled());
  }
  // The text comes from bad.trc, the first of the two files. The missing file, tried after it,
  // writes to the log and leaves the label alone.
  EXPECT_EQ(w->j2534_status_label->text(), QStringLiteral("Неверные байты данных. Пример: 02 10 01"));
}

TEST_F(TraceOpenWindow, AClearOrTheWindowClosedDuringTheReadShowsNothing) {
  begin_open("b.trc", 1);
  // A clear also applies to the trace on its way: the old rows go at once, and the result of the
  // read must not fill the table afterwards.
  w->traffic_window->clear_all_button->click();
  held.release();
  finish_trace_open();
  EXPECT_TRUE(trace_table_rows().isEmpty());
  EXPECT_TRUE(new_msgs().isEmpty());
  EXPECT_TRUE(w->trace_replay_button->isEnabled());

  // Closed, or only destroyed, while a read waits: the read is given up and the
  // window goes without waiting for the test.
  for (const bool close_first : {true, false}) {
    // Made anew in each pass and declared before the window is destroyed, so it outlives the read
    // that uses it. It is not released: the read can end only by being given up.
    HeldRead waiting;
    w->trace_read_file = waiting.function();
    seam.open_name = path("c.trc");
    w->open_trace_log();
    ASSERT_TRUE(waiting.wait_entered(1));
    if (close_first) {
      QCloseEvent event;
      QCoreApplication::sendEvent(w.get(), &event);
      w->trace_opener->wait_idle();
      // Delivers whatever the ended read may have posted to the closed window; neither a message
      // nor a row may come of it.
      QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
      EXPECT_TRUE(new_msgs().isEmpty());
      EXPECT_TRUE(trace_table_rows().isEmpty());
    }
    // The destructor has to give up the read on its own in the pass without a close event; if it
    // waited for the release, the test would hang here.
    w.reset();
    QCoreApplication::processEvents();
    // The next pass and the fixture's end need a window. Its log starts empty, so the position in
    // the log goes back to 0 with it.
    w = std::make_unique<MainWindow>();
    seen_msgs = 0;
  }
}

TEST_F(TraceWindow, TheTimeFormatSwitchRewritesEveryTimeTextAndBack) {
  write_file(path("t.trc"), "61250 TX 0x7E0 1 01\n7 RX 0x7E8 0\n");
  seam.open_name = path("t.trc");
  open_trace();
  // The times cross the minute on purpose: 65432 ms is 1 min 5 s 432 ms and reads 01:05:432, and
  // the trace's 61250 reads 01:01:250.
  w->traffic_window->append_traffic(w->_format_can_columns(QStringLiteral("RX"), 0x7E8, "\x01", 65432, k614),
                                    std::nullopt, k614);
  w->traffic_window->append_request(w->_format_can_columns(QStringLiteral("TX"), 0x7E0, "\x02", 999, k614));
  w->traffic_window->_flush_pending();
  QTableWidget* requests = w->traffic_window->request_table;
  auto* model = w->traffic_window->traffic_table_model;
  ASSERT_EQ(model->rowCount(), 1);
  ASSERT_EQ(requests->rowCount(), 1);

  set_time_format("hms");
  EXPECT_EQ(trace_table_rows(), (QStringList{"01:01:250|TX|7E0|1|01|.|", "00:00:007|RX|7E8|0|||"}));
  // The stored rows change along with the visible ones; otherwise a later filter change would
  // bring back texts in the old format.
  EXPECT_EQ(w->traffic_window->trace_rows_all[0][0], QStringLiteral("01:01:250"));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("01:05:432"));
  EXPECT_EQ(requests->item(0, 0)->text(), QStringLiteral("00:00:999"));

  // The minute form keeps the milliseconds, so switching back gives the very same numbers.
  set_time_format("ms");
  EXPECT_EQ(trace_table_rows(), (QStringList{"61250|TX|7E0|1|01|.|", "7|RX|7E8|0|||"}));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("65432"));
  EXPECT_EQ(requests->item(0, 0)->text(), QStringLiteral("999"));
}

// A move of the window suspends its updates and rows pile up with texts already made in the old
// format. The switch has to reach these waiting rows too, or they would appear later in a
// different format from the rest.
TEST_F(TraceWindow, RowsQueuedDuringAMovePauseArriveInTheNewFormat) {
  TrafficWindow* tw = w->traffic_window;
  // Grouped view and running log are both tried. The second pass first goes back to milliseconds,
  // so that its rows are queued in the old format again.
  for (const bool grouped : {true, false}) {
    SCOPED_TRACE(grouped ? "grouped" : "running log");
    set_time_format("ms");
    tw->group_by_id_checkbox->setChecked(grouped);
    tw->clear_all();
    QMoveEvent move(QPoint(5, 5), QPoint(0, 0));
    QCoreApplication::sendEvent(tw, &move);
    ASSERT_TRUE(tw->ui_suspended);
    tw->append_traffic(w->_format_can_columns(QStringLiteral("RX"), 0x7E8, "\x01", 65432, k614), std::nullopt,
                       k614);
    tw->append_request(w->_format_can_columns(QStringLiteral("TX"), 0x7E0, "\x02", 999, k614));
    tw->append_uds(w->_format_uds_columns(QStringLiteral("RX"), 0x7E8, QStringLiteral("SF"),
                                          QStringLiteral("1"), "\x50", QString(), 61250, k614));
    // A flush during the pause must leave the rows waiting; the assertion after it proves that the
    // format changes before they reach the tables.
    tw->_flush_pending();
    ASSERT_EQ(tw->traffic_table_model->rowCount(), 0);

    set_time_format("hms");
    tw->_resume_ui();
    tw->_flush_pending();
    for (TrafficTableModel* model : {tw->traffic_table_model, tw->traffic_06_14_model}) {
      ASSERT_EQ(model->rowCount(), 1);
      EXPECT_EQ(model->text_at(0, 0), QStringLiteral("01:05:432"));
    }
    ASSERT_EQ(tw->request_table->rowCount(), 1);
    EXPECT_EQ(tw->request_table->item(0, 0)->text(), QStringLiteral("00:00:999"));
    ASSERT_EQ(tw->uds_table->rowCount(), 1);
    EXPECT_EQ(tw->uds_table->item(0, 0)->text(), QStringLiteral("01:01:250"));
  }
}

// ---- Replay

class ReplayWindow : public TraceWindow {
 protected:
  // Reception is on hold and the bus record is emptied after connecting, so sent lists the
  // replay's frames and nothing from the setup. Time moves when a test changes now, and each step
  // of the replay is a direct call.
  void SetUp() override {
    TraceWindow::SetUp();
    connect_quiet(J2534_PIN_MODE_06_14);
    hold();
    sim.control({{"cmd", "bus"}, {"clear", true}});
    w->replay_clock = [this] { return now; };
    new_msgs();
  }

  void load(const char* text) {
    write_file(path("replay.trc"), text);
    seam.open_name = path("replay.trc");
    open_trace();
    new_msgs();
  }

  // Frames the replay wrote to the 6/14 bus, as "ID DATA".
  QStringList sent() {
    QStringList out;
    for (const QString& f : bus_frames("6/14")) {
      // Drops the last field of the simulator's text and leaves the identifier and the data.
      out << f.section(' ', 0, -2);
    }
    return out;
  }

  QStringList counts() {
    QStringList out;
    for (const QString& row : trace_table_rows()) {
      // The seventh cell of a row. Empty means the row takes no part in the replay, "0" that it is
      // due but not sent yet.
      out << row.section('|', 6, 6);
    }
    return out;
  }

  int64_t now = 1000;
};

TEST_F(ReplayWindow, SendsTheTxRowsWithTheirGapsAndLoops) {
  // The first frame is 5 s into the trace, the next sent ones 250 ms later, two at the same time.
  // The received row between them must neither be sent nor shift the gaps.
  load("5000 TX 0x100 1 01\n5100 RX 0x7E8 1 AA\n5250 TX 0x101 1 02\n5250 TX 0x102 1 03\n");
  w->traffic_timer->start();
  w->replay_trace();
  EXPECT_EQ(new_msgs(), QStringList{"Воспроизведение трассы: " + path("replay.trc")});
  EXPECT_EQ(w->traffic_window->replay_label->text(), QStringLiteral("Повтор: ИДЕТ"));
  EXPECT_EQ(sent(), QStringList{"100 01"}) << "the first event goes out within the click";
  EXPECT_TRUE(w->traffic_timer->isActive()) << "the poll is not stopped";

  // Not due yet: the step sends nothing and sets the timer to the rest, 5250 - 5000 = 250 ms.
  w->_replay_next();
  EXPECT_TRUE(w->trace_replay_timer->isActive());
  EXPECT_EQ(w->trace_replay_timer->interval(), 250);
  // At 249 ms the frame is still held back, at 250 it goes. The second frame with the time 5250
  // needs a step of its own, because a step sends one event.
  now += 249;
  w->_replay_next();
  EXPECT_EQ(sent().size(), 1);
  now += 1;
  w->_replay_next();
  w->_replay_next();
  EXPECT_EQ(sent(), (QStringList{"100 01", "101 02", "102 03"}));
  EXPECT_EQ(counts(), (QStringList{"1", "", "1", "1"}));
  // The next pass begins at once, without the trace's lead-in.
  w->_replay_next();
  EXPECT_EQ(sent().size(), 4);
  EXPECT_EQ(counts(), (QStringList{"2", "", "1", "1"}));
  EXPECT_EQ(TrafficWindow::_table_current_row(w->traffic_window->trace_table), 0);

  // Each sent frame adds a request row with the trace's time.
  w->traffic_window->_flush_pending();
  EXPECT_EQ(w->traffic_window->request_table->rowCount(), 4);
  // Row 1 belongs to the second frame sent. Its time is 5250 from the trace, not the 250 ms that
  // passed in the replay.
  EXPECT_EQ(w->traffic_window->request_table->item(1, 0)->text(), QStringLiteral("5250"));
  EXPECT_EQ(w->last_tx_id, 0x100u);

  w->stop_replay();
  EXPECT_EQ(new_msgs(), QStringList{"Воспроизведение трассы остановлено."});
  EXPECT_FALSE(w->replay_active);
  EXPECT_FALSE(w->replay_stop_button->isEnabled());
  EXPECT_FALSE(w->trace_replay_timer->isActive());
  // A timer call that arrives after the stop must send nothing, and a second stop must not log its
  // message again.
  w->_replay_next();
  EXPECT_EQ(sent().size(), 4);
  w->stop_replay();
  EXPECT_TRUE(new_msgs().isEmpty());
}

TEST_F(ReplayWindow, PauseKeepsTheRecordedIntervals) {
  load("0 TX 0x100 1 01\n3500 TX 0x101 1 02\n");
  w->replay_trace();
  now += 3000;
  w->toggle_replay_pause();
  EXPECT_TRUE(w->replay_paused);
  EXPECT_TRUE(w->replay_step_button->isEnabled());
  EXPECT_EQ(w->replay_pause_button->toolTip(), QStringLiteral("Продолжить"));
  EXPECT_EQ(w->traffic_window->replay_label->text(), QStringLiteral("Повтор: ПАУЗА"));
  // A step from the timer during the pause sends nothing, although the pause itself lasts longer
  // than the time left to the next frame.
  w->_replay_next();
  now += 2000;
  w->toggle_replay_pause();
  EXPECT_EQ(w->replay_paused_total, 2000);
  EXPECT_EQ(w->replay_pause_button->toolTip(), QStringLiteral("Пауза"));
  EXPECT_FALSE(w->replay_step_button->isEnabled());
  // 5000 ms have passed since the start and 2000 of them were paused, so the replay stands at
  // 3000. The frame at 3500 is then 500 ms away, just as it was when the pause began.
  w->_replay_next();
  EXPECT_EQ(w->trace_replay_timer->interval(), 500);
  now += 500;
  w->_replay_next();
  EXPECT_EQ(sent(), (QStringList{"100 01", "101 02"}));
}

TEST_F(ReplayWindow, StepsWhilePausedFromTheSelectedRow) {
  load("0 TX 0x100 1 01\n100 TX 0x101 1 02\n200 TX 0x102 1 03\n");
  w->replay_trace();
  // A step on a running replay pauses it first.
  w->replay_step();
  EXPECT_TRUE(w->replay_paused);
  EXPECT_EQ(sent(), (QStringList{"100 01", "101 02"}));
  w->replay_step();
  w->replay_step();  // past the end: a new pass, the first event
  EXPECT_EQ(sent(), (QStringList{"100 01", "101 02", "102 03", "100 01"}));

  // The row of a replayed frame in the view of all traffic makes its event the next.
  w->traffic_window->tabs->setCurrentIndex(0);
  w->traffic_window->_flush_pending();
  QTableView* view = w->traffic_window->traffic_table;
  ASSERT_GE(view->model()->rowCount(), 3);
  int row_of_102 = -1;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    if (view->model()->index(r, 2).data().toString() == QLatin1String("102")) {
      row_of_102 = r;
    }
  }
  ASSERT_GE(row_of_102, 0);
  // After the new pass began with 0x100, the next event would be 0x101. The selected row overrides
  // that order and the step sends 0x102.
  view->setCurrentIndex(view->model()->index(row_of_102, 0));
  w->replay_step();
  EXPECT_EQ(sent().back(), QStringLiteral("102 03"));
  // The replay's position moves to the time of the event just sent, 200 ms, so later gaps are
  // measured from there.
  EXPECT_EQ(w->trace_replay_ts_offset, 200);
  EXPECT_TRUE(w->replay_paused);

  // A new replay: the rows of the last one name none of its events.
  w->replay_trace();
  w->toggle_replay_pause();
  // The same row is selected again, but it was made by the earlier replay. The step follows the
  // new replay's own order and sends 0x101 after the 0x100 of its start.
  view->setCurrentIndex(view->model()->index(row_of_102, 0));
  w->replay_step();
  EXPECT_EQ(sent().back(), QStringLiteral("101 02"));
}

TEST_F(ReplayWindow, WithoutRowsTheFileIsReadAsideAndTheReplayStartsWithItsRows) {
  write_file(path("r.trc"), "0 TX 0x100 1 01\n100 TX 0x101 1 02\n");
  seam.open_name = path("r.trc");
  HeldRead held;
  w->trace_read_file = held.function();
  // With an empty table the replay asks for a file first. It becomes active when the rows have
  // arrived, so until then nothing is sent and the button is disabled to keep a second start away.
  w->replay_trace();
  ASSERT_TRUE(held.wait_entered(1));
  bool loop_ran = false;
  QTimer::singleShot(0, w.get(), [&loop_ran] { loop_ran = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(loop_ran) << "the event loop runs while the file is read";
  EXPECT_FALSE(w->replay_active);
  EXPECT_FALSE(w->trace_replay_button->isEnabled());
  EXPECT_TRUE(sent().isEmpty());
  held.release();
  finish_trace_open();
  EXPECT_TRUE(w->replay_active);
  EXPECT_EQ(new_msgs(), QStringList{"Воспроизведение трассы: " + path("r.trc")});
  EXPECT_EQ(sent(), QStringList{"100 01"});
  // The first frame goes out as soon as the rows are there; the second is due later and shows 0.
  EXPECT_EQ(counts(), (QStringList{"1", "0"}));
  EXPECT_EQ(w->loaded_trace_path, path("r.trc"));
  EXPECT_EQ(w->traffic_window->tabs->currentWidget(), w->traffic_window->trace_table);
  EXPECT_TRUE(w->trace_replay_button->isEnabled());

  // A file that cannot be read, or a channel closed during the read, ends the start.
  w->stop_replay();
  // Emptied so that the next start has no rows and asks for a file again.
  w->traffic_window->clear_all();
  new_msgs();
  seam.open_name = path("missing.trc");
  w->replay_trace();
  finish_trace_open();
  const QStringList msgs = new_msgs();
  ASSERT_EQ(msgs.size(), 1);
  EXPECT_TRUE(msgs[0].startsWith(QStringLiteral("Трасса: ошибка файла: "))) << msgs[0].toStdString();
  EXPECT_FALSE(w->replay_active);
  EXPECT_TRUE(trace_table_rows().isEmpty());

  HeldRead again;
  w->trace_read_file = again.function();
  seam.open_name = path("r.trc");
  w->replay_trace();
  ASSERT_TRUE(again.wait_entered(1));
  // The channel was open when the replay was asked for and is gone when the file has been read.
  // The start has to check again at that point; it reports the missing connection and leaves the
  // table empty.
  w->disconnect_j2534();
  again.release();
  finish_trace_open();
  EXPECT_FALSE(w->replay_active);
  EXPECT_EQ(w->j2534_status_label->text(), QStringLiteral("Сначала подключитесь к J2534."));
  EXPECT_TRUE(trace_table_rows().isEmpty());
}

// Each action on a long trace ends in the right table and makes no text of its
// rows on the way: the texts are made for the rows a view paints, later.
TEST_F(ReplayWindow, ActionsOnALongTraceEndRightWithoutMakingItsTexts) {
  constexpr int kRows = 100000;
  TrafficWindow* tw = w->traffic_window;
  TraceRows rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    // The row number fixes all fields: time 7 ms a row, every third row transmitted, even rows 7E0
    // and odd ones 7E8. The expected values below follow from it.
    rows.append_frame(i * 7, i % 3 == 0 ? "TX" : "RX", i % 2 == 0 ? 0x7E0 : 0x7E8,
                      QByteArray(1, static_cast<char>(i)), "ms", false);
  }
  tw->set_trace_rows(std::move(rows));
  QAbstractItemModel* model = tw->trace_table->model();
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
  const auto shown = [tw] { return TrafficWindow::_table_row_count(tw->trace_table); };
  const auto text = [tw](int row, int column) {
    return TrafficWindow::_table_text(tw->trace_table, row, column);
  };
  struct Action {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  };
  // The actions run in this order on the same table, and each check relies on those before: the
  // filter is cleared before the replay looks for row 0, which is a 7E0 row.
  const std::vector<Action> actions = {
      {"filter hides 7E0", [&] { tw->set_filter_text("7E0"); },
       [&] {
         ASSERT_EQ(shown(), kRows / 2);
         EXPECT_EQ(text(0, 2), "7E8");
         // The last row shown is 99999, an odd one, with the time 99999 x 7 = 699993 ms. In the
         // other format that is 11 min 39 s 993 ms.
         EXPECT_EQ(text(kRows / 2 - 1, 0), QString::number((kRows - 1) * 7));
       }},
      {"filter cleared", [&] { tw->set_filter_text(""); }, [&] { EXPECT_EQ(shown(), kRows); }},
      {"time format hms", [&] { set_time_format("hms"); },
       [&] {
         EXPECT_EQ(text(kRows - 1, 0), "11:39:993");
         EXPECT_EQ(tw->trace_rows_all[1][0], "00:00:007");
       }},
      {"theme dark", [&] { select(w->theme_combo, "dark"); }, [&] { EXPECT_EQ(shown(), kRows); }},
      {"replay start", [&] { w->replay_trace(); },
       [&] {
         EXPECT_TRUE(w->replay_active);
         EXPECT_EQ(sent(), QStringList{"7E0 00"});
         EXPECT_EQ(text(0, 6), "1");
         EXPECT_EQ(text(1, 6), "");
         // 99999 is divisible by 3, so the last row is a transmitted one waiting for its turn. Row
         // 1 is received and has no count.
         EXPECT_EQ(text(kRows - 1, 6), "0");
       }},
      {"clear all", [&] { tw->clear_all_button->click(); },
       [&] {
         EXPECT_EQ(shown(), 0);
         EXPECT_TRUE(tw->trace_rows_all.empty());
       }},
  };
  for (const Action& action : actions) {
    SCOPED_TRACE(action.name);
    resets.clear();
    inserts.clear();
    const std::size_t made = tw->trace_rows_all.texts_made();
    action.act();
    // The detail panels read the selected row, and no more.
    EXPECT_LE(tw->trace_rows_all.texts_made(), made + TRACE_COLUMNS);
    // One reset for the whole table is allowed and inserts are not: adding rows piece by piece
    // would signal the view again and again on a table of this length.
    EXPECT_LE(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    // Checked last, because reading cells makes texts and would spoil the count taken above.
    action.check();
  }
}

TEST_F(ReplayWindow, ReplaysReceivedRowsWhenThereIsNoTransmittedOne) {
  // Both rows are marked x and so count as received. As the trace has no transmitted row, these
  // are replayed, with "0,1" seconds as a gap of 100 ms.
  load("0\t1\tx\t100\t1\t01\n0,1\t1\tx\t101\t1\t02\n");
  w->replay_trace();
  now += 100;
  w->_replay_next();
  EXPECT_EQ(sent(), (QStringList{"100 01", "101 02"}));
}

TEST_F(ReplayWindow, FailedStartsAndSendsEndTheReplay) {
  // Nothing loaded and the dialog cancelled: idle again, no message.
  w->replay_trace();
  EXPECT_EQ(seam.opens, 1);
  EXPECT_FALSE(w->replay_active);
  EXPECT_TRUE(new_msgs().isEmpty());
  EXPECT_EQ(w->traffic_window->replay_label->text(), QStringLiteral("Повтор: ОЖИДАНИЕ"));

  // Rows of neither direction.
  load("0,XX,100,1,01\n");
  w->replay_trace();
  EXPECT_EQ(new_msgs(), QStringList{"Трасса: нет TX/RX событий."});
  EXPECT_FALSE(w->replay_active);

  // A frame of more than 8 bytes is never written.
  load("0 TX 0x100 9 01 02 03 04 05 06 07 08 09\n");
  w->replay_trace();
  EXPECT_EQ(new_msgs(), (QStringList{"Воспроизведение трассы: " + path("replay.trc"),
                                     "Ошибка записи трассы: кадр длиннее 8 байт",
                                     "Воспроизведение трассы остановлено из-за ошибки."}));
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_FALSE(w->replay_active);

  // An identifier the 11-bit channel cannot carry.
  load("0 TX 0x800 1 01\n");
  w->replay_trace();
  const QStringList msgs = new_msgs();
  ASSERT_EQ(msgs.size(), 3);
  EXPECT_EQ(msgs[1], w->j2534_status_label->text());
  EXPECT_EQ(msgs[2], QStringLiteral("Воспроизведение трассы остановлено из-за ошибки."));

  // A driver error.
  load("0 TX 0x100 1 01\n");
  sim.control({{"cmd", "fail"}, {"function", "PassThruWriteMsgs"}, {"status", E::ERR_FAILED}});
  w->replay_trace();
  const QStringList failed = new_msgs();
  ASSERT_EQ(failed.size(), 3);
  EXPECT_TRUE(failed[1].startsWith(QStringLiteral("Ошибка записи трассы: "))) << failed[1].toStdString();
  // The failed event was not passed over: the index moves on after a successful send.
  EXPECT_EQ(w->trace_replay_index, 0);
  EXPECT_TRUE(w->traffic_timer->isActive()) << "the poll runs again whenever a channel is open";
}

TEST_F(ReplayWindow, DisconnectEndsARunningReplayAtItsNextSend) {
  load("0 TX 0x100 1 01\n10 TX 0x101 1 02\n");
  w->replay_trace();
  // The disconnect leaves the replay running. The next due event finds no channel, and that failed
  // send ends it.
  w->disconnect_j2534();
  new_msgs();
  now += 10;
  w->_replay_next();
  EXPECT_EQ(w->j2534_status_label->text(), QStringLiteral("Сначала подключитесь к J2534."));
  EXPECT_EQ(new_msgs(), QStringList{"Воспроизведение трассы остановлено из-за ошибки."});
  EXPECT_FALSE(w->replay_active);
  // Ending a replay may start the poll again, but with no channel open there is nothing to poll
  // and the timer stays off.
  EXPECT_FALSE(w->traffic_timer->isActive());
}

}  // namespace
}  // namespace tarkvel
