/*
 * Drives the send window's timed work against a connected channel: collecting the identifiers seen
 * on the bus, scanning a range of identifiers, and sweeping data bytes through their values. A
 * test fills the input fields, starts the work by button or method, then plays the timer itself by
 * stopping it and calling the step method, so the outcome does not depend on real delays. Results
 * are read from the log, the status label, the frames on the bus and the window's state. Log lines
 * are consumed by reading them, while the list of sent frames keeps growing, so the order of the
 * reads matters.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/send/input_parsers.h"
#include "mainwindow/send_window.h"

namespace tarkvel {
namespace {

using test::bytes;
using test::frame_event;
using test::Json;
using E = J2534Error;
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;
constexpr uint16_t k311 = J2534_PIN_CAN_03_11;

// Shared fixture for the collection, scan and sweep tests. The step runners rely on a step
// re-arming its single timer when there is more to do and leaving it stopped otherwise, which
// makes the timer's active state the sign that another step is due.
class AutoSend : public test::SendWindow {
 protected:
  // Connects on 6/14 only, then empties the bus record and reads away the connection's log lines.
  // Without those last two calls the exact list comparisons in the tests would also see output
  // from connecting.
  void SetUp() override {
    SendWindow::SetUp();
    connect_held(J2534_PIN_MODE_06_14);
    clear_bus();
    new_log_lines();
  }

  // Writes the texts as given, without checking them, so refusal tests can pass malformed input;
  // they are parsed when the scan starts. The delay is read again later, at each step.
  void set_range(const char* start, const char* end, const char* delay = "5") {
    w->scan_start_edit->setText(start);
    w->scan_end_edit->setText(end);
    w->scan_delay_edit->setText(delay);
  }

  // Runs the scan's steps by hand while its timer is armed.
  void run_scan(int max_steps = 1000) {
    // Stopping the timer first keeps its own shot from running the same step a second time, and
    // lets the next check see whether the step armed it again. The loop ends on a finish, a
    // failure or a pause; the bound keeps a scan that never ends from hanging the test.
    for (int i = 0; i < max_steps && w->scan_timer->isActive(); ++i) {
      w->scan_timer->stop();
      w->_scan_next();
    }
  }

  // Works like run_scan on the sweep's timer. The higher bound leaves room for a counter over two
  // bytes, which has up to 65536 values.
  void run_sweep(int max_steps = 100000) {
    for (int i = 0; i < max_steps && w->data_inc_timer->isActive(); ++i) {
      w->data_inc_timer->stop();
      w->_data_increment_next();
    }
  }

  // Positions are zero-based data byte indexes and must name existing boxes. The boxes are cleared
  // first so that the result is exactly the given set, whatever was checked before.
  void check_bytes(std::initializer_list<int> positions) {
    for (QCheckBox* box : w->msg_data_inc_checks) {
      box->setChecked(false);
    }
    for (const int i : positions) {
      w->msg_data_inc_checks[static_cast<std::size_t>(i)]->setChecked(true);
    }
  }

  // Checks the flags, the timer and the buttons together, because a scan can end from inside its
  // own step and must then reset the in-step flag too. The pause button's text is left out, since
  // a stop does not restore it.
  void expect_scan_idle() {
    EXPECT_FALSE(w->scan_active);
    EXPECT_FALSE(w->scan_in_tick);
    EXPECT_FALSE(w->scan_timer->isActive());
    EXPECT_TRUE(w->scan_start_button->isEnabled());
    EXPECT_FALSE(w->scan_pause_button->isEnabled());
    EXPECT_FALSE(w->scan_stop_button->isEnabled());
  }
};

// ---- Active-identifier collection

TEST_F(AutoSend, CollectionRefusesBadDurations) {
  // Zero and negative numbers parse and get the range message; the others get the format message.
  // 2147484 s is refused because 2147484000 ms exceeds the largest 32-bit int, 2147483647, while a
  // timer interval is an int in milliseconds. The last value does not fit 64 bits either.
  const struct {
    const char* text;
    const char* label;
  } cases[] = {
      {"0", "Длительность должна быть больше 0."},
      {"-3", "Длительность должна быть больше 0."},
      {"2.5", "Неверная длительность сбора."},
      {"abc", "Неверная длительность сбора."},
      {"2147484", "Неверная длительность сбора."},
      {"99999999999999999999999", "Неверная длительность сбора."},
  };
  for (const auto& c : cases) {
    w->active_id_duration_edit->setText(c.text);
    w->active_id_collect_button->click();
    EXPECT_EQ(w->j2534_status_label->text(), c.label) << c.text;
    EXPECT_FALSE(w->active_id_collecting);
    EXPECT_FALSE(w->active_id_collect_timer->isActive());
  }
  // A refusal is shown in the status label only, so the log must stay empty after the whole loop.
  EXPECT_TRUE(new_log_lines().isEmpty());
}

TEST_F(AutoSend, CollectionGathersDistinctIdentifiersAndFinishesOnce) {
  w->active_id_duration_edit->setText("");
  // A leftover identifier is planted here to show that starting a collection empties the set. The
  // empty duration above falls back to 5 s, which gives the end time 2000 + 5 * 1000 = 7000.
  w->active_ids = {0x111};
  base_now = 2000;
  w->active_id_collect_button->click();
  EXPECT_EQ(new_log_lines(), QStringList{"Сбор активных ID: 5 сек"});
  EXPECT_TRUE(w->active_ids.empty());
  EXPECT_EQ(w->active_id_collect_end, 7000);
  EXPECT_TRUE(w->active_id_collect_timer->isActive());
  EXPECT_EQ(w->active_id_collect_timer->interval(), 5000);

  // The own echo is not gathered; both channels and repeats count once.
  w->_update_last_tx(0x7E0, bytes("01"));
  push(test::own_echo_event(k614, 0x7E0, "01"));
  push(frame_event(k614, 0x7E8, "01"));
  push(frame_event(k614, 0x7DF, "01"));
  push(frame_event(k311, 0x7E8, "02"));
  push(frame_event(k614, 0x7E8, "03"));
  w->_traffic_poll();
  EXPECT_TRUE(w->active_id_view->toPlainText().isEmpty()) << "written at the finish only";
  // Emits the timer's signal by name instead of waiting five seconds. The direct connection type
  // runs the emission within this call, so the finish can be checked on the next line.
  QMetaObject::invokeMethod(w->active_id_collect_timer, "timeout", Qt::DirectConnection);
  // The four foreign frames carry two distinct identifiers. They are listed in ascending order,
  // not in order of arrival, and padded to eight hex digits.
  EXPECT_EQ(w->active_id_view->toPlainText(), "000007DF, 000007E8");
  EXPECT_EQ(new_log_lines(), QStringList{"Собрано активных ID: 2"});
  // A second finish must do nothing, because the timer and a late frame can both try to end the
  // same collection.
  w->_finish_active_id_collect();
  EXPECT_TRUE(new_log_lines().isEmpty()) << "one finish line";
  // Once the collection has ended, traffic no longer adds to the set, so its size stays at two.
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();
  EXPECT_EQ(w->active_ids.size(), 2u);
}

// The second way a collection ends: the clock stands at the end time, 0 + 1000, when the frame is
// polled, and the timer has not fired. The poll must record the identifier before finishing, or
// the view would be empty and the count 0.
TEST_F(AutoSend, LateFrameEndsTheCollectionWithItsIdentifier) {
  w->active_id_duration_edit->setText("1");
  base_now = 0;
  w->start_active_id_collect();
  new_log_lines();
  base_now = 1000;
  push(frame_event(k614, 0x18FEF100, "01"));
  w->_traffic_poll();
  EXPECT_FALSE(w->active_id_collecting);
  EXPECT_FALSE(w->active_id_collect_timer->isActive());
  EXPECT_EQ(w->active_id_view->toPlainText(), "18FEF100");
  EXPECT_EQ(new_log_lines(), QStringList{"Собрано активных ID: 1"});
}

TEST_F(AutoSend, RestartDropsWhatWasGatheredAndDisconnectEndsSilently) {
  w->active_id_duration_edit->setText("3");
  w->start_active_id_collect();
  w->_note_active_id(0x100);
  base_now += 2000;
  w->start_active_id_collect();
  EXPECT_TRUE(w->active_ids.empty());
  // The end is counted from the second start, not the first, so a restart gives the full 3 s
  // again.
  EXPECT_EQ(w->active_id_collect_end, base_now + 3000);
  w->_note_active_id(0x200);
  w->_note_active_id(0x100);
  new_log_lines();
  w->disconnect_j2534();
  EXPECT_FALSE(w->active_id_collecting);
  EXPECT_FALSE(w->active_id_collect_timer->isActive());
  EXPECT_TRUE(w->active_id_view->toPlainText().isEmpty());
  EXPECT_EQ(w->active_ids, (std::set<uint32_t>{0x100, 0x200})) << "kept for the scan";
  // Searches the joined text for the finish line instead of comparing lists, so other lines logged
  // by the disconnect do not affect the check.
  EXPECT_FALSE(new_log_lines().join('\n').contains("Собрано"));
}

// ---- Identifier scan

TEST_F(AutoSend, ScanSendsTheRangeInOrderAndEndsWithTheLastIdentifier) {
  set_range("0x7F0", "0x7F3", "5");
  w->show_tx_checkbox->setChecked(false);
  w->scan_start_button->click();
  EXPECT_EQ(sent_frames("6/14"), QStringList{"7F0 02 10 01"}) << "the first frame at once";
  EXPECT_TRUE(w->scan_timer->isActive());
  EXPECT_EQ(w->scan_timer->interval(), 5);
  EXPECT_FALSE(w->scan_start_button->isEnabled());
  EXPECT_EQ(w->scan_pause_button->text(), "Пауза сканирования");
  run_scan();
  EXPECT_EQ(sent_frames("6/14"),
            (QStringList{"7F0 02 10 01", "7F1 02 10 01", "7F2 02 10 01", "7F3 02 10 01"}));
  // The finish line follows the last identifier directly because the step that sends 0x7F3 also
  // ends the scan; no extra empty step is needed.
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Сканирование начато: 0x7F0-0x7F3, задержка 5 мс", "Скан: отправка ID=0x7F0",
                         "Скан: отправка ID=0x7F1", "Скан: отправка ID=0x7F2", "Скан: отправка ID=0x7F3",
                         "Сканирование завершено."}));
  expect_scan_idle();
  EXPECT_EQ(w->last_tx_id, 0x7F3u);
  EXPECT_EQ(w->last_tx_source, "raw");
  // A scan frame updates the record of the last transmission but is not treated as a request: it
  // opens no request row and starts no wait for a response.
  EXPECT_TRUE(request_rows().isEmpty());
  EXPECT_FALSE(w->response_wait_deadline);
  EXPECT_TRUE(all_rows().isEmpty()) << "transmitted frames not shown";
}

TEST_F(AutoSend, ScanOfOneIdentifierEndsInItsOwnStep) {
  // Both ends of the range are included, so equal ends mean one frame. The start runs the first
  // step itself and finds nothing left, so the scan is idle again before start_scan returns. An
  // empty delay becomes 1 ms.
  set_range("0x7E0", "0x7E0", "");
  w->show_tx_checkbox->setChecked(true);
  w->start_scan();
  EXPECT_EQ(new_log_lines(), (QStringList{"Сканирование начато: 0x7E0-0x7E0, задержка 1 мс",
                                          "Скан: отправка ID=0x7E0", "Сканирование завершено."}));
  expect_scan_idle();
  EXPECT_EQ(all_rows(), QStringList{"TX 7E0 02 10 01 1"});
}

// Each case breaks one input. Identifiers without the 0x prefix are refused, and 0x20000000 is one
// above the 29-bit maximum 0x1FFFFFFF. The delay 2147483648 is one above the largest 32-bit int,
// and a negative delay has its own message.
TEST_F(AutoSend, ScanStartRefusals) {
  const struct {
    const char* start;
    const char* end;
    const char* delay;
    QString label;
  } cases[] = {
      {"7F0", "0x7FF", "5", INVALID_ID_TEXT},
      {"0x700", "7FF", "5", INVALID_ID_TEXT},
      {"0x700", "0x20000000", "5", INVALID_ID_TEXT},
      {"0x7FF", "0x700", "5", "Конечный ID должен быть >= начального."},
      {"0x700", "0x7FF", "-1", NEGATIVE_SCAN_DELAY_TEXT},
      {"0x700", "0x7FF", "abc", INVALID_SCAN_DELAY_TEXT},
      {"0x700", "0x7FF", "2147483648", INVALID_SCAN_DELAY_TEXT},
  };
  for (const auto& c : cases) {
    set_range(c.start, c.end, c.delay);
    w->start_scan();
    EXPECT_EQ(w->j2534_status_label->text(), c.label) << c.start << " " << c.end << " " << c.delay;
  }
  // Valid range and delay are put back so that the start gets as far as the payload check, and the
  // byte is then repaired to reach the check for an empty identifier set.
  set_range("0x700", "0x7FF");
  w->msg_data_edits[0]->setText("ZZ");
  w->start_scan();
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_BYTE_TEXT);
  w->msg_data_edits[0]->setText("02");
  w->use_active_ids_checkbox->setChecked(true);
  w->active_ids.clear();
  w->start_scan();
  EXPECT_EQ(w->j2534_status_label->text(), "Нет собранных активных ID.");
  EXPECT_FALSE(w->scan_use_active_ids) << "a refusal changes no scan state";
  expect_scan_idle();
  EXPECT_TRUE(sent_frames("6/14").isEmpty());
  EXPECT_TRUE(new_log_lines().isEmpty());
}

// The 11-bit limit is 0x7FF, but the start accepts a range that crosses it; the width is checked
// per step. The attempt for 0x800 is therefore logged before it is refused, and the two frames
// before it stay sent.
TEST_F(AutoSend, ScanStopsAtAnIdentifierThe11BitChannelCannotCarry) {
  set_range("0x7FE", "0x80F");
  w->start_scan();
  run_scan();
  const QString refusal = "ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.";
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Сканирование начато: 0x7FE-0x80F, задержка 5 мс", "Скан: отправка ID=0x7FE",
                         "Скан: отправка ID=0x7FF", "Скан: отправка ID=0x800", refusal,
                         "Сканирование остановлено из-за несоответствия 11/29-bit."}));
  EXPECT_EQ(w->j2534_status_label->text(), refusal);
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"7FE 02 10 01", "7FF 02 10 01"}));
  expect_scan_idle();
}

TEST_F(AutoSend, ScanWriteFailureStopsWithoutRecording) {
  set_range("0x700", "0x7FF");
  w->start_scan();
  fail_next("PassThruWriteMsgs", E::ERR_TIMEOUT);
  w->scan_timer->stop();
  w->_scan_next();
  // Skips the start line and the line for 0x700, which went out before the failure was set up.
  EXPECT_EQ(new_log_lines().mid(2),
            (QStringList{"Скан: отправка ID=0x701",
                         "Ошибка записи при сканировании: " + j2534_error_name(E::ERR_TIMEOUT),
                         "Сканирование остановлено из-за ошибки."}));
  // The last transmission is recorded only after a successful write, so it still names 0x700 and
  // not the failed 0x701.
  EXPECT_EQ(w->last_tx_id, 0x700u);
  expect_scan_idle();

  // A fault inside the driver ends the scan the same way.
  w->start_scan();
  // The seam is set after the start, so the first frame still goes out and the fault hits a later
  // step. It is removed right after that step to keep it from affecting later driver calls.
  w->j2534_api->set_fault_seam([](const char* name) { return std::string(name) == "PassThruWriteMsgs"; });
  w->scan_timer->stop();
  w->_scan_next();
  w->j2534_api->set_fault_seam(nullptr);
  EXPECT_EQ(new_log_lines().last(), "Сканирование остановлено из-за ошибки.");
  expect_scan_idle();
}

// A delay that does not parse shows its message but does not stop the scan; the next step is armed
// with the previous 20 ms. A delay of 0 is valid and is raised to 1 ms.
TEST_F(AutoSend, ScanReadsTheDelayAtEveryStepAndKeepsTheLastValidOne) {
  set_range("0x700", "0x7FF", "20");
  w->start_scan();
  w->scan_delay_edit->setText("abc");
  w->scan_timer->stop();
  w->_scan_next();
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_SCAN_DELAY_TEXT);
  EXPECT_EQ(w->scan_timer->interval(), 20);
  w->scan_delay_edit->setText("0");
  w->scan_timer->stop();
  w->_scan_next();
  EXPECT_EQ(w->scan_timer->interval(), 1);
  EXPECT_EQ(w->scan_delay_ms, 1);
}

TEST_F(AutoSend, ScanPauseResumeAndStop) {
  set_range("0x700", "0x7FF");
  w->start_scan();
  w->scan_pause_button->click();
  EXPECT_TRUE(w->scan_paused);
  EXPECT_FALSE(w->scan_timer->isActive());
  EXPECT_EQ(w->scan_pause_button->text(), "Продолжить сканирование");
  w->_scan_next();  // a late timer shot sends nothing
  EXPECT_EQ(sent_frames("6/14").size(), 1);
  w->scan_pause_button->click();
  EXPECT_EQ(sent_frames("6/14").size(), 2) << "the resume sends at once";
  EXPECT_EQ(sent_frames("6/14").last(), "701 02 10 01");
  w->scan_pause_button->click();
  w->scan_stop_button->click();
  // The ignored late shot leaves no trace here. The paused scan is still active, so stopping it
  // logs the cancel line.
  EXPECT_EQ(new_log_lines().mid(2),
            (QStringList{"Сканирование на паузе.", "Сканирование продолжено.", "Скан: отправка ID=0x701",
                         "Сканирование на паузе.", "Отмена"}));
  expect_scan_idle();
  EXPECT_EQ(w->scan_pause_button->text(), "Продолжить сканирование") << "a stop leaves the text";
  // Called directly because the buttons are disabled by now; the methods must themselves ignore a
  // call when no scan is active.
  w->stop_scan();
  w->toggle_scan_pause();
  EXPECT_TRUE(new_log_lines().isEmpty()) << "nothing to stop or pause";
  w->start_scan();
  EXPECT_EQ(w->scan_pause_button->text(), "Пауза сканирования");
}

TEST_F(AutoSend, ScanOverTheCollectedIdentifiersInAscendingOrder) {
  set_range("0x700", "0x7FF");
  // The set orders its elements, so 0x700 is sent before 0x7E8 although it is written second.
  w->active_ids = {0x7E8, 0x700};
  w->use_active_ids_checkbox->setChecked(true);
  w->msg_data_edits[0]->setText("01");
  w->start_scan();
  w->msg_data_edits[0]->setText("05");  // the payload is taken at the start
  w->use_active_ids_checkbox->setChecked(false);
  // Like the payload and the checkbox, the identifiers are fixed at the start, so 0x7FF added now
  // is not sent. The start line still shows the range fields, even though the collected
  // identifiers decide what goes out.
  w->active_ids.insert(0x7FF);
  run_scan();
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"700 01 10 01", "7E8 01 10 01"}));
  EXPECT_EQ(new_log_lines().first(), "Сканирование начато: 0x700-0x7FF, задержка 5 мс");
  expect_scan_idle();
}

TEST_F(AutoSend, DisconnectStopsTheScanAndTheSweepWithTheirOwnTexts) {
  set_range("0x700", "0x7FF");
  w->start_scan();
  w->msg_id_edit->setText("0x123");
  check_bytes({0});
  // The scan has to stop here because a sweep refuses to start while a scan is active. The reverse
  // is allowed, so starting the scan after the sweep leaves both running for the disconnect.
  w->scan_stop_button->click();
  w->start_data_increment();
  w->start_scan();
  new_log_lines();
  w->disconnect_j2534();
  // The scan is stopped before the sweep, and these two lines come first in what the disconnect
  // logs.
  EXPECT_EQ(new_log_lines().mid(0, 2),
            (QStringList{"Сканирование остановлено: отключение.", "Инкремент остановлен: отключение."}));
  expect_scan_idle();
  EXPECT_FALSE(w->data_inc_active);
  EXPECT_FALSE(w->data_inc_timer->isActive());
}

TEST_F(AutoSend, StepWithoutAChannelStopsTheScan) {
  set_range("0x700", "0x7FF");
  w->start_scan();
  // The scan is not told about the closed channels and stays active with its timer armed. The next
  // step has to notice the missing channel and end the scan.
  w->_disconnect_all_j2534_channels();  // gone by other means than a disconnect
  w->scan_timer->stop();
  w->_scan_next();
  EXPECT_EQ(new_log_lines().last(), "Сканирование остановлено: нет канала.");
  EXPECT_EQ(w->j2534_status_label->text(), "Сначала подключитесь к J2534.");
  expect_scan_idle();
}

// ---- Data-byte increment sweep

TEST_F(AutoSend, CounterSweepSendsUpToTheTopValueThenEnds) {
  w->msg_id_edit->setText("0x123");
  w->msg_data_edits[0]->setText("FC");
  // The index equals the number of data bytes, so the frame is FC 10. The counter starts from the
  // typed value: FC, FD, FE and FF give four frames, and the overflow after FF ends the sweep.
  w->msg_dlc_combo->setCurrentIndex(2);
  check_bytes({0});
  // The sweep takes its delay from the scan's delay field.
  w->scan_delay_edit->setText("3");
  w->data_inc_start_button->click();
  EXPECT_EQ(sent_frames("6/14"), QStringList{"123 FC 10"}) << "the composed frame at once";
  EXPECT_EQ(w->data_inc_timer->interval(), 3);
  EXPECT_EQ(w->data_inc_pause_button->text(), "Пауза инкремента");
  EXPECT_FALSE(w->data_inc_start_button->isEnabled());
  run_sweep();
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"123 FC 10", "123 FD 10", "123 FE 10", "123 FF 10"}));
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Инкремент данных начат: ID=0x123, задержка 3 мс", "Инкремент: отправка ID=0x123",
                         "Инкремент: отправка ID=0x123", "Инкремент: отправка ID=0x123",
                         "Инкремент: отправка ID=0x123", "Инкремент данных завершен."}));
  EXPECT_EQ(w->last_tx_payload, bytes("FF10")) << "the frame as sent";
  // The payload is stepped after the write, so it already holds the wrapped 00 while the last
  // transmission keeps the FF that was sent.
  EXPECT_EQ(w->data_inc_payload, bytes("0010"));
  EXPECT_FALSE(w->data_inc_active);
  EXPECT_FALSE(w->data_inc_timer->isActive());
  EXPECT_TRUE(w->data_inc_start_button->isEnabled());
  EXPECT_FALSE(w->data_inc_pause_button->isEnabled());
  EXPECT_TRUE(request_rows().isEmpty());
}

// In this mode each checked byte is stepped on its own, modulo 256, and a wrap does not end the
// sweep. With step 5, FE becomes 03 (0x103 cut to one byte) and 00 becomes 05, while the unchecked
// 11 stays.
TEST_F(AutoSend, AllAtOnceSweepWrapsAndTheWayIsReadAtEveryStep) {
  w->msg_id_edit->setText("0x123");
  w->msg_data_edits[0]->setText("FE");
  w->msg_data_edits[1]->setText("11");
  w->msg_data_edits[2]->setText("00");
  check_bytes({0, 2});
  w->data_inc_step_edit->setText("5");
  w->data_inc_all_checkbox->setChecked(true);
  w->start_data_increment();
  for (int i = 0; i < 3; ++i) {
    w->data_inc_timer->stop();
    w->_data_increment_next();
  }
  // The way is read at each increment: the next frame was stepped all at once already.
  w->data_inc_all_checkbox->setChecked(false);
  // The first step sends 12 11 14, computed from 0D and 0F before the box was cleared. Only then
  // does the counter way apply: byte 0 goes from 12 to 17 and byte 2 stays 14, as the first
  // checked byte counts fastest and has not overflowed.
  for (int i = 0; i < 2; ++i) {
    w->data_inc_timer->stop();
    w->_data_increment_next();
  }
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"123 FE 11 00", "123 03 11 05", "123 08 11 0A", "123 0D 11 0F",
                                              "123 12 11 14", "123 17 11 14"}));
  EXPECT_TRUE(w->data_inc_active);
}

TEST_F(AutoSend, SweepStartRefusals) {
  w->msg_id_edit->setText("0x123");
  check_bytes({5});
  w->start_data_increment();
  EXPECT_EQ(w->j2534_status_label->text(), "Выберите байты для инкремента.") << "box 5 beyond DLC 3";
  check_bytes({0});
  // A decimal number outside 1-255 gets the range message, including -1. Text that is not decimal,
  // even the hex form 0x10, gets the format message.
  const struct {
    const char* step;
    const char* label;
  } steps[] = {{"0", "Шаг данных должен быть 1-255."},
               {"256", "Шаг данных должен быть 1-255."},
               {"-1", "Шаг данных должен быть 1-255."},
               {"0x10", "Неверный шаг данных."},
               {"abc", "Неверный шаг данных."}};
  for (const auto& c : steps) {
    w->data_inc_step_edit->setText(c.step);
    w->start_data_increment();
    EXPECT_EQ(w->j2534_status_label->text(), c.label) << c.step;
  }
  w->data_inc_step_edit->setText("");
  w->msg_id_edit->setText("0x1_0000_0000");
  w->start_data_increment();
  EXPECT_EQ(w->j2534_status_label->text(), INVALID_ID_TEXT);
  w->msg_id_edit->setText("0x123");
  set_range("0x700", "0x7FF");
  // The running scan blocks the sweep. The one frame on the bus at the end is the scan's first,
  // which shows that none of the refused starts sent anything.
  w->start_scan();
  w->start_data_increment();
  EXPECT_EQ(w->j2534_status_label->text(), "Сначала остановите сканирование CAN.");
  EXPECT_FALSE(w->data_inc_active);
  EXPECT_EQ(sent_frames("6/14"), QStringList{"700 02 10 01"});
}

TEST_F(AutoSend, SweepFailuresStopIt) {
  // 0x800 passes the check at the start and fails at the first write, because the channel is
  // 11-bit. That step runs inside start_data_increment, so the sweep is already over when the call
  // returns.
  w->msg_id_edit->setText("0x800");
  check_bytes({0});
  w->start_data_increment();
  const QString refusal = "ID 0x800 не помещается в 11-bit. Выберите 29-bit и переподключитесь.";
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Инкремент данных начат: ID=0x800, задержка 50 мс", "Инкремент: отправка ID=0x800",
                         refusal, "Инкремент данных остановлен из-за несоответствия 11/29-bit."}));
  EXPECT_EQ(w->j2534_status_label->text(), refusal);
  EXPECT_FALSE(w->data_inc_active);

  w->msg_id_edit->setText("0x123");
  fail_next("PassThruWriteMsgs", E::ERR_INVALID_MSG);
  w->start_data_increment();
  EXPECT_EQ(new_log_lines().mid(2), (QStringList{"Ошибка инкремента: " + j2534_error_name(E::ERR_INVALID_MSG),
                                                 "Инкремент данных остановлен из-за ошибки."}));
  EXPECT_FALSE(w->data_inc_active);
  EXPECT_FALSE(w->data_inc_timer->isActive());
  // As with the scan, a failed write must not be recorded as the last transmission.
  EXPECT_NE(w->last_tx_id, 0x123u);
  EXPECT_TRUE(sent_frames("6/14").isEmpty());
}

TEST_F(AutoSend, SweepPauseResumeSendsTheNextValueAndStopLogsCancel) {
  w->msg_id_edit->setText("0x123");
  w->msg_data_edits[0]->setText("00");
  w->msg_dlc_combo->setCurrentIndex(1);
  check_bytes({0});
  w->start_data_increment();
  w->data_inc_pause_button->click();
  EXPECT_EQ(w->data_inc_pause_button->text(), "Продолжить инкремент");
  EXPECT_FALSE(w->data_inc_timer->isActive());
  // Stands for a timer shot that arrives after the pause; it must neither send nor advance the
  // value.
  w->_data_increment_next();
  w->data_inc_pause_button->click();
  // The value was stepped to 01 right after 00 was sent, before the pause, so the resume can send
  // it at once.
  EXPECT_EQ(sent_frames("6/14"), (QStringList{"123 00", "123 01"})) << "no value twice, none skipped";
  w->data_inc_pause_button->click();
  w->data_inc_stop_button->click();
  EXPECT_EQ(new_log_lines().mid(2),
            (QStringList{"Инкремент данных на паузе.", "Инкремент данных продолжен.",
                         "Инкремент: отправка ID=0x123", "Инкремент данных на паузе.", "Отмена"}));
  EXPECT_EQ(w->data_inc_pause_button->text(), "Продолжить инкремент");
  EXPECT_FALSE(w->data_inc_pause_button->isEnabled());
  // The sweep has already been stopped, so a second stop must not log another cancel line.
  w->stop_data_increment();
  EXPECT_TRUE(new_log_lines().isEmpty());
}

}  // namespace
}  // namespace tarkvel
