// A main window in a private data folder, connected to the simulated adapter,
// with what the window tests of reception and sending share.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#include "adapter/j2534_abi.h"
#include "adapter/sim_driver.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

// Readable texts in the failures of the window tests.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace tarkvel::test {

inline RxEvent frame_event(uint16_t key, uint32_t can_id, const char* payload_hex, uint32_t flag = 0) {
  RxEvent e;
  e.kind = RxEvent::Kind::Msg;
  e.channel_key = key;
  e.can_id = can_id;
  e.payload = QByteArray::fromHex(payload_hex);
  e.is_29bit = flag;
  return e;
}

// A frame the driver marks as the channel's own write come back (loopback).
inline RxEvent own_echo_event(uint16_t key, uint32_t can_id, const char* payload_hex) {
  RxEvent e = frame_event(key, can_id, payload_hex);
  e.own_tx = true;
  return e;
}

inline RxEvent error_event(uint16_t key, uint32_t status) {
  RxEvent e;
  e.kind = RxEvent::Kind::Error;
  e.channel_key = key;
  e.status = status;
  return e;
}

// A window in a private data folder, connected to the simulated adapter.
// Unless a test runs the event loop, the workers and timers are held and the
// handlers are called by hand on clocks the test sets.
class SimWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QDir().mkpath(tmp.path() + "/passthru");
    test::write_bytes(tmp.path() + "/passthru/sim.json",
                      QByteArray(R"({"Name": "Симулятор PassThru", "FunctionLibrary": ")") + sim.library() +
                          R"(", "Vendor": "Tarkvel", "Version": "1.0"})");
    sim.reset();
    w = std::make_unique<MainWindow>();
  }

  void TearDown() override {
    if (w) {
      w->disconnect_j2534();
      w.reset();
    }
    sim.reset();
  }

  // The message fields as the construction builds them: the start applies
  // the selected request template over them.
  void composer_as_built() {
    w->msg_id_edit->setText("0x7E0");
    const QStringList bytes = {"02", "10", "01", "", "", "", "", ""};
    for (int i = 0; i < bytes.size(); ++i) {
      w->msg_data_edits[static_cast<std::size_t>(i)]->setText(bytes[i]);
    }
    w->msg_dlc_combo->setCurrentIndex(3);
  }

  void select(QComboBox* combo, const char* data) {
    const int index = combo->findData(QString::fromLatin1(data));
    ASSERT_GE(index, 0) << data;
    combo->setCurrentIndex(index);
  }

  // Connects with buses that carry nothing but what a test puts on them.
  void connect_quiet(const char* pin_mode = J2534_PIN_MODE_BOTH,
                     const char* bridge_mode = J2534_BRIDGE_BOTH) {
    sim.control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    connect_to(pin_mode, bridge_mode);
  }

  void connect_to(const char* pin_mode, const char* bridge_mode) {
    select(w->j2534_pin_mode_combo, pin_mode);
    if (std::strcmp(pin_mode, J2534_PIN_MODE_BOTH) == 0) {
      select(w->j2534_bridge_mode_combo, bridge_mode);
    }
    w->connect_j2534();
    ASSERT_TRUE(w->j2534_status_label->text().startsWith("J2534 подключен"))
        << w->j2534_status_label->text().toStdString();
  }

  // Stops the workers and timers; the queues stay for the test to fill.
  void hold() {
    w->traffic_timer->stop();
    w->_stop_rx_thread();
    w->rx_clock = [this] { return rx_now; };
    w->bridge_clock = [this] { return bridge_now; };
  }

  // Queues an event read now on the reception clock, or at `read_ms`.
  void push(RxEvent e, std::optional<int64_t> read_ms = std::nullopt) {
    e.read_ms = read_ms ? *read_ms : w->rx_clock();
    ASSERT_TRUE(w->rx_queue->try_put(e));
  }

  // Opens the trace the dialog answers, then waits for its read and fills the
  // table by calling the fill's ticks.
  void open_trace() {
    w->open_trace_log();
    finish_trace_open();
  }
  void finish_trace_open() {
    if (w->trace_opener) {
      w->trace_opener->wait_idle();
    }
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MetaCall);
    while (w->traffic_window->trace_table_filling()) {
      w->traffic_window->_on_trace_fill_tick();
    }
  }

  QStringList log_lines() const { return w->msg_log->toPlainText().split('\n', Qt::SkipEmptyParts); }
  // Lines written since the previous call, event-log lines without their
  // time prefix (plain lines have none).
  QStringList new_log_lines() {
    const QStringList all = log_lines();
    QStringList out;
    for (int i = seen_log_lines; i < all.size(); ++i) {
      // Event-log lines carry "[time] "; plain lines are taken whole.
      const int stamp_end = all[i].startsWith('[') ? all[i].indexOf("] ") : -1;
      out << (stamp_end >= 0 ? all[i].mid(stamp_end + 2) : all[i]);
    }
    seen_log_lines = all.size();
    return out;
  }

  // The rows of a traffic view after a flush, as "DIR ID DATA COUNT".
  QStringList rows(TrafficTableModel* model) {
    w->traffic_window->_flush_pending();
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
      out << model->index(r, 1).data().toString() + " " + model->index(r, 2).data().toString() + " " +
                 model->index(r, 4).data().toString() + " " + model->index(r, 7).data().toString();
    }
    return out;
  }
  QStringList all_rows() { return rows(w->traffic_window->traffic_table_model); }

  // Frames on a bus of the simulator, as "ID DATA source".
  QStringList bus_frames(const char* bus) {
    QStringList out;
    const Json answer = sim.control({{"cmd", "bus"}, {"bus", bus}});
    for (const auto& f : answer["buses"][bus]) {
      out << QString::number(f["id"].get<uint32_t>(), 16).toUpper() + " " +
                 QString::fromStdString(f["data"].get<std::string>()) + " " +
                 QString::fromStdString(f["source"].get<std::string>()).section(' ', 0, 0);
    }
    return out;
  }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/passthru").toUtf8()};
  SimDriver sim;
  std::unique_ptr<MainWindow> w;
  int64_t rx_now = 100000;
  int64_t bridge_now = 100000;
  int seen_log_lines = 0;
};

}  // namespace tarkvel::test
