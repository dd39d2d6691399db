// Closing the window: every activity stopped, each stop guarded, then the
// window state saved and the close accepted.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSplitter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

#include "adapter/j2534_api.h"
#include "mainwindow/sim_window.h"
#include "shell/update_download_worker.h"
#include "shell/update_tls_server.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

using test::Json;

// Each test brings some activity into motion, sends a close event and checks what is left running.
// The settings file is read back from the disk to see what the close saved.
class Shutdown : public test::SimWindow {
 protected:
  QString settings_path() const { return tmp.path() + "/TARKVEL_APP/config.json"; }
  Json saved() const { return Json::parse(test::read_bytes(settings_path()).toStdString()); }

  // Every timer the shutdown stops, running.
  void start_every_timer() {
    for (QTimer* timer : {w->response_wait_timer, w->uds_tp_timer, w->active_id_collect_timer, w->scan_timer,
                          w->data_inc_timer, w->cycle_timer, w->traffic_timer}) {
      // A minute is far longer than any test here, so no timer fires on its own. One that is
      // inactive afterwards was stopped by the close.
      timer->start(60000);
    }
    // The deadline and the collecting flag go with their timers. They are set by hand so that the
    // check can tell a full stop from one that only halts the timer.
    w->response_wait_deadline = 5000;
    w->active_id_collecting = true;
  }
  void expect_everything_stopped() {
    // The bridge timer is checked as well, although start_every_timer leaves it alone: it may have
    // been started by the connection.
    for (QTimer* timer : {w->response_wait_timer, w->uds_tp_timer, w->active_id_collect_timer, w->scan_timer,
                          w->data_inc_timer, w->cycle_timer, w->traffic_timer, w->bridge_timer}) {
      EXPECT_FALSE(timer->isActive());
    }
    EXPECT_FALSE(w->response_wait_deadline.has_value());
    EXPECT_FALSE(w->active_id_collecting);
    EXPECT_TRUE(w->rx_threads.empty());
    EXPECT_TRUE(w->j2534_channels.empty());
    EXPECT_FALSE(w->j2534_device_id.has_value());
  }
  // A close event as the window system sends it; true when it was accepted.
  bool close_event() {
    QCloseEvent event;
    // A close event starts out as accepted. It is ignored first, so a true result means that the
    // window accepted it explicitly.
    event.ignore();
    QApplication::sendEvent(w.get(), &event);
    return event.isAccepted();
  }
};

TEST_F(Shutdown, ConnectedWithEveryTimerRunning) {
  connect_quiet();
  ASSERT_FALSE(w->rx_threads.empty());
  start_every_timer();
  // Counted after connecting, so that only lines written by the close itself would change the
  // number.
  const int lines_before = static_cast<int>(log_lines().size());
  EXPECT_TRUE(close_event());
  expect_everything_stopped();
  EXPECT_EQ(w->j2534_status_label->text(), "J2534 отключен.");
  // The sequence writes no line of its own.
  EXPECT_EQ(static_cast<int>(log_lines().size()), lines_before);
  const Json file = saved();
  EXPECT_TRUE(file.contains("window_rect"));
  EXPECT_EQ(file["window_maximized"], false);
  EXPECT_TRUE(file.contains("splitter_sizes"));
  EXPECT_TRUE(file.contains("left_splitter_sizes"));
  EXPECT_TRUE(file.contains("window_geometry"));

  // A second close finds nothing to stop and saves again.
  QFile::remove(settings_path());
  EXPECT_TRUE(close_event());
  expect_everything_stopped();
  EXPECT_TRUE(saved().contains("window_rect"));
}

TEST_F(Shutdown, WithoutADriverOnlyTheWorkersAreStopped) {
  const auto previous_queue = w->rx_queue;
  start_every_timer();
  EXPECT_TRUE(close_event());
  expect_everything_stopped();
  EXPECT_FALSE(w->j2534_api);
  // The reception queue was made anew by the workers' stop.
  EXPECT_NE(w->rx_queue, previous_queue);
  EXPECT_TRUE(saved().contains("window_rect"));
}

TEST_F(Shutdown, AFailingDisconnectStillLetsTheWindowStateBeSavedAndTheCloseGoOn) {
  connect_quiet(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  start_every_timer();
  // A fault inside the driver's close: the disconnect raises and says so.
  w->j2534_api->set_fault_seam([](const char* name) { return std::string(name) == "PassThruClose"; });
  // The error from the driver must be caught within the disconnect step. If it escaped, the steps
  // after it would be skipped and the event would stay unaccepted.
  EXPECT_TRUE(close_event());
  EXPECT_TRUE(w->j2534_status_label->text().startsWith("Ошибка отключения: "))
      << w->j2534_status_label->text().toStdString();
  // The checks are written out here instead of using expect_everything_stopped, because that would
  // also demand an empty channel list and no device id, which this test does not claim after a
  // failed disconnect.
  for (QTimer* timer : {w->response_wait_timer, w->uds_tp_timer, w->active_id_collect_timer, w->scan_timer,
                        w->data_inc_timer, w->cycle_timer, w->traffic_timer, w->bridge_timer}) {
    EXPECT_FALSE(timer->isActive());
  }
  EXPECT_TRUE(w->rx_threads.empty());
  EXPECT_TRUE(saved().contains("window_rect"));
  // The fault is removed so that the window's destruction can use the driver normally.
  w->j2534_api->set_fault_seam(nullptr);
}

TEST_F(Shutdown, AFieldBeingEditedIsSavedBeforeTheStops) {
  w->show();
  QApplication::setActiveWindow(w.get());
  // Only an active window gives its fields real keyboard focus. Without it the field could not
  // lose focus during the close, and editingFinished would not come.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // The interval field's editingFinished starts tester present: it must come
  // before the stops, which then stop it again.
  w->uds_tp_checkbox->setChecked(true);
  w->uds_tp_interval_edit->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w->uds_tp_interval_edit->hasFocus());
  w->uds_tp_timer->stop();
  // Setting the text from code does not emit editingFinished. The value 250 therefore reaches the
  // file only if the close takes the focus away from the field and does so before saving.
  w->uds_tp_interval_edit->setText("250");
  EXPECT_TRUE(w->close());
  EXPECT_EQ(saved()["uds_tp_interval"], "250");
  EXPECT_EQ(saved()["uds_tp_enabled"], true);
  EXPECT_FALSE(w->uds_tp_interval_edit->hasFocus());
  EXPECT_FALSE(w->uds_tp_timer->isActive());
}

TEST_F(Shutdown, ClosingMaximisedKeepsTheNormalRectangle) {
  w->show();
  QApplication::processEvents();
  const QRect normal(30, 40, w->width() + 10, w->height() + 10);
  // The rectangle is made to differ from the starting size, so a saved default would be noticed.
  // While maximised, the window's own geometry is that of the maximised state; the rectangle to
  // save is the normal one behind it.
  w->setGeometry(normal);
  QApplication::processEvents();
  w->showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(w->isMaximized());
  EXPECT_TRUE(close_event());
  const Json file = saved();
  EXPECT_EQ(file["window_maximized"], true);
  EXPECT_EQ(
      file["window_rect"],
      (Json{{"x", normal.x()}, {"y", normal.y()}, {"width", normal.width()}, {"height", normal.height()}}));
}

// Answers the recording's file dialog and the trace opening.
class FileAnswers : public DialogSeam {
 public:
  // The name is read from the field at the time of the call, so a test can change it between two
  // steps that each open a dialog.
  QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return open_name;
  }
  QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return save_name;
  }
  QString open_name;
  QString save_name;
};

TEST_F(Shutdown, ReplayRecordingAndCyclicSendingStopInOrderBeforeTheDisconnect) {
  FileAnswers files;
  ScopedDialogSeam scoped(&files);
  connect_quiet(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  files.save_name = tmp.path() + "/recording.trc";
  w->start_trace();
  ASSERT_TRUE(w->trace_file);
  // The two frames lie 60100 - 100 = 60000 apart, so the replay is still waiting for the second
  // one when the window closes. The cycle row below uses the same long interval.
  test::write_bytes(tmp.path() + "/replay.trc", "100 TX 0x100 1 01\n60100 TX 0x101 1 02\n");
  files.open_name = tmp.path() + "/replay.trc";
  open_trace();
  w->replay_trace();
  ASSERT_TRUE(w->replay_active);
  w->_append_cycle_row({"60000", "TX", "200", "1", "03", "", "0"});
  w->_rebuild_cycle_id_table();
  w->start_cycle();
  ASSERT_TRUE(w->cycle_active);
  const int lines_before = static_cast<int>(log_lines().size());

  EXPECT_TRUE(close_event());
  const QStringList lines = log_lines().mid(lines_before);
  // Comparing the whole list fixes the order as well: replay, then recording, then cyclic sending.
  // Any additional line from the close would fail it too.
  EXPECT_EQ(lines, (QStringList{"Воспроизведение трассы остановлено.", "Запись трассы остановлена.",
                                "Цикличность остановлена: выход из программы."}));
  // The cyclic stop's line goes to the screen only.
  EXPECT_FALSE(QString::fromUtf8(test::read_bytes(tmp.path() + "/TARKVEL_APP/moxtrel.log"))
                   .contains("Цикличность остановлена"));
  EXPECT_FALSE(w->replay_active);
  EXPECT_FALSE(w->trace_file);
  EXPECT_FALSE(w->cycle_active);
  // The replay's stop restarted the traffic poll; the later step stopped it again.
  expect_everything_stopped();
  EXPECT_EQ(w->j2534_status_label->text(), "J2534 отключен.");
  // The recording was closed whole, with its header.
  EXPECT_TRUE(test::read_bytes(tmp.path() + "/recording.trc").startsWith("Time,"));
}

TEST_F(Shutdown, ADownloadAndAnUpdateCheckEndWithinTheirBounds) {
  test::TestResponse held;
  held.body = QByteArray(2 * 1024 * 1024, 'y');
  // The server stops after 512 KiB of 2 MiB, a quarter of the file. The download thus shows
  // progress but cannot finish before the close.
  held.hold_after = 512 * 1024;
  test::TlsTestServer server({{"/Setup.exe", held}, {"/silent", test::silent()}});
  w->_update_network.manifest_url = server.url("/silent");
  w->_update_network.ca_certificates = test::test_ca();
  w->_check_for_updates_async();
  // Waiting until the server has seen the request makes sure that the update check is truly in
  // flight, and not merely started, when the window closes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/silent") == 1; }, 15000));
  w->_start_update_download(server.url("/Setup.exe"), QStringLiteral("9.99"));
  // Guarded pointers are copied here because the window clears its own members during the close.
  // They turn null if the object is deleted, so the checks below do not touch freed memory.
  const QPointer<QProgressDialog> progress = w->_update_progress;
  const QPointer<UpdateDownloadWorker> worker = w->_update_worker;
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() > 0; }, 15000));

  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(close_event());
  EXPECT_LT(clock.elapsed(), 2500);
  ASSERT_TRUE(worker);
  EXPECT_FALSE(worker->isRunning());
  EXPECT_TRUE(worker->cancel_requested());
  EXPECT_TRUE(progress.isNull() || !progress->isVisible());
  EXPECT_TRUE(w->_update_worker.isNull());
  EXPECT_TRUE(w->_update_progress.isNull());
  // The check's thread may already be gone or may still exist as a finished object; what it must
  // not do is run on after the close.
  EXPECT_TRUE(!w->_update_check_thread || w->_update_check_thread->isFinished());
  EXPECT_FALSE(QFile::exists(tmp.path() + "/TARKVEL_APP/Setup.exe"));
}

TEST_F(Shutdown, AUdsSendInTheMiddleEndsAndIsJoinedWithinItsBound) {
  // A block size of 0 asks for no further flow control, and the minimum separation of 100 means
  // 100 ms between consecutive frames. This makes the transfer slow enough to be interrupted.
  sim.control(
      {{"cmd", "scenario"},
       {"scenario",
        {{"buses",
          {{"6/14",
            {{"uds_ecus",
              Json::array(
                  {{{"name", "engine"}, {"block_size", 0}, {"st_min", 100}, {"max_request", 4095}}})}}}}}}}});
  connect_to(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  // Three bytes and the 200 added below give 203. The first frame carries 6 of them, the other 197
  // need 29 frames of up to 7 bytes, so at 100 ms each the whole send would take about 2.9
  // seconds.
  QString payload = "2E 01 02";
  for (int i = 0; i < 200; ++i) {
    payload += QStringLiteral(" %1").arg(i & 0xFF, 2, 16, QLatin1Char('0'));
  }
  w->uds_payload_edit->setText(payload);
  w->send_uds_message();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int frames = 0;
        const Json answer = sim.control({{"cmd", "bus"}, {"bus", "6/14"}});
        for (const auto& f : answer["buses"]["6/14"]) {
          frames += f["id"] == 0x7E0 ? 1 : 0;
        }
        // Three request frames mean the first frame and at least two consecutive ones are out, so
        // the sender is in the middle of its transfer and not waiting for the first answer.
        return frames >= 3;
      },
      5000));
  ASSERT_TRUE(w->uds_sender_thread.joinable());
  sim.calls();
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(close_event());
  // The bound is about half of what the full send would need, so waiting for its natural end would
  // fail here.
  EXPECT_LT(clock.elapsed(), 1500);
  EXPECT_FALSE(w->uds_sender_thread.joinable());
  // The sender must hand the lock back even when it is cut short, or the next send would find it
  // taken.
  EXPECT_EQ(w->uds_send_lock.available(), 1);
  bool closed = false;
  const Json calls = sim.calls(true, true);
  for (const auto& c : calls) {
    // Once a disconnect has been seen, closed stays true for the rest of the list, and no write
    // may follow. The check after the loop keeps the test from passing when no disconnect was
    // recorded.
    closed = closed || c["fn"] == "PassThruDisconnect";
    if (closed) {
      EXPECT_NE(c["fn"], "PassThruWriteMsgs") << "a write after the channel closed";
    }
  }
  EXPECT_TRUE(closed);
}

TEST_F(Shutdown, AScanAndASweepLogThatTheProgramExits) {
  const QString log_file = tmp.path() + "/TARKVEL_APP/moxtrel.log";
  const struct {
    const char* what;
    std::function<void()> start;
    std::function<bool()> running;
    const char* line;
  } cases[] = {
      {"scan",
       [this] {
         // The range covers 0x7FF - 0x700 + 1 = 256 identifiers with a delay of 50 each, so the
         // scan is far from its end when the close comes.
         w->scan_start_edit->setText("0x700");
         w->scan_end_edit->setText("0x7FF");
         w->scan_delay_edit->setText("50");
         w->start_scan();
       },
       [this] { return w->scan_active; }, "Сканирование остановлено: выход из программы."},
      {"sweep",
       [this] {
         w->msg_id_edit->setText("0x123");
         w->msg_data_inc_checks[0]->setChecked(true);
         w->start_data_increment();
       },
       [this] { return w->data_inc_active; }, "Инкремент остановлен: выход из программы."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same window, and the close of the first one has disconnected it. Each
    // round therefore connects again before it starts its activity.
    connect_quiet(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
    c.start();
    ASSERT_TRUE(c.running());
    EXPECT_TRUE(close_event());
    EXPECT_FALSE(c.running());
    EXPECT_FALSE(w->scan_timer->isActive());
    EXPECT_FALSE(w->data_inc_timer->isActive());
    // An event-log line: in the file and on the screen, before the disconnect.
    const QStringList file = QString::fromUtf8(test::read_bytes(log_file)).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(file.isEmpty());
    // The exit line must be the last one in the file, so nothing is logged there after it. Only
    // the ending is compared, which leaves room for whatever the log puts in front of a message.
    EXPECT_TRUE(file.last().endsWith(QString::fromUtf8(c.line))) << file.last().toStdString();
    EXPECT_EQ(w->j2534_status_label->text(), "J2534 отключен.");
  }
}

}  // namespace
}  // namespace tarkvel
