// Which channel every sender writes once the pin mode was changed while
// connected: the primary channel, with that channel's protocol, flags and
// 11/29-bit mode, read back from the simulator's call log and bus log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <functional>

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
};

QString hex_id(uint32_t can_id) {
  return "0x" + QString::number(can_id, 16).toUpper();
}

TEST_F(SendChannel, EverySenderWritesThePrimaryChannelWithItsOwnProtocolAndFlags) {
  int64_t* clock = &base_now;
  const Sender senders[] = {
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

}  // namespace
}  // namespace tarkvel
