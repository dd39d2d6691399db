// Which channel every sender writes once the pin mode was changed while
// connected: the primary channel, with that channel's protocol, flags and
// 11/29-bit mode, read back from the simulator's call log and bus log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mainwindow/send_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using test::bytes;
using test::Json;
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;
constexpr uint16_t k311 = J2534_PIN_CAN_03_11;

class SendChannel : public test::SendWindow {
 protected:
  // Waits for a running UDS send to end; its thread writes on its own.
  void wait_uds_idle() {
    ASSERT_TRUE(w->uds_send_lock.tryAcquire(1, 5000));
    w->uds_send_lock.release();
  }

  // The frames the window's channels put on any bus, as "BUS ID".
  QStringList frames_from_channels() {
    QStringList out;
    for (const char* bus : {"6/14", "3/11", "1"}) {
      for (const QString& f : bus_frames(bus)) {
        if (f.endsWith(" channel")) {
          out << QString::fromLatin1(bus) + " " + f.section(' ', 0, 0);
        }
      }
    }
    return out;
  }
};

struct Sender {
  const char* name;
  bool threaded;       // the UDS thread writes and reports later
  bool shows_refusal;  // tester present refuses without a word
  std::function<void(MainWindow&, uint32_t can_id)> send;
  int frames = 1;  // frames on the bus for one send
};

QString hex_id(uint32_t can_id) {
  return "0x" + QString::number(can_id, 16).toUpper();
}

// Every sender of the window, each sending one frame to `can_id` on the
// primary channel; `clock` is the window's time base.
std::vector<Sender> every_sender(int64_t* clock) {
  return {
      {"send", false, true,
       [](MainWindow& m, uint32_t id) {
         m.msg_id_edit->setText(hex_id(id));
         m.send_j2534_message();
         m._end_response_wait();
       }},
      {"resend", false, true,
       [](MainWindow& m, uint32_t id) {
         m._send_selected_from_traffic(id, bytes("021001"));
         m._end_response_wait();
       }},
      {"scan", false, true,
       [](MainWindow& m, uint32_t id) {
         m.scan_start_edit->setText(hex_id(id));
         m.scan_end_edit->setText(hex_id(id));
         m.scan_delay_edit->setText("");
         m.start_scan();
         m.stop_scan("stop");
       }},
      {"sweep", false, true,
       [](MainWindow& m, uint32_t id) {
         m.msg_id_edit->setText(hex_id(id));
         for (QCheckBox* box : m.msg_data_inc_checks) {
           box->setChecked(false);
         }
         m.msg_data_inc_checks[0]->setChecked(true);
         m.start_data_increment();
         m.stop_data_increment("stop");
       }},
      {"cyclic tick", false, true,
       [clock](MainWindow& m, uint32_t id) {
         m.clear_cycle_rows();
         m._append_cycle_row({"100", "TX", QString::number(id, 16), "3", "02 10 01", "", "0"});
         m._rebuild_cycle_id_table();
         m.start_cycle();
         *clock += 100;
         m._cycle_tick();
         m.stop_cycle("stop");
       }},
      {"replay", false, true,
       [](MainWindow& m, uint32_t id) {
         m.trace_events = {TraceEvent{0, id, bytes("021001"), 0}};
         m.trace_replay_index = 0;
         m._send_replay_current();
       }},
      {"UDS", true, true,
       [](MainWindow& m, uint32_t id) {
         m.uds_phy_tx_edit->setText(hex_id(id));
         m.uds_payload_edit->setText("10 01");
         m.send_uds_message();
       }},
      {"tester present", true, false,
       [](MainWindow& m, uint32_t id) {
         m.uds_phy_tx_edit->setText(hex_id(id));
         m.uds_tp_checkbox->setChecked(true);
         m._uds_tester_present_tick();
         m.uds_tp_checkbox->setChecked(false);
       }},
  };
}

TEST_F(SendChannel, EverySenderWritesThePrimaryChannelWithItsOwnProtocolAndFlags) {
  const std::vector<Sender> senders = every_sender(&base_now);

  const QString to_29 =
      "Нельзя отправить 29-bit сообщение 0x7E0: канал подключен как 11-bit. "
      "Переподключитесь в режиме 29-bit.";
  const QString to_11 =
      "Нельзя отправить 11-bit сообщение 0x18DA10F1: канал подключен как 29-bit. "
      "Переподключитесь в режиме 11-bit.";
  const struct Case {
    const char* connect_mode;
    const char* connect_flags;
    const char* new_mode;
    const char* field_flags;  // the flags field after the switch
    uint32_t can_id;
    uint16_t channel;  // the channel written, by key
    uint32_t protocol;
    uint32_t tx_flags;
    QString refusal;  // empty: written
  } cases[] = {
      {J2534_PIN_MODE_06_14, "0x00", J2534_PIN_MODE_03_11, "0x00", 0x7E0, k614, J2534_PROTOCOL_CAN_RAW, 0,
       ""},
      {J2534_PIN_MODE_06_14, "0x00", J2534_PIN_MODE_SW_CAN, "0x00", 0x7E0, k614, J2534_PROTOCOL_CAN_RAW, 0,
       ""},
      {J2534_PIN_MODE_06_14, "0x100", J2534_PIN_MODE_03_11, "0x100", 0x18DA10F1, k614, J2534_PROTOCOL_CAN_RAW,
       J2534_CAN_29BIT_ID, ""},
      // Both open: pin 1 is not, so the first channel opened (3/11) sends.
      {J2534_PIN_MODE_BOTH, "0x00", J2534_PIN_MODE_SW_CAN, "0x00", 0x7E0, k311, J2534_PROTOCOL_MOXTREL_CAN_PS,
       0, ""},
      {J2534_PIN_MODE_BOTH, "0x00", J2534_PIN_MODE_06_14, "0x00", 0x7E0, k614, J2534_PROTOCOL_MOXTREL_CAN_PS,
       0, ""},
      // The mode check is made against the channel written.
      {J2534_PIN_MODE_06_14, "0x00", J2534_PIN_MODE_03_11, "0x100", 0x7E0, k614, 0, 0, to_29},
      {J2534_PIN_MODE_06_14, "0x100", J2534_PIN_MODE_03_11, "0x00", 0x18DA10F1, k614, 0, 0, to_11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect_mode) + " " + c.connect_flags + " -> " + c.new_mode + " " +
                 c.field_flags);
    connect_held(c.connect_mode, c.connect_flags);
    select(w->j2534_pin_mode_combo, c.new_mode);
    w->j2534_flags_edit->setText(c.field_flags);
    const uint32_t* channel_id = w->j2534_channels.get(c.channel);
    ASSERT_NE(channel_id, nullptr);
    for (const Sender& sender : senders) {
      SCOPED_TRACE(sender.name);
      writes();
      clear_bus();
      w->j2534_status_label->setText("");
      sender.send(*w, c.can_id);
      wait_uds_idle();
      const Json written = writes();
      if (!c.refusal.isEmpty()) {
        EXPECT_TRUE(written.empty()) << written.dump();
        if (sender.shows_refusal) {
          EXPECT_EQ(w->j2534_status_label->text(), c.refusal);
        }
        continue;
      }
      ASSERT_EQ(written.size(), 1u) << written.dump();
      EXPECT_EQ(written[0]["args"]["ChannelID"], *channel_id);
      EXPECT_EQ(written[0]["args"]["msgs"][0]["ProtocolID"], c.protocol);
      EXPECT_EQ(written[0]["args"]["msgs"][0]["TxFlags"], c.tx_flags);
      EXPECT_EQ(written[0]["result"], J2534Error::STATUS_NOERROR) << w->msg_log->toPlainText().toStdString();
      EXPECT_EQ(frames_from_channels(),
                QStringList{QString::fromLatin1(c.channel == k614 ? "6/14 " : "3/11 ") +
                            QString::number(c.can_id, 16).toUpper()});
      if (!sender.threaded) {
        EXPECT_EQ(w->last_tx_channel_key, c.channel);
      }
    }
    w->disconnect_j2534();
  }
}

// A driver behaviour on a write that times out, and how long no node
// acknowledges the channels' frames from the moment of a send.
struct DriverCase {
  const char* name;
  const char* write_timeout;  // the simulator's behaviour
  bool clear_refused;         // CLEAR_TX_BUFFER fails
  int hold_ms;
  const char* send_timeout;
  bool sent;  // the hold ends within the send's time-out
};

void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.name;
}

// Every sender against drivers that keep, take back or give up at once on a
// write that times out, read from the bus log once the bus is back: a send
// reported as sent is on the bus once, frame by frame; one reported as timed
// out never reaches the bus later.
class SendTimeOut : public SendChannel, public ::testing::WithParamInterface<DriverCase> {
 protected:
  // Both channels, reception running, and an ECU on each bus to answer the
  // multi-frame request's first frame.
  void connect_with_ecus() {
    const Json ecu = Json::array({{{"name", "engine"}}});
    sim.control({{"cmd", "scenario"},
                 {"scenario", {{"buses", {{"6/14", {{"uds_ecus", ecu}}}, {"3/11", {{"uds_ecus", ecu}}}}}}}});
    w->j2534_flags_edit->setText("0x00");
    connect_to(J2534_PIN_MODE_BOTH, J2534_BRIDGE_OFF);
  }

  // The event loop runs (the UDS sender gets its flow control through it)
  // until the UDS thread is idle and `ms` have passed.
  void run_until_idle_and(const QElapsedTimer& since, int64_t ms) {
    while ((w->uds_send_lock.available() == 0 || since.elapsed() < ms) && since.elapsed() < ms + 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(w->uds_send_lock.available(), 1) << "the UDS send never ended";
  }

  // The frames the window's channels put on any bus, as "BUS ID DATA".
  QStringList channel_frames() {
    QStringList out;
    for (const char* bus : {"6/14", "3/11"}) {
      const Json answer = sim.control({{"cmd", "bus"}, {"bus", bus}});
      for (const auto& f : answer["buses"][bus]) {
        if (QString::fromStdString(f["source"].get<std::string>()).startsWith("channel")) {
          out << QString::fromLatin1(bus) + " " + QString::number(f["id"].get<uint32_t>(), 16).toUpper() +
                     " " + QString::fromStdString(f["data"].get<std::string>());
        }
      }
    }
    return out;
  }
};

TEST_P(SendTimeOut, EverySenderPutsItsFramesOnTheBusOnceOrNotAtAll) {
  const DriverCase& c = GetParam();
  std::vector<Sender> senders = every_sender(&base_now);
  senders.push_back({"active identifiers", false, true, [](MainWindow& m, uint32_t id) {
                       m.active_ids = {id};
                       m.use_active_ids_checkbox->setChecked(true);
                       m.start_scan();
                       m.stop_scan("stop");
                       m.use_active_ids_checkbox->setChecked(false);
                     }});
  senders.push_back({"flow control", false, true,
                     [](MainWindow& m, uint32_t) { m._send_isotp_flow_control(0x7E8, k311, 0); }});
  senders.push_back({"UDS first and consecutive frames", true, true,
                     [](MainWindow& m, uint32_t id) {
                       m.uds_phy_tx_edit->setText(hex_id(id));
                       m.uds_payload_edit->setText(
                           "2E F1 90 54 4B 56 53 4D 30 30 30 30 30 30 30 30 30 30 30 32");
                       m.send_uds_message();
                     },
                     3});

  connect_with_ecus();
  w->msg_timeout_edit->setText(c.send_timeout);
  sim.control({{"cmd", "write_timeout"}, {"mode", c.write_timeout}});
  if (c.clear_refused) {
    sim.control({{"cmd", "fail"},
                 {"function", "PassThruIoctl"},
                 {"status", J2534Error::ERR_FAILED},
                 {"every", true}});
  }
  for (const Sender& sender : senders) {
    SCOPED_TRACE(sender.name);
    writes();
    clear_bus();
    QElapsedTimer since;
    since.start();
    for (const char* bus : {"6/14", "3/11"}) {
      sim.control({{"cmd", "no_ack"}, {"bus", bus}, {"ms", c.hold_ms}});
    }
    sender.send(*w, 0x7E0);
    // Until the bus has been back long enough for any frame a driver kept.
    run_until_idle_and(since, c.hold_ms + 300);
    const QStringList frames = channel_frames();
    const Json written = writes();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back()["result"], c.sent ? J2534Error::STATUS_NOERROR : J2534Error::ERR_TIMEOUT)
        << w->msg_log->toPlainText().toStdString();
    EXPECT_EQ(frames.size(), c.sent ? sender.frames : 0) << frames.join(", ").toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, SendTimeOut,
    // 125 ms falls inside the third UDS try of 50 ms, away from the microseconds between a try
    // and its clear, where a driver could still start the frame.
    ::testing::Values(DriverCase{"TakeBackBusBackInTime", "take_back", false, 125, "1000", true},
                      DriverCase{"KeepBusBackInTime", "keep", false, 125, "1000", true},
                      DriverCase{"TakeBackBusBackLate", "take_back", false, 1000, "200", false},
                      DriverCase{"KeepBusBackLate", "keep", false, 1000, "200", false},
                      DriverCase{"AtOnceBusBackLate", "at_once", false, 1000, "200", false},
                      DriverCase{"ClearRefusedBusBackInTime", "take_back", true, 125, "1000", true},
                      DriverCase{"ClearRefusedBusBackLate", "take_back", true, 1000, "200", false}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarkvel
