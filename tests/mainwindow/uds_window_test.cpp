// UDS through the window against the simulated ECU, and the ISO-TP receive
// side fed by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "adapter/j2534_api.h"
#include "mainwindow/sim_window.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

using test::frame_event;
using test::Json;
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;

QString hex_text(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString dotted(int n, int first = 0) {
  QByteArray b;
  for (int i = 0; i < n; ++i) {
    b.append(static_cast<char>((first + i) & 0xFF));
  }
  return hex_text(b);
}

class UdsWindow : public test::SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    w->traffic_window->group_by_id_checkbox->setChecked(false);
  }

  // Connects 6/14 alone with these ECUs and nothing else on the bus.
  void connect_ecus(const Json& ecus) {
    sim.control({{"cmd", "scenario"}, {"scenario", {{"buses", {{"6/14", {{"uds_ecus", ecus}}}}}}}});
    connect_to(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  }

  void set_messages_view(bool messages) {
    w->traffic_window->uds_show_reassembled_checkbox->setChecked(messages);
  }

  // Runs the event loop until `done` or `ms` pass.
  bool run_until(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
  }
  void run_for(int ms) {
    run_until([] { return false; }, ms);
  }

  bool idle() const { return w->uds_send_lock.available() == 1; }

  void send(const QString& payload) {
    w->uds_payload_edit->setText(payload);
    w->send_uds_message();
  }

  // The UDS table as "DIR ID PCI LEN DATA | INFO".
  QStringList uds_rows() {
    w->traffic_window->_flush_pending();
    QTableWidget* t = w->traffic_window->uds_table;
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) {
      const auto cell = [&](int c) { return t->item(r, c) ? t->item(r, c)->text() : QString(); };
      out << cell(1) + " " + cell(2) + " " + cell(3) + " " + cell(4) + " " + cell(5) +
                 (cell(7).isEmpty() ? QString() : " | " + cell(7));
    }
    return out;
  }
  QStringList request_rows() {
    w->traffic_window->_flush_pending();
    QTableWidget* t = w->traffic_window->request_table;
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) {
      out << t->item(r, 1)->text() + " " + t->item(r, 2)->text() + " " + t->item(r, 4)->text();
    }
    return out;
  }

  // The frames on 6/14 with their bus times, in microseconds.
  struct BusFrame {
    uint32_t id;
    QString data;
    int64_t t_us;
    QString source;
  };
  std::vector<BusFrame> bus() {
    std::vector<BusFrame> out;
    const Json answer = sim.control({{"cmd", "bus"}, {"bus", "6/14"}});
    for (const auto& f : answer["buses"]["6/14"]) {
      out.push_back({f["id"].get<uint32_t>(), QString::fromStdString(f["data"].get<std::string>()),
                     f["t_us"].get<int64_t>(), QString::fromStdString(f["source"].get<std::string>())});
    }
    return out;
  }
  std::vector<BusFrame> bus_from(const std::vector<BusFrame>& all, uint32_t id) {
    std::vector<BusFrame> out;
    for (const BusFrame& f : all) {
      if (f.id == id) {
        out.push_back(f);
      }
    }
    return out;
  }
};

// ---- End to end against the simulated ECU

TEST_F(UdsWindow, SingleFrameRequestAndAnswer) {
  connect_ecus(Json::array({{{"name", "engine"}}}));
  set_messages_view(true);
  send("10 03");
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 2; }));
  EXPECT_EQ(uds_rows(),
            (QStringList{"TX 7E0 UDS 2 10 03 | Запрос Диагностическая сессия 0x10 Sub 0x03",
                         "RX 7E8 UDS 6 50 03 00 32 01 F4 | Ответ Диагностическая сессия 0x10 Sub 0x03"}));
  EXPECT_EQ(w->last_tx_source, QString("uds"));
  EXPECT_EQ(w->last_tx_id, 0x7E0u);
  // Padding on with 0x00 by default.
  EXPECT_EQ(bus_from(bus(), 0x7E0).at(0).data, "02 10 03 00 00 00 00 00");
  EXPECT_TRUE(request_rows().isEmpty()) << "after a UDS send only J1939 answers are listed";
}

TEST_F(UdsWindow, MultiFrameAnswerIsReassembledIntoOneRow) {
  connect_ecus(Json::array({{{"name", "engine"}, {"vin", "TKVSM000000000001"}}}));
  set_messages_view(true);
  send("22 F1 90");
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 2; }));
  const QStringList rows = uds_rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1], "RX 7E8 UDS 20 62 F1 90 " + hex_text("TKVSM000000000001") +
                         " | Ответ Чтение DID 0x22 DID 0xF190");
  // One flow control of ours, at once after the first frame, BS 0.
  EXPECT_EQ(bus_from(bus(), 0x7E0).size(), 2u);
  EXPECT_EQ(bus_from(bus(), 0x7E0).at(1).data, "30 00 00 00 00 00 00 00");
  EXPECT_TRUE(w->uds_sessions.empty());
}

TEST_F(UdsWindow, OwnBlockSizeGetsAFlowControlAfterEveryBlock) {
  QString did40 = dotted(40, 0x40);
  connect_ecus(Json::array({{{"name", "engine"}, {"dids", {{"0101", did40.toStdString()}}}}}));
  w->uds_bs_edit->setText("2");
  w->_update_uds_config();
  set_messages_view(true);
  send("22 01 01");
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 2; }));
  EXPECT_EQ(uds_rows().at(1), "RX 7E8 UDS 43 62 01 01 " + did40 + " | Ответ Чтение DID 0x22 DID 0x0101");
  // 43 bytes: 6 in the first frame, 6 consecutive frames; flow control after
  // the first frame, after the 2nd and after the 4th consecutive frame.
  const std::vector<BusFrame> all = bus();
  QStringList order;
  for (const BusFrame& f : all) {
    order << (f.id == 0x7E0 ? f.data.left(2) : "E" + f.data.left(2));
  }
  EXPECT_EQ(order, (QStringList{"03", "E10", "30", "E21", "E22", "30", "E23", "E24", "30", "E25", "E26"}));
  EXPECT_EQ(bus_from(all, 0x7E0).at(1).data, "30 02 00 00 00 00 00 00");
}

TEST_F(UdsWindow, MultiFrameRequestKeepsTheEcusBlockSizeAndSeparation) {
  const QString data40 = dotted(40, 0x80);
  connect_ecus(Json::array({{{"name", "engine"},
                             {"block_size", 2},
                             {"st_min", 10},
                             {"dids", {{"0102", dotted(40).toStdString()}}}}}));
  set_messages_view(true);
  send("2E 01 02 " + data40);
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 2 && idle(); }, 5000));
  EXPECT_EQ(uds_rows(),
            (QStringList{"TX 7E0 UDS 43 2E 01 02 " + data40 + " | Запрос Запись DID 0x2E DID 0x0102",
                         "RX 7E8 UDS 3 6E 01 02 | Ответ Запись DID 0x2E DID 0x0102"}));
  const std::vector<BusFrame> all = bus();
  std::vector<BusFrame> cfs;
  QStringList order;
  for (const BusFrame& f : all) {
    if (f.id == 0x7E0 && f.data.startsWith('2')) {
      cfs.push_back(f);
    }
    order << (f.id == 0x7E0 ? f.data.left(2) : "E" + f.data.left(2));
  }
  // Flow control from the ECU after the first frame and after every two consecutive frames.
  EXPECT_EQ(order.mid(0, 11),
            (QStringList{"10", "E30", "21", "22", "E30", "23", "24", "E30", "25", "26", "E03"}));
  ASSERT_EQ(cfs.size(), 6u);
  for (std::size_t i = 1; i < cfs.size(); ++i) {
    EXPECT_GE(cfs[i].t_us - cfs[i - 1].t_us, 10000) << i;
  }
}

TEST_F(UdsWindow, FlowControlWaitAndOverflowFromTheEcu) {
  struct Case {
    const char* what;
    Json ecu;
    QStringList log;
    std::size_t request_frames;
  };
  const Case cases[] = {
      {"WAIT frames, then clear to send",
       {{"name", "engine"}, {"wait_frames", 2}, {"dids", {{"0102", dotted(20).toStdString()}}}},
       {},
       4},
      {"overflow", {{"name", "engine"}, {"overflow", true}}, {"UDS: передача отклонена (OVFL)."}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (w->j2534_api) {
      w->disconnect_j2534();
    }
    sim.reset();
    connect_ecus(Json::array({c.ecu}));
    new_log_lines();
    send("2E 01 02 " + dotted(20));
    ASSERT_TRUE(run_until([&] { return idle(); }, 5000));
    run_for(100);
    EXPECT_EQ(new_log_lines(), c.log);
    EXPECT_EQ(bus_from(bus(), 0x7E0).size(), c.request_frames);
  }
}

TEST_F(UdsWindow, NoFlowControlEndsTheSendWithinTheWait) {
  sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
  connect_to(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  w->msg_timeout_edit->setText("200");
  new_log_lines();
  QElapsedTimer t;
  t.start();
  send("2E 01 02 " + dotted(20));
  ASSERT_TRUE(run_until([&] { return idle(); }, 3000));
  EXPECT_LT(t.elapsed(), 2000);
  run_for(50);
  EXPECT_EQ(new_log_lines(), QStringList{"UDS: FC не получен, отправка прервана."});
  EXPECT_EQ(bus_from(bus(), 0x7E0).size(), 1u);
}

TEST_F(UdsWindow, ResponsePendingThenTheAnswer) {
  connect_ecus(
      Json::array({{{"name", "engine"},
                    {"pending", Json::array({{{"service", "0x10"}, {"count", 2}, {"interval_ms", 30}}})}}}));
  set_messages_view(true);
  send("10 03");
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 4; }));
  EXPECT_EQ(
      uds_rows().mid(1),
      (QStringList{"RX 7E8 UDS 3 7F 10 78 | NRC 0x78 на 0x10 (Ответ ожидается, на Диагностическая сессия)",
                   "RX 7E8 UDS 3 7F 10 78 | NRC 0x78 на 0x10 (Ответ ожидается, на Диагностическая сессия)",
                   "RX 7E8 UDS 6 50 03 00 32 01 F4 | Ответ Диагностическая сессия 0x10 Sub 0x03"}));
}

TEST_F(UdsWindow, FunctionalRequestAnsweredBySeveralEcus) {
  connect_ecus(Json::array(
      {{{"name", "engine"}}, {{"name", "gearbox"}, {"request_id", "0x7E1"}, {"response_id", "0x7E9"}}}));
  w->uds_mode_combo->setCurrentIndex(w->uds_mode_combo->findData("functional"));
  set_messages_view(true);
  send("3E 00");
  ASSERT_TRUE(run_until([&] { return uds_rows().size() >= 3; }));
  QStringList rows = uds_rows();
  rows.sort();
  EXPECT_EQ(rows, (QStringList{"RX 7E8 UDS 2 7E 00 | Ответ Tester Present 0x3E Sub 0x00",
                               "RX 7E9 UDS 2 7E 00 | Ответ Tester Present 0x3E Sub 0x00",
                               "TX 7DF UDS 2 3E 00 | Запрос Tester Present 0x3E Sub 0x00"}));
  // Longer than a single frame: refused before anything is sent.
  send("22 F1 90 F1 8C F1 00 01");
  EXPECT_EQ(w->j2534_status_label->text(), "UDS: функциональный запрос не длиннее 7 байт.");
  run_for(50);
  EXPECT_EQ(bus_from(bus(), 0x7DF).size(), 1u);
}

TEST_F(UdsWindow, TesterPresentEveryIntervalAmidOtherTraffic) {
  sim.control(
      {{"cmd", "scenario"},
       {"scenario",
        {{"buses",
          {{"6/14",
            {{"uds_ecus", Json::array({{{"name", "engine"}}})},
             {"cyclic",
              Json::array({{{"name", "c"}, {"id", "0x100"}, {"period_ms", 5}, {"data", "01"}}})}}}}}}}});
  connect_to(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
  w->uds_tp_interval_edit->setText("100");
  QElapsedTimer running;
  running.start();
  w->uds_tp_checkbox->setChecked(true);
  ASSERT_TRUE(w->uds_tp_timer->isActive());
  EXPECT_EQ(w->uds_tp_timer->interval(), 100);
  EXPECT_FALSE(w->uds_tp_timer->isSingleShot());
  const std::optional<uint32_t> before = w->last_tx_id;
  // Five of them, however long a loaded machine keeps the timer waiting.
  while (bus_from(bus(), 0x7E0).size() < 5 && running.elapsed() < 60000) {
    run_for(50);
  }
  w->uds_tp_checkbox->setChecked(false);
  const int64_t ran_ms = running.elapsed();
  EXPECT_FALSE(w->uds_tp_timer->isActive());
  const std::vector<BusFrame> tp = bus_from(bus(), 0x7E0);
  ASSERT_GE(tp.size(), 5u);
  for (const BusFrame& f : tp) {
    EXPECT_EQ(f.data, "02 3E 00 00 00 00 00 00");
  }
  // Never at twice the rate: a late shot of a repeating timer may be followed
  // by one on its time, but every shot comes at the earliest an interval after
  // the one before was due (less the 5 % of a coarse timer), whatever the load.
  EXPECT_LE(static_cast<int64_t>(tp.size()), ran_ms / 95 + 1) << "in " << ran_ms << " ms";
  EXPECT_GE(bus_from(bus(), 0x7E8).size() + 1, tp.size()) << "each one answered";
  // Keep-alive frames are no request: the last transmission stays.
  EXPECT_EQ(w->last_tx_id, before);
}

TEST_F(UdsWindow, TesterPresentTimerFollowsItsBoxAndInterval) {
  // Nothing connected: the timer still runs, its ticks send nothing.
  EXPECT_FALSE(w->uds_tp_timer->isActive());
  w->uds_tp_interval_edit->setText("250");
  w->uds_tp_checkbox->setChecked(true);
  EXPECT_TRUE(w->uds_tp_timer->isActive());
  EXPECT_EQ(w->uds_tp_timer->interval(), 250);
  w->_uds_tester_present_tick();
  w->uds_tp_interval_edit->setText("400");
  emit w->uds_tp_interval_edit->editingFinished();
  EXPECT_EQ(w->uds_tp_timer->interval(), 400);
  struct Case {
    const char* text;
    const char* status;
  };
  for (const Case& c : {Case{"0", "Интервал Tester Present должен быть > 0."},
                        Case{"", "Интервал Tester Present должен быть > 0."},
                        Case{"-5", "Интервал Tester Present должен быть > 0."},
                        Case{"abc", "Неверный интервал Tester Present (мс)."}}) {
    SCOPED_TRACE(c.text);
    w->uds_tp_interval_edit->setText(c.text);
    w->uds_tp_checkbox->setChecked(true);
    emit w->uds_tp_interval_edit->editingFinished();
    EXPECT_FALSE(w->uds_tp_checkbox->isChecked());
    EXPECT_FALSE(w->uds_tp_timer->isActive());
    EXPECT_EQ(w->j2534_status_label->text(), QString::fromUtf8(c.status));
  }
}

// An answer whose consecutive frames reach the adapter in time is built even
// when the window handles them after a stall longer than the reassembly's
// time-out; one whose consecutive frame comes late ends with the time-out line.
TEST_F(UdsWindow, MultiFrameAnswerAfterAStallOfTheWindow) {
  connect_ecus(Json::array({{{"name", "engine"}, {"vin", "TKVSM000000000001"}}}));
  set_messages_view(true);
  // Only the test's own polls; our flow control spaces the ECU's frames 100 ms apart.
  w->traffic_timer->stop();
  w->uds_stmin_edit->setText("100");
  w->_update_uds_config();
  new_log_lines();
  send("22 F1 90");
  // The request's row comes from the sender thread's notice, the answer from
  // the reception worker, and on a loaded machine either may come first: the
  // notice is handled before the answer, as a window that was not held would.
  ASSERT_TRUE(run_until([&] { return uds_rows().size() == 1; }));
  QElapsedTimer opening;
  opening.start();
  while (w->uds_sessions.empty() && opening.elapsed() < 3000) {
    w->_traffic_poll();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ASSERT_FALSE(w->uds_sessions.empty());
  // The first frame is handled and answered; the window is then held for 1.2 s,
  // and handles the rest of the answer once the worker has queued it (a loaded
  // machine may read it late; its read times count, not when it is handled).
  const auto frames_to_come = [&] {
    const IsoTpSession* session = w->uds_sessions.find({QStringLiteral("RX"), k614, 0x7E8});
    return session == nullptr ? 0
                              : (session->total_length - static_cast<int>(session->buffer.size()) + 6) / 7;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_TRUE(
      run_until([&] { return w->rx_queue->size() >= static_cast<std::size_t>(frames_to_come()); }, 5000));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows().value(1), "RX 7E8 UDS 20 62 F1 90 " + hex_text("TKVSM000000000001") +
                                     " | Ответ Чтение DID 0x22 DID 0xF190");
  EXPECT_TRUE(w->uds_sessions.empty());
  EXPECT_TRUE(new_log_lines().filter("UDS:").isEmpty());

  // A first frame and, 2 s after it, its consecutive frame; the window
  // handles both after the second has come. The gap leaves the worker a
  // second to be late with the first frame's read.
  sim.control({{"cmd", "inject"},
               {"bus", "6/14"},
               {"frames",
                Json::array({{{"id", "0x7E8"}, {"data", "10 0D 62 F1 8C 01 02 03"}},
                             {{"id", "0x7E8"}, {"data", "21 04 05 06 07 08 09 0A"}, {"delay_ms", 2000}}})}});
  ASSERT_TRUE(run_until([&] { return bus_from(bus(), 0x7E8).size() >= 5; }, 6000));
  ASSERT_TRUE(run_until([&] { return w->rx_queue->size() >= 2; }, 5000));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows().size(), 2);
  EXPECT_TRUE(w->uds_sessions.empty());
  EXPECT_EQ(new_log_lines().filter("UDS:"),
            QStringList{"UDS: сборка сообщения от 0x7E8 прервана: нет CF 1000 мс."});
}

TEST_F(UdsWindow, DisconnectInTheMiddleOfASendEndsItsThread) {
  connect_ecus(
      Json::array({{{"name", "engine"}, {"block_size", 0}, {"st_min", 100}, {"max_request", 4095}}}));
  send("2E 01 02 " + dotted(200));
  ASSERT_TRUE(run_until([&] { return bus_from(bus(), 0x7E0).size() >= 3; }));
  QElapsedTimer t;
  t.start();
  w->disconnect_j2534();
  ASSERT_TRUE(run_until([&] { return idle(); }, 5000));
  EXPECT_LT(t.elapsed(), 3000) << "the cancel ends the 100 ms pause at once";
  const Json calls = sim.calls(true, true);
  bool closed = false;
  for (const auto& c : calls) {
    if (c["fn"] == "PassThruDisconnect") {
      closed = true;
    }
    if (closed) {
      EXPECT_NE(c["fn"], "PassThruWriteMsgs") << "a write after the channel closed";
    }
  }
  EXPECT_TRUE(closed);
  // The next connection sends again.
  connect_ecus(Json::array({{{"name", "engine"}}}));
  send("10 01");
  EXPECT_TRUE(run_until([&] { return idle() && bus_from(bus(), 0x7E8).size() >= 1; }));
}

// A request no node lets onto the bus: the send stays inside the driver's
// write for as long as its time-out allows.
TEST_F(UdsWindow, DisconnectAndCloseDuringAWriteThatWaitsForTheBusEndWithinTheirBound) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "disconnect");
    connect_ecus(Json::array({{{"name", "engine"}}}));
    sim.control({{"cmd", "no_ack"}, {"bus", "6/14"}, {"ms", 4000}});  // the request waits about 4 s
    w->msg_timeout_edit->setText("30000");
    send("10 01");
    run_for(200);
    ASSERT_FALSE(idle());
    sim.calls();
    QElapsedTimer t;
    t.start();
    if (close) {
      QCloseEvent event;
      QApplication::sendEvent(w.get(), &event);
    } else {
      w->disconnect_j2534();
    }
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(w->j2534_channels.empty());
    EXPECT_TRUE(run_until([&] { return idle(); }, 1000)) << "the cancelled send ends";
    bool closed = false;
    for (const auto& c : sim.calls(true, true)) {
      closed = closed || c["fn"] == "PassThruDisconnect";
      if (closed) {
        EXPECT_NE(c["fn"], "PassThruWriteMsgs") << "a write after the channel closed";
      }
    }
    EXPECT_TRUE(closed);
    run_for(100);
    EXPECT_TRUE(bus_from(bus(), 0x7E0).empty()) << "the cancelled request never reached the bus";
  }
}

// A write that waits for the bus keeps the send's time-out, in pieces, and
// puts its frame on the bus once.
TEST_F(UdsWindow, WriteThatWaitsForTheBusKeepsTheSendTimeOut) {
  const struct {
    const char* timeout;
    bool answered;
  } cases[] = {{"30000", true}, {"100", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    connect_ecus(Json::array({{{"name", "engine"}}}));
    sim.control({{"cmd", "bus"}, {"clear", true}});
    new_log_lines();
    QElapsedTimer since;
    since.start();
    sim.control({{"cmd", "no_ack"}, {"bus", "6/14"}, {"ms", 460}});
    w->msg_timeout_edit->setText(c.timeout);
    send("10 01");
    ASSERT_TRUE(run_until([&] { return idle(); }, 5000));
    // Until the bus has been back a while, so a frame left behind would show.
    run_until([&] { return since.elapsed() > 760; }, 5000);
    if (c.answered) {
      EXPECT_EQ(bus_from(bus(), 0x7E0).size(), 1u) << "one request, however many tries it took";
      EXPECT_EQ(bus_from(bus(), 0x7E8).size(), 1u);
      EXPECT_TRUE(new_log_lines().isEmpty());
    } else {
      EXPECT_TRUE(bus_from(bus(), 0x7E0).empty());
      EXPECT_EQ(new_log_lines(), QStringList{"UDS ошибка: ТАЙМАУТ"});
    }
    w->disconnect_j2534();
  }
}

// A consecutive frame that waits for the bus goes out once, however many
// tries its write takes, and the ECU takes the whole request.
TEST_F(UdsWindow, AConsecutiveFrameThatWaitsForTheBusGoesOutOnce) {
  const QString vin = "54 4B 56 53 4D 30 30 30 30 30 30 30 30 30 30 30 32";
  for (const char* mode : {"keep", "take_back"}) {
    SCOPED_TRACE(mode);
    // The ECU's WAIT leaves time to hold the bus between the first frame and the next.
    connect_ecus(Json::array({{{"name", "engine"}, {"wait_frames", 1}, {"wait_interval_ms", 300}}}));
    sim.control({{"cmd", "write_timeout"}, {"mode", mode}});
    sim.control({{"cmd", "bus"}, {"clear", true}});
    new_log_lines();
    send("2E F1 90 " + vin);
    ASSERT_TRUE(run_until([&] { return !bus_from(bus(), 0x7E0).empty(); }));
    // The clear to send comes 300 ms after the first frame; the next frame then waits about 200 ms.
    sim.control({{"cmd", "no_ack"}, {"bus", "6/14"}, {"ms", 500}});
    EXPECT_TRUE(run_until([&] { return idle() && bus_from(bus(), 0x7E8).size() >= 3; }, 5000));
    run_for(100);
    QStringList request;
    for (const BusFrame& f : bus_from(bus(), 0x7E0)) {
      request << f.data.left(2);
    }
    EXPECT_EQ(request, (QStringList{"10", "21", "22"}));
    // WAIT, clear to send, and the positive answer.
    QStringList answers;
    for (const BusFrame& f : bus_from(bus(), 0x7E8)) {
      answers << f.data.left(11);
    }
    ASSERT_EQ(answers.size(), 3) << answers.join(", ").toStdString();
    EXPECT_TRUE(answers[0].startsWith("31") && answers[1].startsWith("30"))
        << answers.join(", ").toStdString();
    EXPECT_EQ(answers[2], "03 6E F1 90");
    EXPECT_TRUE(new_log_lines().isEmpty());
    w->disconnect_j2534();
  }
}

TEST_F(UdsWindow, RefusedRequests) {
  connect_ecus(Json::array({{{"name", "engine"}}}));
  struct Case {
    const char* payload;
    const char* tx;
    const char* status;
  };
  const Case cases[] = {
      {"", "0x7E0", "Введите UDS данные."},           {"10 0G", "0x7E0", "Введите UDS данные."},
      {"100", "0x7E0", "Введите UDS данные."},        {"-1", "0x7E0", "Введите UDS данные."},
      {"10 01", "7E0", "Неверный ID. Пример: 0x7E0"}, {"10 01", "0x20000000", "Неверный ID. Пример: 0x7E0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    w->uds_phy_tx_edit->setText(c.tx);
    w->j2534_status_label->setText("");
    send(c.payload);
    EXPECT_EQ(w->j2534_status_label->text(), QString::fromUtf8(c.status));
    EXPECT_TRUE(idle());
  }
  w->uds_phy_tx_edit->setText("0x7E0");
  QStringList bytes;
  for (int i = 0; i < 4096; ++i) {
    bytes << "01";
  }
  send(bytes.join(' '));
  EXPECT_EQ(w->j2534_status_label->text(), "UDS: данные длиннее 4095 байт.");
  // An 11-bit channel refuses a 29-bit request identifier.
  w->uds_phy_tx_edit->setText("0x18DA00F1");
  send("10 01");
  EXPECT_TRUE(idle());
  run_for(50);
  EXPECT_TRUE(bus_from(bus(), 0x18DA00F1).empty());
  EXPECT_TRUE(bus_from(bus(), 0x7E0).empty());
}

// Tester present that the 11/29-bit check refuses says so once and stops,
// as for an invalid interval, so the ECU's session does not lapse unnoticed.
TEST_F(UdsWindow, TesterPresentRefusedByTheIdentifierModeSaysSoOnceAndStops) {
  struct Case {
    const char* what;
    const char* id_mode;  // the selector after connecting
    const char* tx_id;
    const char* refusal;
  };
  const Case cases[] = {
      {"the id-mode selector changed after connecting", "0x100", "0x7E0",
       "Нельзя отправить 29-bit сообщение 0x7E0: канал подключен как 11-bit. Переподключитесь в режиме "
       "29-bit."},
      {"a 29-bit request identifier on an 11-bit channel", "0x00", "0x18DA00F1",
       "ID 0x18DA00F1 не помещается в 11-bit. Выберите 29-bit и переподключитесь."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (w->j2534_api) {
      w->disconnect_j2534();
    }
    select(w->j2534_id_mode, "0x00");
    connect_ecus(Json::array({{{"name", "engine"}}}));
    select(w->j2534_id_mode, c.id_mode);
    w->uds_phy_tx_edit->setText(c.tx_id);
    w->_update_uds_config();
    w->uds_tp_interval_edit->setText("50");
    new_log_lines();
    w->uds_tp_checkbox->setChecked(true);
    ASSERT_TRUE(w->uds_tp_timer->isActive());
    run_for(400);
    EXPECT_FALSE(w->uds_tp_checkbox->isChecked());
    EXPECT_FALSE(w->uds_tp_timer->isActive());
    EXPECT_EQ(w->j2534_status_label->text(), QString::fromUtf8(c.refusal));
    EXPECT_EQ(new_log_lines(), QStringList{QString::fromUtf8(c.refusal)});
    EXPECT_TRUE(bus().empty()) << "nothing sent";
  }
}

TEST_F(UdsWindow, BusyWhileASendRuns) {
  connect_ecus(Json::array({{{"name", "engine"}, {"st_min", 50}}}));
  send("2E 01 02 " + dotted(30));
  ASSERT_FALSE(idle());
  send("10 01");
  EXPECT_TRUE(w->msg_log->toPlainText().endsWith("UDS: отправка уже выполняется."));
  const int lines = w->msg_log->blockCount();
  w->uds_tp_checkbox->setChecked(true);
  w->_uds_tester_present_tick();
  EXPECT_EQ(w->msg_log->blockCount(), lines) << "tester present is skipped silently";
  ASSERT_TRUE(run_until([&] { return idle(); }, 5000));
}

// Every frame the sender writes and this program's flow control get a TX trace line.
TEST_F(UdsWindow, SentFramesAreTraced) {
  struct SaveSeam : DialogSeam {
    QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
      return name;
    }
    QString name;
  } seam;
  ScopedDialogSeam scoped{&seam};
  seam.name = tmp.path() + "/uds.trc";
  connect_ecus(Json::array({{{"name", "engine"}, {"vin", "TKVSM000000000001"}}}));
  w->start_trace();
  ASSERT_TRUE(w->trace_file);
  send("22 F1 90");
  ASSERT_TRUE(run_until([&] { return w->uds_sessions.empty() && bus_from(bus(), 0x7E8).size() >= 3; }));
  run_for(100);
  w->stop_trace();
  QFile file(seam.name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QStringList tx;
  for (const QString& line : QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
    if (line.mid(12).startsWith("TX")) {
      tx << line.mid(12).simplified();
    }
  }
  EXPECT_EQ(tx, (QStringList{"TX 0x7E0 8 03 22 F1 90 00 00 00 00 .\"......",
                             "TX 0x7E0 8 30 00 00 00 00 00 00 00 0......."}));
}

// ---- The receive side, fed by hand

TEST_F(UdsWindow, ReceivedFramesInBothViews) {
  connect_quiet();
  hold();
  push(frame_event(k614, 0x7E8, "021001AAAAAAAAAA"));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows(), QStringList{"RX[6/14] 7E8 SF 2 10 01"});
  set_messages_view(true);
  push(frame_event(k614, 0x7E8, "021001AAAAAAAAAA"));
  push(frame_event(k614, 0x7E8, "0701 02"));
  push(frame_event(k614, 0x7E8, "3100 00"));
  push(frame_event(k614, 0x7E8, "3F"));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows(), (QStringList{"RX[6/14] 7E8 UDS 2 10 01 | Запрос Диагностическая сессия 0x10 Sub 0x01",
                                     "RX[6/14] 7E8 UDS 2 01 02 | Запрос 0x01"}));
  set_messages_view(false);
  push(frame_event(k614, 0x7E8, "310000"));
  push(frame_event(k614, 0x7E8, "3F"));
  push(frame_event(k614, 0x7F0, "021001"));  // outside the range
  push(frame_event(k614, 0x7E5, "021001"));  // no response identifier
  push(frame_event(k614, 0x7E8, "45"));      // no frame type of ISO-TP
  w->_traffic_poll();
  EXPECT_EQ(uds_rows(), (QStringList{"RX[6/14] 7E8 FC WAIT 00 00 | BS=0 STmin=0",
                                     "RX[6/14] 7E8 FC 0xF  | BS=0 STmin=0"}));
}

TEST_F(UdsWindow, FirstFrameGetsFlowControlAtOnceAndTheMessageCompletes) {
  connect_quiet();
  hold();
  set_messages_view(true);
  push(frame_event(k614, 0x7E8, "101262F190010203"));
  w->_traffic_poll();
  EXPECT_EQ(bus_frames("6/14"), QStringList{"7E0 30 00 00 00 00 00 00 00 channel"});
  // Sent flow control is no request: nothing waits for answers to it.
  EXPECT_FALSE(w->last_tx_id.has_value());
  push(frame_event(k614, 0x7E8, "21040506070809 10"));
  push(frame_event(k614, 0x7E8, "2211121314151617"));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows(),
            QStringList{"RX[6/14] 7E8 UDS 18 62 F1 90 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 | "
                        "Ответ Чтение DID 0x22 DID 0xF190"});
  // From 0x7EB in the functional range: answered on 0x7E3.
  push(frame_event(k614, 0x7EB, "101262F190010203"));
  w->_traffic_poll();
  EXPECT_EQ(bus_frames("6/14").last(), "7E3 30 00 00 00 00 00 00 00 channel");
  // Padding off: three bytes.
  w->uds_padding_checkbox->setChecked(false);
  push(frame_event(k614, 0x7E8, "101262F190010203"));
  w->_traffic_poll();
  EXPECT_EQ(bus_frames("6/14").last(), "7E0 30 00 00 channel");
}

TEST_F(UdsWindow, MalformedSessionsFromTheEcu) {
  connect_quiet();
  hold();
  set_messages_view(true);
  new_log_lines();
  struct Step {
    const char* frame;
    int64_t advance_ms;
  };
  // Out of sequence, then the rest of that message: nothing built.
  for (const Step& s : {Step{"101462F190010203", 0}, Step{"2204050607080910", 1}, Step{"2104050607080910", 1},
                        Step{"2211121314151617", 1}}) {
    rx_now += s.advance_ms;
    push(frame_event(k614, 0x7E8, s.frame));
    w->_traffic_poll();
  }
  EXPECT_TRUE(uds_rows().isEmpty());
  EXPECT_TRUE(w->uds_sessions.empty());
  // A session that goes quiet ends after a second, with a line; its late frame builds nothing.
  push(frame_event(k614, 0x7E8, "101462F190010203"));
  w->_traffic_poll();
  rx_now += 1001;
  w->_traffic_poll();
  EXPECT_TRUE(w->uds_sessions.empty());
  push(frame_event(k614, 0x7E8, "2104050607080910"));
  push(frame_event(k614, 0x7E8, "2211121314151617"));
  w->_traffic_poll();
  EXPECT_TRUE(uds_rows().isEmpty());
  EXPECT_EQ(new_log_lines(), QStringList{"UDS: сборка сообщения от 0x7E8 прервана: нет CF 1000 мс."});
  // Length 0 gets an overflow answer; 1 to 7 bytes open nothing and say so.
  sim.control({{"cmd", "bus"}, {"clear", true}});
  push(frame_event(k614, 0x7E8, "1000010203040506"));
  push(frame_event(k614, 0x7E8, "1003010203040506"));
  w->_traffic_poll();
  EXPECT_EQ(bus_frames("6/14"), QStringList{"7E0 32 00 00 00 00 00 00 00 channel"});
  EXPECT_TRUE(w->uds_sessions.empty());
  EXPECT_EQ(new_log_lines(), QStringList{"UDS: первый кадр от 0x7E8 объявляет 3 байт, сборка не начата."});
}

// A reassembly is timed on when its frames were read, so a window that
// handles them late (a stall of the GUI thread) changes no outcome.
TEST_F(UdsWindow, ReassemblyIsTimedOnWhenItsFramesWereRead) {
  connect_quiet();
  hold();
  set_messages_view(true);
  const QString message =
      "RX[6/14] 7E8 UDS 20 62 F1 90 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 | "
      "Ответ Чтение DID 0x22 DID 0xF190";
  const QString timed_out = "UDS: сборка сообщения от 0x7E8 прервана: нет CF 1000 мс.";
  // Each step is read at `at` ms after the first frame; a step without a
  // frame is a poll alone. `poll`: the window handles the queue right then.
  struct Step {
    const char* frame;
    int64_t at;
    bool poll;
  };
  const Step ff{"101462F190010203", 0, true};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int64_t stall_ms;  // then the window is held this long before its next poll
    bool completes;
  };
  const Case cases[] = {
      {"consecutive frames queued while the window is held",
       {ff, {"2104050607080910", 5, false}, {"2211121314151617", 10, false}},
       1200,
       true},
      {"the first consecutive frame handled, the second queued",
       {ff, {"2104050607080910", 5, true}, {"2211121314151617", 10, false}},
       1200,
       true},
      {"gaps below a second, a message longer than one, all handled late",
       {{ff.frame, 0, false}, {"2104050607080910", 900, false}, {"2211121314151617", 1800, false}},
       1200,
       true},
      {"a consecutive frame read 1.2 s late, handled in one poll with its first frame",
       {{ff.frame, 0, false}, {"2104050607080910", 1200, false}, {"2211121314151617", 1205, false}},
       300,
       false},
      {"a consecutive frame read 1.2 s late, the window polling meanwhile",
       {ff, {nullptr, 600, true}, {nullptr, 1100, true}, {"2104050607080910", 1200, true}},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int rows_before = uds_rows().size();
    new_log_lines();
    const int64_t start = rx_now;
    for (const Step& step : c.steps) {
      rx_now = start + step.at;
      if (step.frame != nullptr) {
        push(frame_event(k614, 0x7E8, step.frame));
      }
      if (step.poll) {
        w->_traffic_poll();
      }
    }
    rx_now += c.stall_ms;
    w->_traffic_poll();
    const QStringList rows = uds_rows().mid(rows_before);
    EXPECT_EQ(rows, c.completes ? QStringList{message} : QStringList{});
    EXPECT_EQ(new_log_lines(), c.completes ? QStringList{} : QStringList{timed_out});
    EXPECT_TRUE(w->uds_sessions.empty());
    rx_now += 5000;
  }
}

// A tick that stops on its time budget leaves frames queued: no session they
// continue may end in that tick.
TEST_F(UdsWindow, ATickCutShortByItsBudgetEndsNoSessionTheQueueContinues) {
  connect_quiet();
  hold();
  set_messages_view(true);
  push(frame_event(k614, 0x7E8, "101462F190010203"));
  w->_traffic_poll();
  // Other traffic and then the rest of the answer, all read within 10 ms.
  for (int i = 0; i < 300; ++i) {
    push(frame_event(k614, 0x100, "01"));
  }
  push(frame_event(k614, 0x7E8, "2104050607080910"), rx_now + 5);
  push(frame_event(k614, 0x7E8, "2211121314151617"), rx_now + 10);
  rx_now += 1500;
  w->rx_clock = [this] { return rx_now += 25; };
  w->_traffic_poll();
  ASSERT_FALSE(w->rx_queue->empty()) << "the budget ended the first tick";
  EXPECT_FALSE(w->uds_sessions.empty());
  w->_traffic_poll();
  EXPECT_EQ(uds_rows().size(), 1);
  EXPECT_TRUE(uds_rows().value(0).startsWith("RX[6/14] 7E8 UDS 20 62 F1 90 01 02 03"))
      << uds_rows().value(0).toStdString();
}

TEST_F(UdsWindow, TrafficDisplayOffStillAnswersFirstFrames) {
  connect_quiet();
  hold();
  w->_set_traffic_display(false);
  push(frame_event(k614, 0x7E8, "101262F190010203"));
  push(frame_event(k614, 0x7E8, "021001"));
  w->_traffic_poll();
  EXPECT_TRUE(uds_rows().isEmpty());
  EXPECT_EQ(bus_frames("6/14"), QStringList{"7E0 30 00 00 00 00 00 00 00 channel"});
}

// ---- Response matching and the response wait's rows

TEST_F(UdsWindow, AnswersToARawSendGoToTheRequestsTableOnly) {
  connect_quiet();
  hold();
  set_messages_view(true);
  w->_update_last_tx(0x7E0, QByteArray::fromHex("021001"), QStringLiteral("raw"), k614);
  push(frame_event(k614, 0x7E8, "025001"));
  push(frame_event(k614, 0x7E8, "101262F190010203"));
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();
  EXPECT_EQ(request_rows(), (QStringList{"RX[6/14] 7E8 02 50 01", "RX[6/14] 7E8 10 12 62 F1 90 01 02 03"}));
  EXPECT_TRUE(uds_rows().isEmpty());
  EXPECT_EQ(bus_frames("6/14"), QStringList{}) << "no flow control for a raw answer";
  // Raw frames to identifiers that are no UDS request leave UDS answers to the reassembly.
  w->_update_last_tx(0x321, QByteArray::fromHex("01"), QStringLiteral("raw"), k614);
  push(frame_event(k614, 0x7E8, "025001"));
  w->_traffic_poll();
  EXPECT_EQ(uds_rows(), QStringList{"RX[6/14] 7E8 UDS 2 50 01 | Ответ Диагностическая сессия 0x10 Sub 0x01"});
}

// Response windows end at the time an answer was read, not at the time a
// late poll handles it.
TEST_F(UdsWindow, ResponseWindowsAreMeasuredToTheReadTime) {
  connect_quiet();
  hold();
  auto base_now = std::make_shared<int64_t>(50000);
  w->time_base_clock = [base_now] { return *base_now; };
  const auto pass = [&](int64_t ms) {
    rx_now += ms;
    *base_now += ms;
  };
  w->_update_last_tx(0x7E0, QByteArray::fromHex("021001"), QStringLiteral("raw"), k614);
  pass(100);
  push(frame_event(k614, 0x7E8, "025001"));
  pass(2000);
  push(frame_event(k614, 0x7E8, "025002"));  // 2100 ms after the send
  pass(1500);                                // the window was held
  w->_traffic_poll();
  EXPECT_EQ(request_rows(), QStringList{"RX[6/14] 7E8 02 50 01"});

  // The bookkeeping of a UDS send comes after its write: an answer read in
  // between still answers it and keeps its row during the response wait.
  w->auto_wait_checkbox->setChecked(true);
  const int shown = rows(w->traffic_window->traffic_06_14_model).size();
  const int64_t written = rx_now;
  pass(1);
  push(frame_event(k614, 0x7E8, "025003"));
  pass(3);
  w->_update_last_tx(0x7E0, QByteArray::fromHex("021001"), QStringLiteral("uds"), k614, std::nullopt,
                     written);
  w->_start_response_wait();
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();
  EXPECT_EQ(rows(w->traffic_window->traffic_06_14_model).mid(shown), QStringList{"RX[6/14] 7E8 02 50 03 "});
}

// Frames already read when a request is written are no answers to it, however
// late the window handles them; frames read after the write are, within the
// window: raw requests and J1939 requests in the requests table, UDS requests
// in the response wait's rows.
TEST_F(UdsWindow, OnlyFramesReadAfterTheWriteAnswerIt) {
  enum class Sender { Raw, Uds, J1939 };
  struct Case {
    const char* what;
    Sender sender;
    uint32_t answer_id;
    const char* answer;
    const char* row;  // the answer's row where it is listed
  };
  const Case cases[] = {
      {"raw request to 0x7E0", Sender::Raw, 0x7E8, "025001", "RX 7E8 02 50 01"},
      {"UDS request", Sender::Uds, 0x7E8, "025001", "RX 7E8 02 50 01 "},
      {"J1939 request for 0xFEEB", Sender::J1939, 0x18FEEB00, "0102", "RX 18FEEB00 01 02"},
  };
  // Read time minus the end of the write, and whether the frame answers.
  const struct {
    int64_t read_after_ms;
    bool answers;
  } reads[] = {{-1500, false}, {-40, false}, {-1, false}, {0, true}, {5, true}, {2000, true}, {2001, false}};
  auto base_now = std::make_shared<int64_t>(50000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->disconnect_j2534();
    w->j2534_flags_edit->setText(c.sender == Sender::J1939 ? "0x100" : "0x00");
    connect_quiet(J2534_PIN_MODE_06_14, J2534_BRIDGE_OFF);
    hold();
    w->time_base_clock = [base_now] { return *base_now; };
    w->auto_wait_checkbox->setChecked(c.sender == Sender::Uds);
    for (const auto& r : reads) {
      SCOPED_TRACE("read " + std::to_string(r.read_after_ms) + " ms after the write");
      rx_now += 10000;
      *base_now += 10000;
      const int64_t written = rx_now;
      const int requests_before = request_rows().size();
      const int rows_before = rows(w->traffic_window->traffic_06_14_model).size();
      if (c.sender == Sender::Uds) {
        send("10 01");
        ASSERT_TRUE(run_until([&] { return idle() && w->last_tx_echo_ms == written; }, 30000));
      } else {
        w->msg_id_edit->setText(c.sender == Sender::Raw ? "0x7E0" : "0x18EA00F9");
        const QStringList bytes =
            c.sender == Sender::Raw ? QStringList{"02", "10", "01"} : QStringList{"EB", "FE", "00"};
        for (int i = 0; i < bytes.size(); ++i) {
          w->msg_data_edits[static_cast<std::size_t>(i)]->setText(bytes[i]);
        }
        w->msg_dlc_combo->setCurrentIndex(3);
        w->msg_send_button->click();
      }
      ASSERT_EQ(w->last_tx_echo_ms, written);
      push(frame_event(k614, c.answer_id, c.answer, c.sender == Sender::J1939), written + r.read_after_ms);
      // The window comes to the frame late.
      rx_now += 2500;
      *base_now += 2500;
      w->_traffic_poll();
      const QStringList added = c.sender == Sender::Uds
                                    ? rows(w->traffic_window->traffic_06_14_model).mid(rows_before)
                                    : request_rows().mid(requests_before);
      EXPECT_EQ(added.filter(QRegularExpression("^RX")), r.answers ? QStringList{c.row} : QStringList{});
    }
  }
}

TEST_F(UdsWindow, NothingIsMatchedWhileCyclicSendingRuns) {
  connect_quiet();
  hold();
  w->add_cycle_from_traffic(0x7E0, QByteArray::fromHex("021001"));
  w->start_cycle();
  ASSERT_TRUE(w->cycle_active);
  w->_update_last_tx(0x7E0, QByteArray::fromHex("021001"), QStringLiteral("raw"), k614);
  push(frame_event(k614, 0x7E8, "025001"));
  w->_traffic_poll();
  EXPECT_TRUE(request_rows().isEmpty());
  // Paused, answers match the last cyclic frame again.
  w->toggle_cycle_pause();
  ASSERT_TRUE(w->cycle_paused);
  push(frame_event(k614, 0x7E8, "025001"));
  w->_traffic_poll();
  EXPECT_EQ(request_rows(), QStringList{"RX[6/14] 7E8 02 50 01"});
  w->stop_cycle();
}

TEST_F(UdsWindow, ResponseWaitShowsOnlyUdsAnswers) {
  connect_quiet();
  hold();
  w->auto_wait_checkbox->setChecked(true);
  w->_update_last_tx(0x7E0, QByteArray::fromHex("021001"), QStringLiteral("uds"), k614);
  w->_start_response_wait();
  push(frame_event(k614, 0x7E8, "025001"));
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();
  EXPECT_EQ(rows(w->traffic_window->traffic_06_14_model), QStringList{"RX[6/14] 7E8 02 50 01 "});
  w->auto_wait_checkbox->setChecked(false);
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();
  EXPECT_EQ(rows(w->traffic_window->traffic_06_14_model).size(), 2);
}

}  // namespace
}  // namespace tarkvel
