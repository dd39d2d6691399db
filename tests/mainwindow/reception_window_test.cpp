#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "adapter/j2534_abi.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "adapter/sim_driver.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

#include "mainwindow/sim_window.h"

namespace tarkvel {
namespace {

using test::error_event;
using test::frame_event;
using test::Json;
using test::own_echo_event;
using E = J2534Error;
constexpr uint16_t k614 = J2534_PIN_CAN_06_14;
constexpr uint16_t k311 = J2534_PIN_CAN_03_11;

using ReceptionWindow = test::SimWindow;

TEST_F(ReceptionWindow, ConnectStartsWorkersPerChannelThenTimers) {
  connect_quiet();
  ASSERT_EQ(w->rx_threads.size(), 2u);
  // In the order the channels were opened.
  EXPECT_EQ(w->rx_threads[0]->channel_key, k311);
  EXPECT_EQ(w->rx_threads[1]->channel_key, k614);
  EXPECT_EQ(w->rx_threads[0]->channel_id, *w->j2534_channels.get(k311));
  for (const auto& worker : w->rx_threads) {
    EXPECT_TRUE(worker->is_alive());
    EXPECT_EQ(worker->out_queue, w->rx_queue);
    EXPECT_EQ(worker->stop_event, w->rx_stop_event);
  }
  EXPECT_TRUE(w->bridge_timer->isActive());
  EXPECT_TRUE(w->traffic_timer->isActive());
  EXPECT_TRUE(w->traffic_enabled);
}

TEST_F(ReceptionWindow, DisconnectEndsReceptionBeforeClosingChannels) {
  connect_quiet();
  const auto stop_flag = w->rx_stop_event;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the workers read
  sim.calls();
  w->disconnect_j2534();
  EXPECT_TRUE(stop_flag->load()) << "the old generation's flag stays set";
  EXPECT_FALSE(w->rx_stop_event->load());
  EXPECT_TRUE(w->rx_threads.empty());
  EXPECT_TRUE(w->rx_late_threads.empty());
  EXPECT_FALSE(w->bridge_timer->isActive());
  EXPECT_FALSE(w->traffic_timer->isActive());
  EXPECT_FALSE(w->traffic_enabled);
  const Json calls = sim.calls(true, true);
  std::vector<std::string> after_reads;
  for (const auto& c : calls) {
    if (c["fn"] != "PassThruReadMsgs") {
      after_reads.push_back(c["fn"]);
    } else {
      EXPECT_TRUE(after_reads.empty()) << "a read after " << after_reads.back();
    }
  }
  EXPECT_EQ(after_reads,
            (std::vector<std::string>{"PassThruStopMsgFilter", "PassThruStopMsgFilter", "PassThruDisconnect",
                                      "PassThruDisconnect", "PassThruClose"}));
}

TEST_F(ReceptionWindow, DisconnectWithoutDriverStillStopsReception) {
  w->disconnect_j2534();
  EXPECT_EQ(w->j2534_status_label->text(), "J2534 не подключен.");
  EXPECT_TRUE(w->rx_threads.empty());
  EXPECT_FALSE(w->traffic_timer->isActive());
  EXPECT_FALSE(w->bridge_timer->isActive());
}

TEST_F(ReceptionWindow, StopDiscardsQueuedEventsAndBridgeItems) {
  connect_quiet();
  hold();
  push(frame_event(k614, 0x123, "01"));
  w->_traffic_poll();  // queues the frame for the bridge
  push(frame_event(k614, 0x124, "02"));
  ASSERT_EQ(w->bridge_queue->size(), 1u);
  const auto old_queue = w->rx_queue;
  w->_stop_rx_thread();
  EXPECT_NE(w->rx_queue, old_queue);
  EXPECT_TRUE(w->rx_queue->empty());
  EXPECT_TRUE(w->bridge_queue->empty());
  EXPECT_EQ(w->rx_queue->capacity(), 2000u);
  EXPECT_EQ(w->bridge_queue->capacity(), 20000u);
}

TEST_F(ReceptionWindow, PollKeepsTakingBatchesWhileTheBudgetLasts) {
  connect_quiet();
  hold();
  for (int i = 0; i < 449; ++i) {
    push(frame_event(k614, 0x100 + (i % 4), "01"));
  }
  push(error_event(k614, E::ERR_TIMEOUT));
  // A clock that stands still: one tick empties the queue.
  w->_traffic_poll();
  EXPECT_TRUE(w->rx_queue->empty());

  for (int i = 0; i < 450; ++i) {
    push(frame_event(k614, 0x100, "01"));
  }
  // Each reading 25 ms later: the budget is spent after the first batch.
  w->rx_clock = [this] { return rx_now += 25; };
  w->_traffic_poll();
  EXPECT_EQ(w->rx_queue->size(), 250u);
  w->_traffic_poll();
  EXPECT_EQ(w->rx_queue->size(), 50u);
  w->_traffic_poll();
  EXPECT_TRUE(w->rx_queue->empty());
  w->_traffic_poll();  // an empty queue ends the tick at once

  // While the poll runs, a tick that leaves events has the next follow at
  // once, not a timer interval later.
  w->traffic_timer->start(std::chrono::hours(1));
  for (int i = 0; i < 450; ++i) {
    push(frame_event(k614, 0x100, "01"));
  }
  w->_traffic_poll();
  EXPECT_EQ(w->rx_queue->size(), 250u);
  for (int turn = 0; turn < 10 && !w->rx_queue->empty(); ++turn) {
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(w->rx_queue->empty());
  w->traffic_timer->stop();
}

TEST_F(ReceptionWindow, ReadErrorsNameTheirPinAndRepeatAtMostEvery500ms) {
  connect_quiet();
  hold();
  new_log_lines();
  push(error_event(k311, E::ERR_TIMEOUT));
  push(error_event(k311, E::ERR_TIMEOUT));  // the same error at once: limited
  push(error_event(k614, E::ERR_TIMEOUT));  // another channel: logged
  push(error_event(k311, E::ERR_FAILED));   // another status: logged
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(), (QStringList{"Ошибка чтения [3/11]: ТАЙМАУТ", "Ошибка чтения [6/14]: ТАЙМАУТ",
                                          "Ошибка чтения [3/11]: ОШИБКА ВЫПОЛНЕНИЯ"}));
  rx_now += 499;
  push(error_event(k311, E::ERR_TIMEOUT));
  w->_traffic_poll();
  EXPECT_TRUE(new_log_lines().isEmpty());
  rx_now += 1;
  push(error_event(k311, E::ERR_TIMEOUT));
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Ошибка чтения [3/11]: ТАЙМАУТ"});
}

TEST_F(ReceptionWindow, TheLastLineOfAWorkerThatEndedIsNeverHeldBack) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  new_log_lines();
  RxEvent last = error_event(k614, E::ERR_FAILED);
  last.final = true;
  push(error_event(k614, E::ERR_FAILED));
  push(last);  // right after an equal line
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Ошибка чтения: ОШИБКА ВЫПОЛНЕНИЯ", "Ошибка чтения: ОШИБКА ВЫПОЛНЕНИЯ"}));
}

TEST_F(ReceptionWindow, AWorkerStuckInTheDriverDoesNotHoldTheWindowsEnd) {
  hold();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  auto worker = std::make_unique<RxWorker>(
      [entered, released, token](uint32_t, PASSTHRU_MSG*, uint32_t, uint32_t) {
        entered->set_value();
        released.wait();
        return std::pair<uint32_t, uint32_t>(E::ERR_BUFFER_EMPTY, 0);
      },
      1, k614, w->j2534_lock, w->rx_queue, w->rx_stop_event, w->rx_dropped, w->j2534_lock_owner);
  token.reset();
  worker->start();
  entered->get_future().wait();
  w->rx_threads.push_back(std::move(worker));
  w->rx_exit_wait = std::chrono::milliseconds(50);

  const auto start = std::chrono::steady_clock::now();
  w.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
      << "the window waited for the driver";

  // Once the driver call returns, the worker ends and frees itself.
  release->set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(alive.expired());
}

TEST_F(ReceptionWindow, ReadErrorOfTheOnlyChannelHasNoPin) {
  connect_quiet(J2534_PIN_MODE_06_14);
  hold();
  new_log_lines();
  push(error_event(k614, E::ERR_FAILED));
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Ошибка чтения: ОШИБКА ВЫПОЛНЕНИЯ"});
}

TEST_F(ReceptionWindow, QueueDropsAreCountedAndReportedAtMostEvery500ms) {
  connect_quiet();
  hold();
  new_log_lines();
  w->rx_dropped->fetch_add(5);
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Ошибка чтения: очередь приёма переполнена, потеряно событий: 5"});
  w->rx_dropped->fetch_add(3);
  rx_now += 499;
  w->_traffic_poll();
  EXPECT_TRUE(new_log_lines().isEmpty());
  w->rx_dropped->fetch_add(1);
  rx_now += 1;
  w->_traffic_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Ошибка чтения: очередь приёма переполнена, потеряно событий: 4"});
  w->_traffic_poll();
  EXPECT_TRUE(new_log_lines().isEmpty());
}

TEST_F(ReceptionWindow, FramesEqualToTheLastSendAreOtherNodesFramesUnlessTheDriverMarksThem) {
  connect_quiet();
  hold();
  w->last_tx_id = 0x7E0;
  w->last_tx_payload = QByteArray::fromHex("021001");
  w->last_tx_channel_key = k614;
  w->last_tx_echo_ms = rx_now;
  push(own_echo_event(k614, 0x7E0, "021001"));  // the driver's echo of the send
  push(frame_event(k614, 0x7E0, "021001"));     // a node sending the same frame
  push(frame_event(k614, 0x7E0, "021001"));     // and again
  push(frame_event(k311, 0x7E0, "021001"));     // another bus
  w->_traffic_poll();
  EXPECT_EQ(all_rows(), (QStringList{"RX[6/14] 7E0 02 10 01 2", "RX[3/11] 7E0 02 10 01 1"}));
  EXPECT_EQ(w->bridge_queue->size(), 3u);

  // A marked frame is never a received one, paired with the send or not.
  push(own_echo_event(k614, 0x7E0, "021001"));
  push(own_echo_event(k311, 0x555, "01"));
  w->_traffic_poll();
  EXPECT_EQ(w->bridge_queue->size(), 3u);
  EXPECT_EQ(all_rows(), (QStringList{"RX[6/14] 7E0 02 10 01 2", "RX[3/11] 7E0 02 10 01 1"}));
}

TEST_F(ReceptionWindow, BridgeEchoesArePairedOnlyWhenMarkedAndReadAfterTheWrite) {
  connect_quiet();
  hold();
  const auto remembered = [&] { return w->bridge_recent_tx.get(k311)->size(); };
  {
    const MainWindow::FrameTimeScope written(*w, rx_now);
    w->_remember_bridge_tx(k311, 0x123, QByteArray::fromHex("0102"));
  }
  // The same frame from a node of 3/11: shown and forwarded, the entry kept.
  push(frame_event(k311, 0x123, "0102"));
  // The driver's echo, but read before the write returned: not this write's.
  push(own_echo_event(k311, 0x123, "0102"), rx_now - 1);
  w->_traffic_poll();
  EXPECT_EQ(all_rows(), QStringList{"RX[3/11] 123 01 02 1"});
  EXPECT_EQ(w->bridge_queue->size(), 1u);
  EXPECT_EQ(remembered(), 1u);

  bridge_now += 250;
  push(own_echo_event(k311, 0x123, "0102"));
  w->_traffic_poll();
  EXPECT_EQ(remembered(), 0u) << "the entry is used up";
  EXPECT_EQ(w->bridge_queue->size(), 1u) << "an echo is never forwarded";
  EXPECT_EQ(all_rows(), QStringList{"RX[3/11] 123 01 02 1"});
}

TEST_F(ReceptionWindow, TrafficDisplayOffLeavesOutOnlyTheRows) {
  connect_quiet();
  hold();
  w->_set_traffic_display(false);
  push(frame_event(k614, 0x321, "AA"));
  w->_traffic_poll();
  EXPECT_TRUE(all_rows().isEmpty());
  EXPECT_EQ(w->bridge_queue->size(), 1u);
  w->_set_traffic_display(true);
  push(frame_event(k614, 0x321, "AA"));
  w->_traffic_poll();
  EXPECT_EQ(all_rows(), QStringList{"RX[6/14] 321 AA 1"});
}

TEST_F(ReceptionWindow, ForwardedFramesFollowTheBridgeMode) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  hold();
  w->_bridge_forward_frame(k311, 0x1, QByteArray(), 0);
  EXPECT_TRUE(w->bridge_queue->empty());
  w->_bridge_forward_frame(J2534_PIN_SW_CAN_01, 0x1, QByteArray(), 0);
  EXPECT_TRUE(w->bridge_queue->empty());
  w->_bridge_forward_frame(k614, 0x18FEF100, QByteArray::fromHex("FF00"), J2534_CAN_29BIT_ID);
  const std::optional<BridgeItem> item = w->bridge_queue->try_get();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->source_key, k614);
  EXPECT_EQ(item->target_key, k311);
  EXPECT_EQ(item->channel_id, *w->j2534_channels.get(k311));
  EXPECT_EQ(item->protocol_id, J2534_PROTOCOL_MOXTREL_CAN_PS);
  EXPECT_EQ(item->flags, J2534_CAN_29BIT_ID);
  EXPECT_EQ(item->can_id, 0x18FEF100u);
  EXPECT_EQ(item->payload, QByteArray::fromHex("FF00"));

  // A mode switched off while connected stops forwarding with the next frame.
  select(w->j2534_bridge_mode_combo, J2534_BRIDGE_OFF);
  w->_bridge_forward_frame(k614, 0x1, QByteArray(), 0);
  EXPECT_TRUE(w->bridge_queue->empty());
}

TEST_F(ReceptionWindow, FramesQueuedForTheBridgeAndNeverWrittenAreCounted) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
  hold();
  new_log_lines();
  for (int i = 0; i < 3; ++i) {
    w->_bridge_forward_frame(k614, 0x100, QByteArray::fromHex("01"), 0);
  }
  w->_bridge_forward_frame(k311, 0x200, QByteArray::fromHex("02"), 0);
  // A switch to the other direction drops what 6/14 queued for 3/11.
  select(w->j2534_bridge_mode_combo, J2534_BRIDGE_03_TO_06);
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: отброшено кадров: 3"});
  EXPECT_EQ(w->bridge_queue->size(), 1u);
  // A disconnect drops the rest, and says so too.
  w->disconnect_j2534();
  EXPECT_TRUE(new_log_lines().contains("Bridge 3/11 -> 6/14 ошибка: отброшено кадров: 1"));
}

// Sums the COUNT column of the grouped rows whose DIR text is `dir`.
uint64_t grouped_count(TrafficTableModel* model, const QString& dir) {
  uint64_t total = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, 1).data().toString() == dir) {
      total += model->index(r, 7).data().toString().toULongLong();
    }
  }
  return total;
}

// The PassThruWriteMsgs calls since the last look, as (NumMsgs, Timeout).
std::vector<std::pair<int, int>> bridge_writes(const test::SimDriver& sim) {
  std::vector<std::pair<int, int>> out;
  for (const auto& call : sim.calls()) {
    if (call["fn"] == "PassThruWriteMsgs") {
      out.emplace_back(call["args"]["NumMsgs"].get<int>(), call["args"]["Timeout"].get<int>());
    }
  }
  return out;
}

TEST_F(ReceptionWindow, ATickWritesAllItQueuedForATargetInOneCallThatDoesNotWait) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
  hold();
  sim.control({{"cmd", "bus"}, {"clear", true}});
  for (int i = 0; i < 12; ++i) {
    w->_bridge_forward_frame(k614, 0x200 + i, QByteArray::fromHex("0102"), 0);
  }
  w->_bridge_forward_frame(k311, 0x300, QByteArray::fromHex("03"), 0);
  // Without an open channel nothing is written and the items wait.
  const auto channels = w->j2534_channels;
  w->j2534_channels.clear();
  w->_bridge_tx_poll();
  w->j2534_channels = channels;
  EXPECT_EQ(w->bridge_queue->size(), 13u);

  sim.calls();
  w->_bridge_tx_poll();
  EXPECT_TRUE(w->bridge_queue->empty());
  // One write per target, time-out 0: the driver queues them and returns.
  EXPECT_EQ(bridge_writes(sim), (std::vector<std::pair<int, int>>{{12, 0}, {1, 0}}));
  EXPECT_TRUE(w->j2534_lock.try_lock()) << "the adapter lock was released";
  w->j2534_lock.unlock();
  EXPECT_GE(w->bridge_tick_lock_us, 0);
  // The frames take about 3 ms on the bus, in the order they came.
  QStringList on_311;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((on_311 = bus_frames("3/11")).size() < 12 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(on_311.size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(on_311[i], QString::number(0x200 + i, 16).toUpper() + " 01 02 channel");
  }
  EXPECT_EQ(w->bridge_recent_tx.get(k311)->size(), 12u);
  EXPECT_EQ(w->bridge_recent_tx.get(k614)->size(), 1u);
  // Shown as sent frames of the target bus.
  EXPECT_EQ(rows(w->traffic_window->traffic_03_11_model).size(), 12);
  EXPECT_EQ(rows(w->traffic_window->traffic_06_14_model).size(), 1);
  EXPECT_TRUE(all_rows().front().startsWith("TX[3/11] 200 01 02"));
}

TEST_F(ReceptionWindow, SwitchingTheBridgeDropsWhatIsQueuedForADirectionNoLongerBridged) {
  // Each case queues frames both ways, then changes the selectors; the ticks
  // after it write only what the new setting still bridges.
  struct Case {
    std::vector<std::pair<QComboBox * MainWindow::*, const char*>> switches;
    QStringList on_311;
    QStringList on_614;
  };
  const auto bridge = &MainWindow::j2534_bridge_mode_combo;
  const QStringList from_614 = {"200 01 channel", "201 01 channel", "202 01 channel"};
  const QStringList from_311 = {"300 02 channel", "301 02 channel", "302 02 channel"};
  const std::vector<Case> cases = {
      {{{bridge, J2534_BRIDGE_06_TO_03}}, from_614, {}},
      {{{bridge, J2534_BRIDGE_03_TO_06}}, {}, from_311},
      {{{bridge, J2534_BRIDGE_OFF}}, {}, {}},
      // Off and on again before a tick: what was queued before stays dropped.
      {{{bridge, J2534_BRIDGE_OFF}, {bridge, J2534_BRIDGE_BOTH}}, {}, {}},
      {{{&MainWindow::j2534_pin_mode_combo, J2534_PIN_MODE_06_14}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.back().second);
    w->disconnect_j2534();
    connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
    hold();
    sim.control({{"cmd", "bus"}, {"clear", true}});
    for (int i = 0; i < 3; ++i) {
      w->_bridge_forward_frame(k614, 0x200 + i, QByteArray::fromHex("01"), 0);
      w->_bridge_forward_frame(k311, 0x300 + i, QByteArray::fromHex("02"), 0);
    }
    for (const auto& [combo, data] : c.switches) {
      select((*w).*combo, data);
    }
    EXPECT_EQ(w->bridge_queue->size(), static_cast<std::size_t>(c.on_311.size() + c.on_614.size()))
        << "dropped at the switch";
    w->_bridge_tx_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 3 frames take 0.7 ms
    EXPECT_EQ(bus_frames("3/11"), c.on_311);
    EXPECT_EQ(bus_frames("6/14"), c.on_614);
  }
}

TEST_F(ReceptionWindow, NothingWrittenBeforeASwitchGoesOutAfterItFromTheDriversQueue) {
  // The target acknowledges nothing for a while, so the frames the tick wrote
  // wait in the driver's transmit queue when the direction is switched off.
  struct Case {
    const char* bridge_mode;
    const char* pin_mode;
    QStringList on_311;  // once the target takes frames again
  };
  const QStringList written = {"200 01 channel", "201 01 channel"};
  for (const Case& c :
       {Case{J2534_BRIDGE_OFF, J2534_PIN_MODE_BOTH, {}}, Case{J2534_BRIDGE_03_TO_06, J2534_PIN_MODE_BOTH, {}},
        Case{J2534_BRIDGE_BOTH, J2534_PIN_MODE_06_14, {}},
        // A switch that keeps the direction leaves the driver's queue alone.
        Case{J2534_BRIDGE_06_TO_03, J2534_PIN_MODE_BOTH, written}}) {
    SCOPED_TRACE(std::string(c.bridge_mode) + " " + c.pin_mode);
    w->disconnect_j2534();
    connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
    hold();
    sim.control({{"cmd", "no_ack"}, {"bus", "3/11"}, {"ms", 300}});
    sim.control({{"cmd", "bus"}, {"clear", true}});
    for (int i = 0; i < 2; ++i) {
      w->_bridge_forward_frame(k614, 0x200 + i, QByteArray::fromHex("01"), 0);
    }
    w->_bridge_tx_poll();
    sim.calls();
    new_log_lines();
    select(w->j2534_pin_mode_combo, c.pin_mode);
    if (std::strcmp(c.pin_mode, J2534_PIN_MODE_BOTH) == 0) {
      select(w->j2534_bridge_mode_combo, c.bridge_mode);
    }
    const std::vector<std::string> expected_calls =
        c.on_311.isEmpty() ? std::vector<std::string>{"PassThruIoctl"} : std::vector<std::string>{};
    EXPECT_EQ(test::SimDriver::names(sim.calls()), expected_calls);
    // Shown as sent and taken back: said with their count.
    EXPECT_EQ(
        new_log_lines().filter("Bridge"),
        c.on_311.isEmpty()
            ? QStringList{"Bridge 6/14 -> 3/11 ошибка: буфер передачи очищен, не отправлено кадров: около 2"}
            : QStringList{});
    // Well past the hold; a frame still queued goes out as soon as it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus_frames("3/11").size() < c.on_311.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(bus_frames("3/11"), c.on_311);
  }
}

TEST_F(ReceptionWindow, BridgedFramesMakeNoRowWhenSentFramesAreHidden) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  hold();
  w->show_tx_checkbox->setChecked(false);
  w->_bridge_forward_frame(k614, 0x200, QByteArray::fromHex("01"), 0);
  w->_bridge_tx_poll();
  EXPECT_TRUE(all_rows().isEmpty());
  EXPECT_EQ(w->bridge_recent_tx.get(k311)->size(), 1u);
}

TEST_F(ReceptionWindow, AFullTargetTakesWhatFitsAndTheRestIsCountedAtMostEvery500ms) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
  hold();
  new_log_lines();
  // The driver takes 3 of 5.
  sim.control({{"cmd", "fail"},
               {"function", "PassThruWriteMsgs"},
               {"status", E::ERR_BUFFER_FULL},
               {"count", 3},
               {"nth", 1}});
  for (int i = 0; i < 5; ++i) {
    w->_bridge_forward_frame(k614, 0x200 + i, QByteArray::fromHex("01"), 0);
  }
  w->_bridge_tx_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: отброшено кадров: 2"});
  // The three it took are forwarded: remembered and shown.
  ASSERT_EQ(w->bridge_recent_tx.get(k311)->size(), 3u);
  EXPECT_EQ(w->bridge_recent_tx.get(k311)->back().can_id, 0x202u);
  EXPECT_EQ(rows(w->traffic_window->traffic_03_11_model).size(), 3);

  // More refused within 500 ms are added up and said once the interval is over,
  // also by a tick that writes nothing; the other direction is counted apart.
  sim.control({{"cmd", "fail"},
               {"function", "PassThruWriteMsgs"},
               {"status", E::ERR_BUFFER_FULL},
               {"count", 0},
               {"every", true}});
  for (int i = 0; i < 4; ++i) {
    w->_bridge_forward_frame(k614, 0x300, QByteArray(), 0);
    w->_bridge_tx_poll();
  }
  w->_bridge_forward_frame(k311, 0x400, QByteArray(), 0);
  w->_bridge_tx_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 3/11 -> 6/14 ошибка: отброшено кадров: 1"});
  bridge_now += 499;
  w->_bridge_tx_poll();
  EXPECT_TRUE(new_log_lines().isEmpty());
  bridge_now += 1;
  w->_bridge_tx_poll();
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: отброшено кадров: 4"});
  // The direction is never stopped: the next frame is queued and written.
  w->_bridge_forward_frame(k614, 0x301, QByteArray(), 0);
  EXPECT_EQ(w->bridge_queue->size(), 1u);
  sim.calls();
  w->_bridge_tx_poll();
  EXPECT_EQ(bridge_writes(sim).size(), 1u);

  // What is left when the bridge stops is said at once.
  w->_bridge_forward_frame(k614, 0x302, QByteArray(), 0);
  w->_bridge_tx_poll();
  EXPECT_TRUE(new_log_lines().isEmpty());
  w->_stop_bridge_thread();
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: отброшено кадров: 2"});
  sim.control({{"cmd", "fail"}, {"clear", true}});
}

// Replies of a driver that did not say it took the frames: none is shown as
// sent, every one is counted in the drop line, the status is said, and where
// the driver may still hold them, switching the direction off takes them back.
TEST_F(ReceptionWindow, FramesTheDriverDidNotConfirmAreCountedAndNeverShown) {
  struct Case {
    const char* name;
    std::function<void()> plant;  // makes the next write fail so
    QString status_line;          // its start; empty: none
    bool once;                    // only the next write fails
    bool may_hold;                // the driver may keep what it was given
  };
  const QString prefix = "Bridge 6/14 -> 3/11 ошибка: ";
  const std::vector<Case> cases = {
      // The count left as it was given: no word of what was taken.
      {"full, count untouched",
       [&] {
         sim.control({{"cmd", "fail"},
                      {"function", "PassThruWriteMsgs"},
                      {"status", E::ERR_BUFFER_FULL},
                      {"nth", 1}});
       },
       "", true, true},
      // A driver that answers a write without a time-out with ERR_TIMEOUT
      // and keeps the frames, sending them once the bus takes them.
      {"time-out, frames kept",
       [&] {
         sim.control({{"cmd", "write_timeout"}, {"mode", "at_once"}});
         sim.control({{"cmd", "no_ack"}, {"bus", "3/11"}, {"ms", 300}});
       },
       prefix + "ТАЙМАУТ", false, true},
      {"fault inside the driver",
       [&] {
         w->j2534_api->set_fault_seam(
             [](const char* name) { return std::strcmp(name, "PassThruWriteMsgs") == 0; });
       },
       prefix + "исключение DLL: ", true, true},
      {"channel gone",
       [&] {
         sim.control({{"cmd", "fail"},
                      {"function", "PassThruWriteMsgs"},
                      {"status", E::ERR_INVALID_CHANNEL_ID},
                      {"nth", 1}});
       },
       prefix + j2534_error_name(E::ERR_INVALID_CHANNEL_ID), true, false},
  };
  const auto sent_shown = [this] {
    w->traffic_window->_flush_pending();
    return grouped_count(w->traffic_window->traffic_03_11_model, "TX[3/11]");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_now += 1000;  // past the limit on repeated lines
    w->disconnect_j2534();
    connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
    hold();
    sim.control({{"cmd", "bus"}, {"clear", true}});
    new_log_lines();
    c.plant();
    for (int i = 0; i < 4; ++i) {
      w->_bridge_forward_frame(k614, 0x201 + i, QByteArray::fromHex("01"), 0);
    }
    const uint64_t shown = sent_shown();  // of the cases before
    sim.calls();
    w->_bridge_tx_poll();
    w->j2534_api->set_fault_seam(nullptr);
    EXPECT_LE(bridge_writes(sim).size(), 1u) << "the first reply ends the tick's writes";
    EXPECT_TRUE(w->j2534_lock.try_lock()) << "the adapter lock was released";
    w->j2534_lock.unlock();
    const QStringList lines = new_log_lines();
    EXPECT_EQ(lines.size(), c.status_line.isEmpty() ? 1 : 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), prefix + "отброшено кадров: 4");
    if (!c.status_line.isEmpty()) {
      EXPECT_TRUE(lines.value(0).startsWith(c.status_line)) << lines.value(0).toStdString();
    }
    EXPECT_EQ(sent_shown(), shown);
    EXPECT_TRUE(w->bridge_recent_tx.get(k311)->empty());
    EXPECT_EQ(w->bridge_directions_written.count({k614, k311}), c.may_hold ? 1u : 0u);
    if (c.once) {
      // No back-off: the next frame is written and shown as usual.
      sim.control({{"cmd", "fail"}, {"clear", true}});
      w->_bridge_forward_frame(k614, 0x2FF, QByteArray(), 0);
      w->_bridge_tx_poll();
      EXPECT_EQ(sent_shown(), shown + 1);
      EXPECT_EQ(w->bridge_recent_tx.get(k311)->size(), 1u);
      continue;
    }
    // Switched off while the driver keeps them: they are taken back, and
    // well past the hold none has gone out.
    sim.calls();
    select(w->j2534_bridge_mode_combo, J2534_BRIDGE_OFF);
    EXPECT_EQ(test::SimDriver::names(sim.calls()), std::vector<std::string>{"PassThruIoctl"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(bus_frames("3/11").isEmpty()) << bus_frames("3/11").join(", ").toStdString();
  }
}

TEST_F(ReceptionWindow, ARecordTheTargetRefusesCostsOnlyItself) {
  // 11-bit channels: an identifier above 0x7FF is refused, and the driver,
  // checking every record before it queues any, refuses the write with it.
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  hold();
  sim.control({{"cmd", "bus"}, {"clear", true}});
  new_log_lines();
  for (uint32_t id : {0x201u, 0x202u, 0x800u, 0x203u, 0x204u, 0x205u}) {
    w->_bridge_forward_frame(k614, id, QByteArray::fromHex("01"), 0);
  }
  sim.calls();
  w->_bridge_tx_poll();
  const std::vector<std::pair<int, int>> writes = bridge_writes(sim);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), std::make_pair(6, 0));
  EXPECT_LE(writes.size(), 7u);
  EXPECT_EQ(new_log_lines(),
            (QStringList{"Bridge 6/14 -> 3/11 ошибка: " + j2534_error_name(E::ERR_INVALID_MSG),
                         "Bridge 6/14 -> 3/11 ошибка: отброшено кадров: 1"}));
  const QStringList others = {"201 01 channel", "202 01 channel", "203 01 channel", "204 01 channel",
                              "205 01 channel"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bus_frames("3/11").size() < others.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(bus_frames("3/11"), others) << "the others, in their order";
  QStringList shown = rows(w->traffic_window->traffic_03_11_model);
  ASSERT_EQ(shown.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(shown[i].startsWith("TX[3/11] " + others[i].left(3) + " ")) << shown[i].toStdString();
  }
  EXPECT_EQ(w->bridge_recent_tx.get(k311)->size(), 5u);
}

TEST_F(ReceptionWindow, AFastBusIntoASlowOneKeepsTheDriversQueueShort) {
  // 500 kbit/s into 125 kbit/s: an 8-byte frame takes 0.91 to 1.1 ms there,
  // so about 100 ms of them are 91 to 110 frames.
  w->j2534_baud_03_11_combo->setCurrentIndex(w->j2534_baud_03_11_combo->findData(125000));
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  hold();
  sim.control({{"cmd", "bus"}, {"clear", true}});
  new_log_lines();
  const auto forward = [&](int count, uint8_t tag) {
    for (int i = 0; i < count; ++i) {
      QByteArray data = QByteArray::fromHex("0011223344556677");
      data[0] = static_cast<char>(tag);
      data[1] = static_cast<char>(i);
      w->_bridge_forward_frame(k614, 0x100 + static_cast<uint32_t>(i % 0x400), data, 0);
    }
  };
  const auto shown = [this] {
    w->traffic_window->_flush_pending();
    return static_cast<int>(grouped_count(w->traffic_window->traffic_03_11_model, "TX[3/11]"));
  };
  const auto dropped = [&] {
    const QString text = "Bridge 6/14 -> 3/11 ошибка: отброшено кадров: ";
    const QStringList lines = new_log_lines().filter(text);
    return lines.size() == 1 ? lines[0].mid(text.size()).toInt() : -1;
  };
  // A second of the fast bus at once: about 100 ms of it is written.
  forward(1000, 1);
  w->_bridge_tx_poll();
  const int first = shown();
  EXPECT_GE(first, 91);
  EXPECT_LE(first, 110);
  EXPECT_EQ(dropped(), 1000 - first);

  // 50 ms later half of it has gone, but 20 frames of other nodes on the slow
  // bus took 18 to 22 ms of those, and as they go on taking a tenth of the
  // bus, ours wait a tenth longer: room for about 20 ms, 15 to 26 frames.
  rx_now += 50;
  for (int i = 0; i < 20; ++i) {
    push(frame_event(k311, 0x700 + i, "0011223344556677"), rx_now - 45 + 2 * i);
  }
  w->_traffic_poll();
  forward(200, 2);
  bridge_now += 500;  // past the limit on repeated lines
  w->_bridge_tx_poll();
  const int second = shown() - first;
  EXPECT_GE(second, 15);
  EXPECT_LE(second, 26);
  EXPECT_EQ(dropped(), 200 - second);

  // A send of the user's own on the slow bus, with a time-out of 500 ms, goes
  // out behind what the driver holds.
  w->j2534_tx_bus_combo->setCurrentIndex(w->j2534_tx_bus_combo->findData(static_cast<int>(k311)));
  composer_as_built();
  w->msg_timeout_edit->setText("500");
  w->send_j2534_message();
  EXPECT_EQ(log_lines().filter("Запись"), QStringList{"Запись выполнена, сообщений=1"});
  // Every frame shown as sent is on the slow bus, and no other.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QStringList on_311;
  while ((on_311 = bus_frames("3/11")).size() < first + second + 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(bus_frames("3/11").size(), first + second + 1);
  EXPECT_EQ(shown(), first + second + 1);
  EXPECT_TRUE(bus_frames("3/11").last().startsWith("7E0 02 10 01"));
}

TEST_F(ReceptionWindow, FullBridgeQueueDropsAndLogsAtMostEvery500ms) {
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  hold();
  new_log_lines();
  for (int i = 0; i < w->bridge_queue_max; ++i) {
    w->_bridge_forward_frame(k614, 0x100, QByteArray(), 0);
  }
  EXPECT_TRUE(new_log_lines().isEmpty());
  w->_bridge_forward_frame(k614, 0x101, QByteArray(), 0);
  w->_bridge_forward_frame(k614, 0x102, QByteArray(), 0);
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: очередь переполнена"});
  bridge_now += 499;
  w->_bridge_forward_frame(k614, 0x103, QByteArray(), 0);
  EXPECT_TRUE(new_log_lines().isEmpty());
  bridge_now += 1;
  w->_bridge_forward_frame(k614, 0x104, QByteArray(), 0);
  EXPECT_EQ(new_log_lines(), QStringList{"Bridge 6/14 -> 3/11 ошибка: очередь переполнена"});
  EXPECT_EQ(w->bridge_queue->size(), 20000u);
}

TEST_F(ReceptionWindow, ColumnsFollowTheSelectorsAtTheMomentOfTheCall) {
  EXPECT_EQ(w->_current_ms(), 0) << "no connect yet";
  EXPECT_EQ(w->_format_can_columns("RX", 0x7E8, QByteArray::fromHex("41207F")),
            (QStringList{"0", "RX", "7E8", "3", "41 20 7F", "A .", "", ""}));
  connect_quiet();
  hold();
  w->j2534_tx_bus_combo->setCurrentIndex(w->j2534_tx_bus_combo->findData(static_cast<int>(k311)));
  select(w->time_format_combo, "hms");
  select(w->j2534_id_mode, "0x100");
  EXPECT_TRUE(w->_is_extended_id_mode());
  // A sent frame without a channel names the send bus.
  EXPECT_EQ(w->_format_can_columns("TX", 0x7E8, QByteArray::fromHex("01"), 65432),
            (QStringList{"01:05:432", "TX[3/11]", "000007E8", "1", "01", ".", "", ""}));
  EXPECT_EQ(w->_format_can_columns("RX", 0x7E8, QByteArray(), 0, k614)[1], "RX[6/14]");
  select(w->j2534_id_mode, "0x00");
  EXPECT_FALSE(w->_is_extended_id_mode());

  PASSTHRU_MSG msg{};
  const QByteArray bytes = QByteArray::fromHex("000007E80102");
  std::memcpy(msg.Data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  msg.DataSize = 6;
  EXPECT_EQ(MainWindow::_decode_msg(msg), std::make_pair(0x7E8u, QByteArray::fromHex("0102")));
  msg.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
  EXPECT_THROW(MainWindow::_decode_msg(msg), std::out_of_range);
}

// Waits, running the event loop, until `done` holds or 10 s have passed.
template <typename F>
bool run_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(ReceptionWindow, LiveTrafficReachesTheTablesAndTheOtherBus) {
  // The simulated nodes' own frames: 0x0C9 every 20 ms on 6/14, 0x0CF00400 every 50 ms on 3/11.
  // Channels that take both identifier kinds.
  w->j2534_flags_edit->setText("0x800");
  connect_to(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
  auto shown = [this](TrafficTableModel* model, const QString& dir_id) {
    for (const QString& row : rows(model)) {
      if (row.startsWith(dir_id)) {
        return true;
      }
    }
    return false;
  };
  auto bridged = [this](const char* bus, const QString& id) {
    for (const QString& f : bus_frames(bus)) {
      if (f.startsWith(id + " ") && f.endsWith(" channel")) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(run_until([&] {
    return shown(w->traffic_window->traffic_06_14_model, "RX[6/14] C9 ") &&
           shown(w->traffic_window->traffic_03_11_model, "RX[3/11] 0CF00400 ") && bridged("3/11", "C9") &&
           bridged("6/14", "CF00400");
  })) << all_rows().join(", ").toStdString()
      << " | " << bus_frames("3/11").mid(0, 5).join(", ").toStdString();
  EXPECT_TRUE(shown(w->traffic_window->traffic_03_11_model, "TX[3/11] C9 "));
  // Nothing the bridge wrote came back to the bus it was read from.
  EXPECT_FALSE(bridged("6/14", "C9"));
  EXPECT_FALSE(bridged("3/11", "CF00400"));
}

TEST_F(ReceptionWindow, AtAnOrdinaryLoadEveryFrameIsForwardedOnceAndInOrder) {
  // 50 identifiers on each bus every 100 ms, a counter in byte 0, so every
  // frame of 6 s is told apart: 500 frames/s a bus, a ninth of 500 kbit/s
  // (the nodes speak at the channels' rate). A bridge that forwards less than
  // the buses carry fills its queue within that time.
  sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
  connect_to(J2534_PIN_MODE_BOTH, J2534_BRIDGE_BOTH);
  // No rows: the bus log alone says what was read and forwarded, and a
  // sanitized build on a busy machine keeps up with reading.
  w->_set_traffic_display(false);
  w->show_tx_checkbox->setChecked(false);
  Json buses = Json::object();
  for (const auto& [bus, first_id] : {std::pair<const char*, int>{"6/14", 0x100}, {"3/11", 0x500}}) {
    Json nodes = Json::array();
    for (int i = 0; i < 50; ++i) {
      nodes.push_back({{"name", "n" + std::to_string(i)},
                       {"id", first_id + i},
                       {"period_ms", 100},
                       {"offset_ms", 2 * i},
                       {"data", "00 11 22 33 44 55 66 77"},
                       {"counters", {{{"byte", 0}}}}});
    }
    buses[bus] = {{"cyclic", nodes}};
  }
  sim.control({{"cmd", "bus"}, {"clear", true}});
  sim.control({{"cmd", "scenario"}, {"scenario", {{"buses", buses}}}});
  QEventLoop loop;
  QTimer::singleShot(6000, &loop, &QEventLoop::quit);
  loop.exec();
  sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});

  // Per bus, the frames its nodes sent and those the bridge wrote there, in bus order.
  const auto split = [this](const char* bus) {
    std::pair<QStringList, QStringList> out;
    for (QString f : bus_frames(bus)) {
      const bool ours = f.endsWith(" channel");
      f = f.section(' ', 0, -2);
      (ours ? out.second : out.first) << f;
    }
    return out;
  };
  // The nodes have stopped: what they sent is on the bus log. The window then
  // handles what it read and the bridge writes it; the bus log is read once
  // more when the drivers' queues have drained.
  const QStringList sent_614 = split("6/14").first;
  const QStringList sent_311 = split("3/11").first;
  ASSERT_FALSE(sent_614.isEmpty());
  ASSERT_FALSE(sent_311.isEmpty());
  const auto run_for = [](int ms) {
    QEventLoop drain;
    QTimer::singleShot(ms, &drain, &QEventLoop::quit);
    drain.exec();
  };
  run_for(500);
  EXPECT_TRUE(run_until([&] { return w->rx_queue->empty() && w->bridge_queue->empty(); }));
  run_for(300);
  EXPECT_EQ(split("3/11").second, sent_614) << "each frame of 6/14 once on 3/11, in its order";
  EXPECT_EQ(split("6/14").second, sent_311) << "each frame of 3/11 once on 6/14, in its order";
  // Nothing was lost on reception or in the bridge.
  for (const char* loss : {"потеряно", "ПЕРЕПОЛНЕНИЕ", "Bridge"}) {
    EXPECT_TRUE(log_lines().filter(QString::fromUtf8(loss)).isEmpty())
        << log_lines().join('\n').toStdString();
  }
}

TEST_F(ReceptionWindow, BridgeOverABusyBusCostsNoReceivedFrameAndForwardsEachOnce) {
  sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
  w->traffic_window->group_by_id_checkbox->setChecked(true);
  connect_to(J2534_PIN_MODE_BOTH, J2534_BRIDGE_06_TO_03);
  // 3/11 busy for 5 s with frames at 10 kbit/s, which its channel does not
  // hear, all offered at once: each bridged frame waits for the one on the wire.
  Json line = Json::array();
  for (int i = 0; i < 440; ++i) {
    line.push_back({{"id", "0x7FF"}, {"data", "00 00 00 00 00 00 00 00"}, {"bitrate", 10000}});
  }
  sim.control({{"cmd", "bus"}, {"clear", true}});
  // A quarter of 6/14, all of it forwarded and shown twice (received and sent).
  sim.control(
      {{"cmd", "scenario"},
       {"scenario", {{"buses", {{"6/14", {{"load", {{"percent", 25}, {"id", "0x123"}, {"dlc", 8}}}}}}}}}});
  sim.control({{"cmd", "inject"}, {"bus", "3/11"}, {"frames", line}});
  QEventLoop loop;
  QTimer::singleShot(6000, &loop, &QEventLoop::quit);
  loop.exec();
  sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});

  // The bus log is read again until the window has handled what it holds: a
  // frame still on its way when the load stopped reaches both only later.
  QStringList sent_614;
  const auto read_sent_614 = [&] {
    sent_614.clear();
    for (const QString& f : bus_frames("6/14")) {
      if (!f.endsWith(" channel")) {
        sent_614 << f;
      }
    }
  };
  TrafficTableModel* model = w->traffic_window->traffic_table_model;
  EXPECT_TRUE(run_until([&] {
    w->traffic_window->_flush_pending();
    read_sent_614();
    return grouped_count(model, "RX[6/14]") == static_cast<uint64_t>(sent_614.size());
  }));
  EXPECT_EQ(grouped_count(model, "RX[6/14]"), static_cast<uint64_t>(sent_614.size()))
      << log_lines().join('\n').toStdString();
  EXPECT_TRUE(log_lines().filter("ПЕРЕПОЛНЕНИЕ").isEmpty()) << log_lines().join('\n').toStdString();

  // What the driver still holds for 3/11 goes out before the bus is read.
  QEventLoop drain;
  QTimer::singleShot(500, &drain, &QEventLoop::quit);
  drain.exec();

  // Each frame on 3/11 from the bridge is a frame of 6/14 (the load node
  // numbers its frames), there once, and the program says it forwarded it.
  // The log is read again: a frame on the wire at the first reading is on
  // 6/14 by now, and may have been forwarded.
  read_sent_614();
  const QSet<QString> on_614(sent_614.begin(), sent_614.end());
  QSet<QString> bridged;
  QStringList from_bridge;
  // A forwarded frame shows as written before the other bus has sent it.
  EXPECT_TRUE(run_until([&] {
    w->traffic_window->_flush_pending();
    from_bridge = bus_frames("3/11").filter(QRegularExpression(" channel$"));
    return grouped_count(model, "TX[3/11]") == static_cast<uint64_t>(from_bridge.size());
  }));
  for (QString f : from_bridge) {
    f.chop(QStringLiteral(" channel").size());
    EXPECT_TRUE(on_614.contains(f + " load")) << f.toStdString();
    EXPECT_FALSE(bridged.contains(f)) << "written twice: " << f.toStdString();
    bridged.insert(f);
  }
  EXPECT_FALSE(bridged.isEmpty()) << "forwarding went on once 3/11 was free";
  EXPECT_EQ(grouped_count(model, "TX[3/11]"), static_cast<uint64_t>(bridged.size()));
}

// A channel whose driver has a frame ready whenever the bus, full at
// `frames_per_s`, would have ended one, until `stop` is set: the workers read
// at the bus's own pace, whatever a simulated adapter costs under sanitizers.
class FullBus {
 public:
  FullBus(uint32_t frames_per_s, uint32_t first_id)
      : period_(std::chrono::nanoseconds(std::chrono::seconds(1)) / frames_per_s), id_(first_id) {}

  RxReadFn reader() {
    return [this](uint32_t, PASSTHRU_MSG* msgs, uint32_t num_msgs, uint32_t) {
      const auto now = std::chrono::steady_clock::now();
      uint32_t n = 0;
      while (n < num_msgs && !stop.load() && now >= due_) {
        due_ = std::max(due_ + period_, now - std::chrono::milliseconds(5));
        const uint32_t id = id_ + static_cast<uint32_t>(sent % 600);
        const uint8_t bytes[] = {0,
                                 static_cast<uint8_t>(id >> 16),
                                 static_cast<uint8_t>(id >> 8),
                                 static_cast<uint8_t>(id),
                                 1,
                                 2,
                                 3,
                                 4,
                                 5,
                                 6,
                                 7,
                                 8};
        std::memcpy(msgs[n].Data, bytes, sizeof bytes);
        msgs[n].DataSize = sizeof bytes;
        ++sent;
        ++n;
      }
      return std::pair<uint32_t, uint32_t>(n == 0 ? E::ERR_BUFFER_EMPTY : E::STATUS_NOERROR, n);
    };
  }

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};

 private:
  const std::chrono::nanoseconds period_;
  const uint32_t id_;
  std::chrono::steady_clock::time_point due_ = std::chrono::steady_clock::now();
};

// The window held for seconds (a long trace opened, millions of rows cleared)
// while both buses are full: the workers go on reading, and once the window is
// free again every frame of both buses is in the tables.
TEST_F(ReceptionWindow, AHoldOfTheWindowForSecondsAtFullLoadLosesNoFrame) {
  w->traffic_window->group_by_id_checkbox->setChecked(true);
  for (QComboBox* baud : {w->j2534_baud_06_14_combo, w->j2534_baud_03_11_combo}) {
    baud->setCurrentIndex(baud->findData(500000));
  }
  connect_quiet(J2534_PIN_MODE_BOTH, J2534_BRIDGE_OFF);
  const std::size_t capacity = w->_rx_queue_capacity();
  EXPECT_GE(capacity, 2u * 4386u * 10u) << "ten seconds of two full 500 kbit/s buses";
  // The connection's workers make way for two that read full buses.
  w->_stop_rx_thread();
  w->rx_queue = std::make_shared<BoundedQueue<RxEvent>>(capacity);
  FullBus bus_614(4386, 0x100), bus_311(4386, 0x400);
  for (auto [key, bus] : {std::make_pair(k614, &bus_614), std::make_pair(k311, &bus_311)}) {
    auto worker = std::make_unique<RxWorker>(bus->reader(), 1, key, w->j2534_lock, w->rx_queue,
                                             w->rx_stop_event, w->rx_dropped, w->j2534_lock_owner);
    worker->start();
    w->rx_threads.push_back(std::move(worker));
  }
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the window does nothing
  bus_614.stop = true;
  bus_311.stop = true;

  TrafficTableModel* model = w->traffic_window->traffic_table_model;
  const auto shown_count = [&] {
    w->traffic_window->_flush_pending();
    return grouped_count(model, "RX[6/14]") + grouped_count(model, "RX[3/11]");
  };
  const uint64_t on_buses = bus_614.sent + bus_311.sent;
  EXPECT_GT(on_buses, 2u * 4386u * 3u) << "both buses carried frames while the window was held";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shown_count() < on_buses && std::chrono::steady_clock::now() < deadline) {
    QEventLoop wait;
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
  }
  EXPECT_EQ(shown_count(), on_buses);
  EXPECT_EQ(w->rx_dropped->load(), 0u);
  EXPECT_TRUE(log_lines().filter("очередь приёма переполнена").isEmpty())
      << log_lines().join('\n').toStdString();
}

}  // namespace
}  // namespace tarkvel
