/*
 * Drives the main window's sending with hand-set clocks against the simulated adapter, from
 * packing a frame to recording it, pairing its echo and waiting for an answer. Most tests connect
 * with reception held, act through a button, a signal or a direct call, and then compare the
 * driver calls, the bus log, the table rows, the status label and the log lines. Two clocks
 * matter: base_now feeds the time base and the response deadline, rx_now feeds echo pairing. The
 * helpers writes() and new_log_lines() report what came since their last call, so a bare call to
 * one drops earlier entries.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "adapter/input_error.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/send/input_parsers.h"
#include "mainwindow/send_window.h"

namespace tarkvel {
namespace {

using test::bytes;
using test::frame_event;
using test::Json;
using test::msg_data;
using test::own_echo_event;
using test::SendWindow;
using E = J2534Error;
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;
constexpr uint16_t k311 = J2534_PIN_CAN_03_11;

// The identifier takes the first four data bytes, high byte first, and the payload follows, so
// DataSize is 4 + 3 = 7 for three bytes.
TEST_F(SendWindow, PackedMessageCarriesTheChannelsProtocolAndFlags) {
  connect_held();
  const uint32_t id_311 = *w->j2534_channels.get(k311);

  const PASSTHRU_MSG a = w->_build_tx_msg(0x7E0, bytes("021001"), k614);
  EXPECT_EQ(a.ProtocolID, *w->j2534_channel_protocols.get(k614));
  EXPECT_EQ(a.RxStatus, 0u);
  EXPECT_EQ(a.TxFlags, 0u);
  EXPECT_EQ(a.Timestamp, 0u);
  EXPECT_EQ(a.DataSize, 7u);
  EXPECT_EQ(a.ExtraDataIndex, 0u);
  // Twelve bytes are compared though DataSize is 7: the five after the payload must be zero.
  EXPECT_EQ(msg_data(a, 12), bytes("000007E0021001"
                                   "0000000000"));

  // Without a key, the key of the open channel with that id; else the selection.
  w->j2534_channel_flags.insert_or_assign(k311, 0x100);
  const PASSTHRU_MSG b = w->_build_tx_msg(0x18EAFFF9, bytes("EBFE00"), std::nullopt, id_311);
  EXPECT_EQ(b.TxFlags, 0x100u);
  EXPECT_EQ(b.ProtocolID, *w->j2534_channel_protocols.get(k311));
  EXPECT_EQ(msg_data(b, 7), bytes("18EAFFF9EBFE00"));
  w->j2534_tx_bus_combo->setCurrentIndex(w->j2534_tx_bus_combo->findData(int(k614)));
  // 0xDEAD isn't the id of an open channel and no key is given, so the bus selector decides, here
  // 6/14.
  const PASSTHRU_MSG c = w->_build_tx_msg(0x100, QByteArray(), std::nullopt, 0xDEAD);
  EXPECT_EQ(c.ProtocolID, *w->j2534_channel_protocols.get(k614));
  EXPECT_EQ(c.DataSize, 4u) << "an empty payload: only the identifier";
  EXPECT_EQ(msg_data(c, 5), bytes("0000010000"));
}

TEST_F(SendWindow, PackingRefusesWhatDoesNotFitBeforeTheLock) {
  connect_held(J2534_PIN_MODE_06_14);
  // Four bytes of the driver's buffer belong to the identifier; this payload fills the rest
  // exactly.
  const QByteArray largest(static_cast<int>(PASSTHRU_MSG_DATA_SIZE - 4), '\x5A');
  const PASSTHRU_MSG msg = w->_build_tx_msg(0x7E0, largest, k614);
  EXPECT_EQ(msg.DataSize, PASSTHRU_MSG_DATA_SIZE);
  EXPECT_EQ(msg.Data[PASSTHRU_MSG_DATA_SIZE - 1], 0x5A);

  std::unique_lock<std::mutex> held(w->j2534_lock);  // a write taking the lock would hang here
  // One byte more has to be refused while packing, before the mutex held by this same thread is
  // asked for.
  EXPECT_THROW(w->_write_can_message(*w->j2534_channel_id, 0x7E0, largest + 'x'), std::length_error);
  held.unlock();
  EXPECT_TRUE(writes().empty());
}

TEST_F(SendWindow, FlagsComeFromTheFieldOnlyForAChannelThatIsNotOpen) {
  w->j2534_flags_edit->setText("0x100");
  EXPECT_EQ(w->_build_tx_msg(0x7E0, bytes("01"), k311).TxFlags, 0x100u);
  // 2 to the power of 32 doesn't fit the 32-bit flags. It must throw, since cutting it would
  // quietly give 0.
  w->j2534_flags_edit->setText("0x1_0000_0000");
  EXPECT_THROW(w->_build_tx_msg(0x7E0, bytes("01"), k311), InputError);
  connect_held(J2534_PIN_MODE_06_14);
  // The channel keeps the flags it was connected with, 0x00 here, so unreadable text in the field
  // no longer matters to it.
  w->j2534_flags_edit->setText("abc");
  EXPECT_EQ(w->_build_tx_msg(0x7E0, bytes("01"), k614).TxFlags, 0u) << "the connect flags of the channel";
}

TEST_F(SendWindow, WriteGoesToTheBusWithTheTimeOutAndReturnsTheDriversPair) {
  connect_held(J2534_PIN_MODE_06_14);
  sim.control({{"cmd", "bus"}, {"clear", true}});
  // Drops the calls made so far, so the two writes below are entries 0 and 1.
  writes();
  w->msg_timeout_edit->setText("250");
  const auto [status, count] = w->_write_can_message(*w->j2534_channel_id, 0x7E0, bytes("021001"));
  EXPECT_EQ(status, E::STATUS_NOERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bus_frames("6/14"), QStringList{"7E0 02 10 01 channel"});
  // An explicit time-out of 7 wins over the 250 in the field, and an empty payload still goes out
  // with the four identifier bytes.
  const auto [s2, c2] =
      w->_write_can_message(*w->j2534_channel_id, 0x123, QByteArray(), 7, std::optional<uint32_t>(k614));
  EXPECT_EQ(s2, E::STATUS_NOERROR);
  const Json calls = writes();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["args"]["Timeout"], 250);
  EXPECT_EQ(calls[0]["args"]["NumMsgs"], 1);
  EXPECT_EQ(calls[1]["args"]["Timeout"], 7);
  EXPECT_EQ(calls[1]["args"]["msgs"][0]["DataSize"], 4);

  // A refused write is the driver's status, with the count it gave.
  sim.control(
      {{"cmd", "fail"}, {"function", "PassThruWriteMsgs"}, {"status", E::ERR_BUFFER_FULL}, {"count", 0}});
  // A status other than success comes back as a value; an exception is kept for a fault in the
  // driver call itself.
  EXPECT_EQ(w->_write_can_message(*w->j2534_channel_id, 0x7E0, bytes("01")),
            std::make_pair(uint32_t{E::ERR_BUFFER_FULL}, uint32_t{0}));
}

TEST_F(SendWindow, DriverFaultLeavesTheLockFree) {
  connect_held(J2534_PIN_MODE_06_14);
  // The seam picks driver functions by name and makes the matching one fault.
  w->j2534_api->set_fault_seam([](const char* name) { return std::string(name) == "PassThruWriteMsgs"; });
  EXPECT_THROW(w->_write_can_message(*w->j2534_channel_id, 0x7E0, bytes("01")), J2534DriverFault);
  // The write threw while it held the lock, so try_lock can succeed only if unwinding released it;
  // otherwise the next send would block.
  EXPECT_TRUE(w->j2534_lock.try_lock());
  w->j2534_lock.unlock();
  w->j2534_api->set_fault_seam(nullptr);
}

TEST_F(SendWindow, LastTransmissionRecordsACopyAndTheJ1939Request) {
  connect_held(J2534_PIN_MODE_06_14);
  // A candidate left from an earlier request shows that recording a new send empties the
  // collection.
  w->raw_response_candidates.insert({k614, 0x7E8, bytes("01")});
  QByteArray sent = bytes("EBFE00");
  base_now = 4321;
  // No channel key is passed, so the selected one is filled in, while the flags 0x100 mark the
  // frame as 29-bit.
  w->_update_last_tx(0x18EAFFF9, sent, "raw", std::nullopt, 0x100);
  sent[0] = 0;  // the sender changes its own list later
  EXPECT_EQ(w->last_tx_id, 0x18EAFFF9u);
  EXPECT_EQ(w->last_tx_payload, bytes("EBFE00"));
  // The send is stamped on both clocks: the time base for its time, the reception clock for
  // pairing its echo.
  EXPECT_EQ(w->last_tx_time, 4321);
  EXPECT_EQ(w->last_tx_echo_ms, rx_now);
  EXPECT_EQ(w->last_tx_channel_key, k614) << "the selected key";
  EXPECT_EQ(w->last_tx_source, "raw");
  // The requested PGN stands in the payload low byte first: EB FE 00 reads as 0x00FEEB.
  EXPECT_EQ(w->last_request_pgn, 0xFEEBu);
  EXPECT_EQ(w->last_request_time, 4321);
  EXPECT_EQ(w->last_request_channel_key, k614);
  EXPECT_TRUE(w->raw_response_candidates.empty());

  // Any further send ends the request, whatever it sends.
  w->raw_response_candidates.insert({k614, 0x18EBFFF9, bytes("01")});
  w->_update_last_tx(0x7E0, bytes("021001"), "uds", k311);
  EXPECT_EQ(w->last_tx_source, "uds");
  EXPECT_EQ(w->last_tx_channel_key, k311);
  EXPECT_FALSE(w->last_request_pgn);
  EXPECT_FALSE(w->last_request_time);
  EXPECT_FALSE(w->last_request_channel_key);
  EXPECT_TRUE(w->raw_response_candidates.empty());

  // A request needs 29-bit flags, the request PGN on data page 0 and three payload bytes. The rows
  // break one of these at a time.
  const struct {
    uint32_t can_id;
    const char* data;
    uint32_t flags;
  } not_requests[] = {
      {0x18EAFFF9, "EBFE00", 0x000},  // 11-bit flags
      {0x18EAFFF9, "EBFE", 0x100},    // two bytes only
      {0x19EAFFF9, "EBFE00", 0x100},  // data page 1: PGN 0x1EA00
  };
  for (const auto& c : not_requests) {
    w->_update_last_tx(c.can_id, bytes(c.data), "raw", k614, c.flags);
    EXPECT_FALSE(w->last_request_pgn) << std::hex << c.can_id << " " << c.data;
  }
}

TEST_F(SendWindow, WithoutPackedFlagsTheChannelsFlagsDecideTheRequest) {
  connect_held(J2534_PIN_MODE_03_11, "0x100");
  // With no flags passed, those of the open channel count; connected with 0x100, the frame
  // qualifies as a request.
  w->_update_last_tx(0x18EAFFF9, bytes("EBFE00"));
  EXPECT_EQ(w->last_tx_channel_key, k311);
  EXPECT_EQ(w->last_request_pgn, 0xFEEBu);
  // A channel that is not open and a flags field that does not read: no request, no failure.
  w->j2534_flags_edit->setText("zz");
  // Only 3/11 is connected, so for 6/14 the flags would come from the field. Packing throws on
  // such text, but recording a send that has already gone out must not fail, so the request is
  // left unset.
  w->_update_last_tx(0x18EAFFF9, bytes("EBFE00"), "raw", k614);
  EXPECT_EQ(w->last_tx_id, 0x18EAFFF9u);
  EXPECT_FALSE(w->last_request_pgn);
}

TEST_F(SendWindow, RecordedSendShowsItsRowOnlyWithTransmittedFramesShown) {
  connect_held();
  // Hiding transmitted frames affects the row alone; the last transmission is recorded either way,
  // since echo pairing and the response window depend on it.
  w->show_tx_checkbox->setChecked(false);
  w->_record_sent_frame(0x7E0, bytes("021001"), k311, "raw", std::nullopt, w->rx_clock());
  EXPECT_EQ(w->last_tx_id, 0x7E0u);
  EXPECT_EQ(w->last_tx_channel_key, k311);
  EXPECT_TRUE(all_rows().isEmpty());
  w->show_tx_checkbox->setChecked(true);
  w->_record_sent_frame(0x7E1, bytes("01"), k311, "uds", 0, w->rx_clock());
  EXPECT_EQ(w->last_tx_source, "uds");
  // With both buses connected the row names its bus in brackets. On a single bus the direction
  // stands alone, as in "TX 7E0".
  EXPECT_EQ(all_rows(), QStringList{"TX[3/11] 7E1 01 1"});
  // The frame also lands in the table of its own bus.
  EXPECT_EQ(rows(w->traffic_window->traffic_03_11_model).size(), 1);
}

// The window is the time-out with a floor of 2000 ms: 500 gives 2000 and 3000 stays. The field's
// own clamp comes first, so 999999 gives 30000, and an empty field counts as 1000 and ends at the
// floor.
TEST_F(SendWindow, ResponseWindowFollowsTheTimeOut) {
  const struct {
    const char* timeout;
    int64_t window;
  } cases[] = {{"500", 2000}, {"1000", 2000}, {"3000", 3000}, {"5000", 5000}, {"999999", 30000}, {"", 2000}};
  for (const auto& c : cases) {
    w->msg_timeout_edit->setText(c.timeout);
    w->_update_last_tx(0x7E0, bytes("01"));
    EXPECT_EQ(w->response_window_ms, c.window) << c.timeout;
  }
}

TEST_F(SendWindow, OwnEchoIsPairedByReadTimeOnTheMonotonicClockAcrossAReconnect) {
  connect_held(J2534_PIN_MODE_06_14);
  base_now = 10000;
  w->_update_last_tx(0x7E0, bytes("021001"));
  // Reconnect: the time base starts again and reads what it read at the send.
  w->disconnect_j2534();
  connect_held(J2534_PIN_MODE_06_14);
  // The time base is set back to the value it had at the send, as if no time had passed. Pairing
  // by it would match an old echo, so rx_now moves on by ten seconds and has to decide.
  base_now = 10000;
  rx_now += 10000;
  // Ten seconds after the send no echo pairs with it; marked, it is hidden still.
  EXPECT_FALSE(w->rx_own_echo.consume(
      SentFrame{w->last_tx_id, w->last_tx_payload, w->last_tx_echo_ms, w->last_tx_channel_key}, k614, 0x7E0,
      bytes("021001"), rx_now));
  // Two equal frames arrive, one marked by the driver as the channel's own. The mark hides it
  // without any pairing by time, and the other is shown.
  push(own_echo_event(k614, 0x7E0, "021001"));
  push(frame_event(k614, 0x7E0, "021001"));
  w->_traffic_poll();
  EXPECT_EQ(all_rows(), QStringList{"RX 7E0 02 10 01 1"});

  // Read before the send, handled after it: a node's frame, shown.
  push(frame_event(k614, 0x7E0, "021001"));
  // The first frame was queued 5 ms before the send, so it can't be its echo although it is
  // handled afterwards.
  rx_now += 5;
  w->_update_last_tx(0x7E0, bytes("021001"));
  rx_now += 250;
  push(own_echo_event(k614, 0x7E0, "021001"));
  push(frame_event(k614, 0x7E0, "021001"));
  w->_traffic_poll();
  // The count is one row from before plus the two unmarked frames.
  EXPECT_EQ(all_rows(), QStringList{"RX 7E0 02 10 01 3"}) << "the echo hidden, both node frames kept";
}

TEST_F(SendWindow, ResponseWaitStartsMovesAndEndsOnTheTimeBase) {
  w->msg_timeout_edit->setText("1000");
  w->auto_wait_checkbox->setChecked(false);
  // A value no time-out would produce: finding it unchanged proves that a start with automatic
  // waiting off leaves the window alone.
  w->response_window_ms = 1234;
  w->_start_response_wait();
  EXPECT_EQ(w->response_window_ms, 1234);
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_FALSE(w->response_wait_timer->isActive());

  w->auto_wait_checkbox->setChecked(true);
  base_now = 1000;
  w->_start_response_wait();
  EXPECT_EQ(w->response_window_ms, 2000);
  // Time base 1000 plus the 2000 ms window, which is the floor applied to a time-out of 1000.
  EXPECT_EQ(w->response_wait_deadline, 3000);
  EXPECT_TRUE(w->response_wait_timer->isActive());
  EXPECT_EQ(w->response_wait_timer->interval(), 20);

  base_now = 1500;
  w->_start_response_wait();
  EXPECT_EQ(w->response_wait_deadline, 3500) << "a second send moves the deadline";
  // One millisecond short of the deadline the wait goes on; reaching 3500 exactly ends it.
  base_now = 3499;
  w->_response_wait_poll();
  EXPECT_EQ(w->response_wait_deadline, 3500);
  EXPECT_TRUE(w->response_wait_timer->isActive());
  base_now = 3500;
  w->_response_wait_poll();
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_FALSE(w->response_wait_timer->isActive());

  // A timer running without a deadline stops at its next tick.
  w->response_wait_timer->start();
  w->_response_wait_poll();
  EXPECT_FALSE(w->response_wait_timer->isActive());
}

TEST_F(SendWindow, ConnectAndDisconnectEndARunningResponseWait) {
  // The wait starts here without a connection, so connecting has an old wait to end. A deadline
  // left over would belong to a time base that the new connection restarts.
  w->_start_response_wait();
  ASSERT_TRUE(w->response_wait_timer->isActive());
  connect_held(J2534_PIN_MODE_06_14);
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_FALSE(w->response_wait_timer->isActive());
  w->_start_response_wait();
  w->disconnect_j2534();
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_FALSE(w->response_wait_timer->isActive());
}

TEST_F(SendWindow, TrafficSwitchFlipsFlagAndButtonOnly) {
  QPushButton* button = w->traffic_window->traffic_toggle_button;
  ASSERT_FALSE(w->traffic_enabled);
  button->click();
  EXPECT_TRUE(w->traffic_enabled);
  EXPECT_EQ(button->text(), "Трафик: ВКЛ");
  EXPECT_FALSE(w->traffic_timer->isActive()) << "disconnected: no poll starts";
  button->click();
  EXPECT_FALSE(w->traffic_enabled);
  EXPECT_EQ(button->text(), "Трафик: ВЫКЛ");

  connect_quiet(J2534_PIN_MODE_06_14);
  ASSERT_TRUE(w->traffic_timer->isActive());
  // Connecting has switched the flag on, so the first toggle turns it off. The poll timer must
  // keep running, because the switch governs the flag and the button and not reception.
  w->toggle_traffic();
  EXPECT_FALSE(w->traffic_enabled);
  EXPECT_TRUE(w->traffic_timer->isActive()) << "the poll goes on";
  w->toggle_traffic();
  EXPECT_TRUE(w->traffic_enabled);
}

TEST_F(SendWindow, IdentifierFieldsReportInTheStatusLabelOnly) {
  // Seeding the label shows whether a call wrote to it; an empty label couldn't tell a success
  // from one that clears the text.
  w->j2534_status_label->setText("earlier");
  EXPECT_EQ(w->_parse_hex_id(" 0x7E0 "), 2016);
  EXPECT_EQ(w->j2534_status_label->text(), "earlier") << "a success leaves the label";
  EXPECT_FALSE(w->_parse_hex_id("7E0"));
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_ID_TEXT);
  w->j2534_status_label->setText("");
  EXPECT_FALSE(w->_try_parse_hex_id("7E0"));
  // This reader checks the form and not the range, so a negative identifier comes back as -16.
  // Turning it into a frame's identifier is left to the range check in _parse_can_id.
  EXPECT_EQ(w->_try_parse_hex_id("-0x10"), -16);
  EXPECT_EQ(w->j2534_status_label->text(), "");

  // A frame's identifier: out of range is refused with the same text, never masked.
  EXPECT_EQ(w->_parse_can_id("0x1FFFFFFF"), 0x1FFFFFFFu);
  // The third text would turn into the valid 0x7E0 if cut to 32 bits, and the last saturates at 64
  // bits. Both have to be refused.
  for (const char* text : {"0x20000000", "-1", "0x1000007E0", "99999999999999999999999"}) {
    w->j2534_status_label->setText("");
    EXPECT_FALSE(w->_parse_can_id(text)) << text;
    EXPECT_EQ(w->j2534_status_label->text(), INVALID_ID_TEXT) << text;
  }

  w->j2534_status_label->setText("");
  EXPECT_EQ(w->_parse_hex_data("02,10 01"), (std::vector<int64_t>{2, 16, 1}));
  EXPECT_EQ(w->j2534_status_label->text(), "");
  EXPECT_FALSE(w->_parse_hex_data("02;10"));
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_DATA_TEXT);
  w->j2534_status_label->setText("");
  EXPECT_EQ(w->_parse_hex_byte("F9", 249), 249);
  EXPECT_EQ(w->_parse_int_field("300", 0, 0, 255), std::nullopt);
  EXPECT_EQ(w->j2534_status_label->text(), "") << "the silent ones say nothing";
  EXPECT_FALSE(w->msg_log->toPlainText().contains(INVALID_ID_TEXT));
}

// ---- The send button

TEST_F(SendWindow, EverySenderWithoutAChannelOnlyAsksForOne) {
  w->msg_id_edit->setText("7E0");  // a bad identifier is then not reported
  const std::vector<std::pair<const char*, std::function<void()>>> senders = {
      {"send", [this] { w->msg_send_button->click(); }},
      {"read", [this] { w->msg_read_button->click(); }},
      {"resend", [this] { emit w->traffic_window->resendRequested(0x7E0, bytes("01")); }},
      {"scan", [this] { w->scan_start_button->click(); }},
      {"sweep", [this] { w->data_inc_start_button->click(); }},
      {"collect", [this] { w->active_id_collect_button->click(); }},
  };
  for (const auto& [name, press] : senders) {
    // Cleared for each sender, so a text left by the previous one can't pass for this one's.
    w->j2534_status_label->setText("");
    press();
    EXPECT_EQ(w->j2534_status_label->text(), "Сначала подключитесь к J2534.") << name;
  }
  EXPECT_FALSE(w->msg_log->toPlainText().contains("Сначала подключитесь")) << "the status label only";
  // The refusal comes before any state changes: no transmission is recorded and no scan, sweep or
  // collection is left running.
  EXPECT_FALSE(w->last_tx_id);
  EXPECT_FALSE(w->scan_active);
  EXPECT_FALSE(w->data_inc_active);
  EXPECT_FALSE(w->active_id_collecting);
}

TEST_F(SendWindow, SendButtonWritesRecordsAndShowsTheFrame) {
  connect_held(J2534_PIN_MODE_06_14);
  clear_bus();
  new_log_lines();
  w->msg_id_edit->setText("0x7E0");
  w->show_tx_checkbox->setChecked(true);
  w->auto_wait_checkbox->setChecked(true);
  base_now = 5000;
  w->msg_send_button->click();
  EXPECT_EQ(sent_frames("6/14"), QStringList{"7E0 02 10 01"});
  EXPECT_EQ(new_log_lines(), QStringList{"Запись выполнена, сообщений=1"});
  EXPECT_EQ(w->last_tx_id, 0x7E0u);
  EXPECT_EQ(w->last_tx_payload, bytes("021001"));
  EXPECT_EQ(w->last_tx_source, "raw");
  EXPECT_EQ(w->last_tx_channel_key, k614);
  // The send at 5000 plus the 2000 ms response window.
  EXPECT_EQ(w->response_wait_deadline, 7000);
  EXPECT_EQ(request_rows(), QStringList{"TX 7E0 3 02 10 01"});
  EXPECT_EQ(all_rows(), QStringList{"TX 7E0 02 10 01 1"});

  // DLC 0 and an empty editor within the length; no TX row when they are not shown.
  w->show_tx_checkbox->setChecked(false);
  w->msg_dlc_combo->setCurrentIndex(0);
  w->msg_send_button->click();
  w->msg_data_edits[1]->setText("");
  w->msg_dlc_combo->setCurrentIndex(3);
  w->msg_send_button->click();
  // The middle entry has no data, hence its trailing blank. In the last one the emptied second
  // editor went out as 00 instead of shortening the frame.
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"7E0 02 10 01", "7E0 ", "7E0 02 00 01"}));
  EXPECT_EQ(request_rows(), (QStringList{"TX 7E0 3 02 10 01", "TX 7E0 0 ", "TX 7E0 3 02 00 01"}));
  EXPECT_EQ(all_rows(), QStringList{"TX 7E0 02 10 01 1"});
}

TEST_F(SendWindow, SendButtonRefusalsNameTheirReasonAndSendNothing) {
  connect_held(J2534_PIN_MODE_06_14);
  // An earlier transmission gives the refusals something to damage; it must still be the last one
  // at the end.
  w->_update_last_tx(0x123, bytes("AA"));
  writes();
  const struct {
    const char* flags;
    const char* id;
    const char* byte1;
    QString label;
    // Mistakes in a field show in the label alone, while unreadable flags and a clash between
    // identifier and connection go to the message log as well.
    bool in_msg_log;
  } cases[] = {
      {"0x00", "7E0", "10", INVALID_ID_TEXT, false},
      {"0x00", "0x20000000", "10", INVALID_ID_TEXT, false},
      {"0x00", "-0x10", "10", INVALID_ID_TEXT, false},
      {"0x00", "99999999999999999999999", "10", INVALID_ID_TEXT, false},
      {"0x00", "0x7E0", "ZZ", INVALID_BYTE_TEXT, false},
      {"0x00", "0x7E0", "-1", BYTE_OUT_OF_RANGE_TEXT, false},
      {"zz", "0x7E0", "10", "Неверные флаги отправки. Пример: 0x100", true},
      {"0x100", "0x7E0", "10",
       "Нельзя отправить 29-bit сообщение 0x7E0: канал подключен как 11-bit. Переподключитесь в режиме "
       "29-bit.",
       true},
      {"0x00", "0x800", "10", "ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.", true},
  };
  for (const auto& c : cases) {
    // Editing the field doesn't touch the channel, which stays 11-bit. Asking for 29-bit flags on
    // it is a refusal of its own, checked with an identifier that would otherwise fit.
    w->j2534_flags_edit->setText(c.flags);
    w->msg_id_edit->setText(c.id);
    w->msg_data_edits[1]->setText(c.byte1);
    new_log_lines();
    w->msg_send_button->click();
    EXPECT_EQ(w->j2534_status_label->text(), c.label) << c.id << " " << c.byte1;
    EXPECT_EQ(new_log_lines(), c.in_msg_log ? QStringList{c.label} : QStringList{}) << c.id;
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(w->last_tx_id, 0x123u);
  EXPECT_TRUE(request_rows().isEmpty());
}

TEST_F(SendWindow, FailedWriteReportsAndKeepsThePreviousTransmission) {
  connect_held(J2534_PIN_MODE_06_14);
  w->msg_id_edit->setText("0x7E0");
  w->auto_wait_checkbox->setChecked(true);
  base_now = 100;
  w->_update_last_tx(0x123, bytes("AA"));
  // The four fields are kept as one tuple, so a failed send that updated just one of them is
  // noticed.
  const auto before = std::make_tuple(w->last_tx_id, w->last_tx_payload, w->last_tx_time, w->last_tx_source);
  for (const uint32_t status : {E::ERR_TIMEOUT, E::ERR_BUFFER_FULL, E::ERR_INVALID_MSG}) {
    fail_next("PassThruWriteMsgs", status);
    new_log_lines();
    // Moving the clock gives a wrongly recorded send a time different from the stored one.
    base_now += 10;
    w->msg_send_button->click();
    EXPECT_EQ(new_log_lines(), QStringList{"Ошибка записи: " + j2534_error_name(status)});
  }
  // The same failure as an exception: the button has to catch it and report it with the prefix
  // used for a status.
  w->j2534_api->set_fault_seam([](const char* name) { return std::string(name) == "PassThruWriteMsgs"; });
  w->msg_send_button->click();
  w->j2534_api->set_fault_seam(nullptr);
  // value(0) yields an empty string when there is no line, so a missing report fails the check
  // instead of reading past the list.
  EXPECT_TRUE(new_log_lines().value(0).startsWith("Ошибка записи: "));
  EXPECT_EQ(std::make_tuple(w->last_tx_id, w->last_tx_payload, w->last_tx_time, w->last_tx_source), before);
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_TRUE(request_rows().isEmpty());
  EXPECT_TRUE(sent_frames("6/14").isEmpty());
}

// ---- The manual read

TEST_F(SendWindow, ReadReportsTheFirstFrameThatIsNotTheOwnEcho) {
  connect_held(J2534_PIN_MODE_06_14);
  w->msg_timeout_edit->setText("100");
  // With loopback on the driver hands the send back, marked as the channel's own.
  SCONFIG loopback{j2534::LOOPBACK, 1};
  // The driver takes a count and a pointer, so both structures must stay alive until the ioctl
  // call returns.
  SCONFIG_LIST configs{1, &loopback};
  ASSERT_EQ(w->j2534_api->ioctl(*w->j2534_channels.get(k614), j2534::SET_CONFIG, &configs),
            E::STATUS_NOERROR);
  composer_as_built();
  w->msg_send_button->click();
  ASSERT_EQ(sent_frames("6/14"), QStringList{"7E0 02 10 01"});
  // The answer is queued behind the send's echo, so the read has to pass over one frame to report
  // this one.
  sim.control({{"cmd", "inject"},
               {"bus", "6/14"},
               {"frames", Json::array({Json{{"id", 0x7E8}, {"data", "06 50 01 00 32 01 F4"}}})}});
  new_log_lines();
  w->msg_read_button->click();
  EXPECT_EQ(new_log_lines(), QStringList{"Чтение ОК: ID=0x7E8 Данные=06 50 01 00 32 01 F4"});
  // The first row is the button's own TX row, which mid(1) skips.
  EXPECT_EQ(request_rows().mid(1), QStringList{"RX 7E8 7 06 50 01 00 32 01 F4"});
  EXPECT_EQ(w->last_tx_id, 0x7E0u) << "the last transmission stays";

  // Another node's frame equal to the send is a frame like any other.
  sim.control({{"cmd", "inject"}, {"bus", "6/14"}, {"id", 0x7E0}, {"data", "02 10 01"}});
  w->msg_read_button->click();
  EXPECT_EQ(new_log_lines(), QStringList{"Чтение ОК: ID=0x7E0 Данные=02 10 01"});

  // A quiet bus: five empty attempts.
  w->msg_read_button->click();
  EXPECT_EQ(new_log_lines(), QStringList{"Чтение: сообщений нет"});
}

TEST_F(SendWindow, ReadFailuresFollowTheReceptionRules) {
  connect_held(J2534_PIN_MODE_06_14);
  w->msg_timeout_edit->setText("100");
  new_log_lines();
  // A time-out with no message is an empty attempt; a failure with none is an error.
  fail_next("PassThruReadMsgs", E::ERR_TIMEOUT);
  w->msg_read_button->click();
  EXPECT_EQ(new_log_lines(), QStringList{"Чтение: сообщений нет"});
  fail_next("PassThruReadMsgs", E::ERR_FAILED);
  w->msg_read_button->click();
  // One line comes out, so a failure ends the read and isn't followed by the "no messages" text.
  EXPECT_EQ(new_log_lines(), QStringList{"Ошибка чтения: " + j2534_error_name(E::ERR_FAILED)});
  // A frame that comes with an overflow is kept, and the overflow said.
  fail_next("PassThruReadMsgs", E::ERR_BUFFER_OVERFLOW, 1);
  w->msg_read_button->click();
  EXPECT_EQ(new_log_lines(), (QStringList{"Ошибка чтения: " + j2534_error_name(E::ERR_BUFFER_OVERFLOW),
                                          "Чтение ОК: ID=0x0 Данные="}));
  EXPECT_EQ(request_rows(), QStringList{"RX 0 0 "}) << "a record without identifier bytes";
}

// ---- The traffic-row resend

TEST_F(SendWindow, ResendFromATrafficViewSendsAsUdsWithoutARequestRow) {
  connect_held(J2534_PIN_MODE_06_14);
  clear_bus();
  new_log_lines();
  w->show_tx_checkbox->setChecked(true);
  w->auto_wait_checkbox->setChecked(true);
  // Tab 0 isn't the cyclic tab, so the resend leaves the requests table alone.
  w->traffic_window->tabs->setCurrentIndex(0);
  // Raising the signal also covers its connection to the window, which the direct calls in the
  // tests below bypass.
  emit w->traffic_window->resendRequested(0x7E0, bytes("0210"));
  EXPECT_EQ(sent_frames("6/14"), QStringList{"7E0 02 10"});
  // The log line has a wording of its own, and the send is recorded as "uds" where the send button
  // records "raw".
  EXPECT_EQ(new_log_lines(), QStringList{"Повторная отправка выполнена, сообщений=1"});
  EXPECT_EQ(w->last_tx_source, "uds");
  EXPECT_EQ(w->last_tx_channel_key, k614);
  EXPECT_TRUE(request_rows().isEmpty());
  EXPECT_EQ(all_rows(), QStringList{"TX 7E0 02 10 1"});
  EXPECT_TRUE(w->response_wait_deadline);
}

TEST_F(SendWindow, ResendFromTheCyclicTabAddsARequestRow) {
  connect_held(J2534_PIN_MODE_06_14);
  w->traffic_window->tabs->setCurrentWidget(w->traffic_window->cycle_tab);
  w->show_tx_checkbox->setChecked(false);
  w->_send_selected_from_traffic(0x7E0, bytes("01"));
  EXPECT_TRUE(request_rows().isEmpty()) << "no current row in the cyclic table";
  // The table is filled by hand: the resend works on the current row and adds one to its count
  // cell, so 7 becomes 8.
  w->cycle_table->setRowCount(3);
  w->cycle_table->setItem(2, MainWindow::CYCLE_COL_COUNT, new QTableWidgetItem("7"));
  w->cycle_table->setCurrentCell(2, 0);
  w->_send_selected_from_traffic(0x7E0, bytes("01"));
  EXPECT_EQ(request_rows(), QStringList{"TX 7E0 1 01"});
  EXPECT_EQ(w->cycle_table->item(2, MainWindow::CYCLE_COL_COUNT)->text(), "8");
  EXPECT_TRUE(all_rows().isEmpty());
  // Text that isn't a number counts as 0, so adding one gives 1.
  w->cycle_table->item(2, MainWindow::CYCLE_COL_COUNT)->setText("abc");
  w->_send_selected_from_traffic(0x7E0, bytes("01"));
  EXPECT_EQ(w->cycle_table->item(2, MainWindow::CYCLE_COL_COUNT)->text(), "1") << "the count restarts";
}

TEST_F(SendWindow, ResendPausesARunningReplayFirstAlsoWhenRefused) {
  // The flags are set by hand because pausing looks at them alone. Without a connection the send
  // is refused, yet the replay is paused, so pausing comes before the connection check.
  w->replay_active = true;
  w->replay_paused = false;
  w->_send_selected_from_traffic(0x7E0, bytes("01"));
  EXPECT_EQ(w->j2534_status_label->text(), "Сначала подключитесь к J2534.");
  EXPECT_TRUE(w->replay_paused);
  w->_send_selected_from_traffic(0x7E0, bytes("01"));
  EXPECT_TRUE(w->replay_paused) << "a paused replay stays paused";
  // No replay stands behind the flag, so it is cleared before the fixture tears the window down.
  w->replay_active = false;
}

TEST_F(SendWindow, ResendRefusesWhatWouldGoOutOtherThanShown) {
  connect_held(J2534_PIN_MODE_06_14);
  w->_update_last_tx(0x123, bytes("AA"));
  writes();
  new_log_lines();
  // Nine bytes are one more than a CAN frame holds. Shortening them would send something other
  // than the row shows, so the resend is refused.
  w->_send_selected_from_traffic(0x7E0, bytes("010203040506070809"));
  EXPECT_EQ(w->j2534_status_label->text(), "Кадр длиннее 8 байт. Повторная отправка невозможна.");
  w->_send_selected_from_traffic(0x20000000, bytes("01"));
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_ID_TEXT);
  w->_send_selected_from_traffic(0x800, bytes("01"));
  const QString mode_text = "ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.";
  EXPECT_EQ(w->j2534_status_label->text(), mode_text);
  // Three refusals leave one log line: the length and the identifier range are reported in the
  // label alone, the mode clash in both.
  EXPECT_EQ(new_log_lines(), QStringList{mode_text});
  EXPECT_TRUE(writes().empty());

  fail_next("PassThruWriteMsgs", E::ERR_BUFFER_FULL);
  // Exactly eight bytes pass the length check, so this one reaches the driver and fails there. The
  // earlier transmission stays on record and no wait starts.
  w->_send_selected_from_traffic(0x7E0, bytes("0102030405060708"));
  EXPECT_EQ(new_log_lines(),
            QStringList{"Ошибка повторной отправки: " + j2534_error_name(E::ERR_BUFFER_FULL)});
  EXPECT_EQ(w->last_tx_id, 0x123u);
  EXPECT_FALSE(w->response_wait_deadline);
}

// ---- The frame composer and the window's identifier texts

TEST_F(SendWindow, ComposerReadsTheFirstDlcEditorsOnly) {
  EXPECT_EQ(w->_collect_data_bytes(), bytes("021001")) << "the editors at start";
  w->msg_dlc_combo->setCurrentIndex(8);
  EXPECT_EQ(w->_collect_data_bytes(), bytes("0210010000000000")) << "empty editors count as 00";
  w->msg_dlc_combo->setCurrentIndex(2);
  w->msg_data_edits[5]->setText("ZZ");
  w->j2534_status_label->setText("");
  EXPECT_EQ(w->_collect_data_bytes(), bytes("0210"));
  EXPECT_EQ(w->j2534_status_label->text(), "") << "editors beyond the DLC are not read";
  w->msg_dlc_combo->setCurrentIndex(0);
  EXPECT_EQ(w->_collect_data_bytes(), QByteArray());
  // The first offending editor decides the message.
  w->msg_dlc_combo->setCurrentIndex(4);
  w->msg_data_edits[1]->setText("ZZ");
  w->msg_data_edits[3]->setText("-1");
  EXPECT_FALSE(w->_collect_data_bytes());
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_BYTE_TEXT);
  w->msg_data_edits[1]->setText(" A");
  EXPECT_FALSE(w->_collect_data_bytes());
  EXPECT_EQ(w->j2534_status_label->text(), BYTE_OUT_OF_RANGE_TEXT);
  // Without a selected item the DLC falls back to the full frame.
  w->msg_dlc_combo->setCurrentIndex(-1);
  EXPECT_EQ(w->_selected_dlc(), 8) << "no current item";
}

TEST_F(SendWindow, ComposerSetsBytesDlcAndTheIncrementMask) {
  w->_set_data_bytes(bytes("0AFF01"));
  QStringList texts;
  for (QLineEdit* edit : w->msg_data_edits) {
    texts << edit->text();
  }
  EXPECT_EQ(texts, (QStringList{"0A", "FF", "01", "", "", "", "", ""}));
  EXPECT_EQ(w->_selected_dlc(), 3);
  // Ten values for eight editors: the first eight are kept and the DLC becomes 8, so the two can't
  // disagree.
  w->_set_data_bytes(bytes("01020304050607080910"));
  EXPECT_EQ(w->msg_data_edits[7]->text(), "08");
  EXPECT_EQ(w->_selected_dlc(), 8) << "values after the eighth are dropped";
  // Setting no bytes has to empty the editors too, or old values would return as soon as the DLC
  // is raised.
  w->_set_data_bytes(QByteArray());
  EXPECT_EQ(w->msg_data_edits[0]->text(), "");
  EXPECT_EQ(w->_selected_dlc(), 0);

  w->msg_data_inc_checks[0]->setChecked(true);
  w->msg_data_inc_checks[2]->setChecked(true);
  // Bit n stands for byte n, so boxes 0 and 2 give 1 + 4 = 5.
  EXPECT_EQ(w->_data_inc_mask(), 5);
  w->_set_data_inc_mask(0x82);
  EXPECT_EQ(w->_data_inc_mask(), 0x82);
  // 256 is bit 8, beyond the eight boxes. Setting a mask also clears boxes it doesn't name, so the
  // earlier 0x82 is gone.
  w->_set_data_inc_mask(256);
  EXPECT_EQ(w->_data_inc_mask(), 0) << "higher bits are ignored";
}

TEST_F(SendWindow, IdentifierAndInfoTextsFollowTheModeSelector) {
  EXPECT_EQ(w->_format_can_id(0x7E0), "7E0");
  // Three digits serve up to 0x7FF while the selector is on 11-bit; a larger identifier gets
  // eight. With 29-bit selected, small ones get eight as well.
  EXPECT_EQ(w->_format_can_id(0x800), "00000800");
  w->j2534_id_mode->setCurrentIndex(w->j2534_id_mode->findData("0x100"));
  EXPECT_EQ(w->_format_can_id(0x7E0), "000007E0");
  base_now = 1234;
  EXPECT_EQ(w->_format_info("текст"), "1234 INFO -------- --  текст");
  // A time passed in replaces the time base reading.
  EXPECT_EQ(w->_format_info("x", 5), "5 INFO -------- --  x");
  // Below 0xF0 the third byte from the left makes the next one a destination address, so 0xEAFF
  // loses its FF and gives 0xEA00. At 0xFE the next byte belongs to the PGN and 0xFEF1 is kept
  // whole.
  EXPECT_EQ(MainWindow::_j1939_pgn(0x18EAFFF9), 0xEA00u);
  EXPECT_EQ(MainWindow::_j1939_pgn(0x18FEF100), 0xFEF1u);
}

}  // namespace
}  // namespace tarkvel
