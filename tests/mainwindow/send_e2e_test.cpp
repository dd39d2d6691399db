// Sending through the window with its event loop running against the
// simulated adapter's default scenario; what reached the bus is read from
// the simulator's bus log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "mainwindow/send_window.h"

namespace tarkvel {
namespace {

using test::Json;

// A frame on a bus: identifier, data and the source kind.
struct BusFrame {
  uint32_t id;
  QString data;
  QString source;
};

// Connects in SetUp and leaves reception live, so scans, collections and ECU answers advance while
// a test pumps events through run_until. frames_614 then tells what the bus carried. A test must
// wait first and read the log afterwards.
class SendLive : public test::SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    composer_as_built();
    select(w->j2534_pin_mode_combo, J2534_PIN_MODE_06_14);
    w->connect_j2534();
    ASSERT_TRUE(w->j2534_status_label->text().startsWith("J2534 подключен"));
    // Emptying the bus log after the connect keeps earlier frames out of the counts the tests
    // make.
    sim.control({{"cmd", "bus"}, {"clear", true}});
  }

  // Runs the event loop until `done` or `bound_ms`; true when done.
  bool run_until(const std::function<bool()>& done, int bound_ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so one that already holds returns true without
    // handling an event.
    while (!done() && clock.elapsed() < bound_ms) {
      // With nothing pending this returns at once, so the loop spins instead of sleeping; the 5 ms
      // cap keeps a busy queue from delaying the next check.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Asked once more after the loop, so a condition that came true in the last pass counts even
    // past the bound.
    return done();
  }

  std::vector<BusFrame> frames_614() {
    std::vector<BusFrame> out;
    const Json answer = sim.control({{"cmd", "bus"}, {"bus", "6/14"}});
    for (const auto& f : answer["buses"]["6/14"]) {
      out.push_back({f["id"].get<uint32_t>(), QString::fromStdString(f["data"].get<std::string>()),
                     QString::fromStdString(f["source"].get<std::string>())});
    }
    return out;
  }
};

TEST_F(SendLive, ScanOfTheDiagnosticRangeMakesTheEcusAnswer) {
  w->scan_start_edit->setText("0x700");
  w->scan_end_edit->setText("0x7FF");
  // A delay of 0 reads as 1 ms, so 256 identifiers need well under the 30 s bound below.
  w->scan_delay_edit->setText("0");
  w->scan_start_button->click();
  ASSERT_TRUE(run_until([&] { return !w->scan_active; }, 30000));
  // A condition that stays false turns run_until into a plain 200 ms pump; the scan goes inactive
  // while answers to its last requests may still be on their way.
  run_until([] { return false; }, 200);  // the last answers
  std::vector<uint32_t> sent;
  bool engine_answered = false;
  bool gearbox_answered = false;
  for (const BusFrame& f : frames_614()) {
    // The source prefix tells the window's own frames from the ECUs', which carry "uds:" names.
    if (f.source.startsWith("channel")) {
      EXPECT_EQ(f.data, "02 10 01");
      sent.push_back(f.id);
    }
    engine_answered =
        engine_answered || (f.source == "uds:engine" && f.id == 0x7E8 && f.data.startsWith("06 50 01"));
    gearbox_answered = gearbox_answered ||
                       (f.source == "uds:transmission" && f.id == 0x7E9 && f.data.startsWith("06 50 01"));
  }
  // Both ends belong to the range: 0x7FF - 0x700 + 1 = 256. This must hold before the loop below
  // indexes the vector.
  ASSERT_EQ(sent.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(sent[i], 0x700 + i);
  }
  EXPECT_TRUE(engine_answered);
  EXPECT_TRUE(gearbox_answered);
  EXPECT_TRUE(w->msg_log->toPlainText().endsWith("Сканирование завершено."));
}

TEST_F(SendLive, CollectionFindsTheCyclicFramesOfTheDefaultScenario) {
  // An empty field would mean 5 seconds, the whole bound of the wait below.
  w->active_id_duration_edit->setText("1");
  w->active_id_collect_button->click();
  ASSERT_TRUE(run_until([&] { return !w->active_id_collecting; }, 5000));
  EXPECT_TRUE(w->active_ids.count(0x0C9));
  EXPECT_TRUE(w->active_ids.count(0x3E9));
  EXPECT_TRUE(w->active_ids.count(0x4C1));
  // The view pads identifiers to eight digits in rising order; as a substring check it allows
  // others before or after these three.
  EXPECT_TRUE(w->active_id_view->toPlainText().contains("000000C9, 000003E9, 000004C1"));
  EXPECT_EQ(w->msg_log->toPlainText().count("Собрано активных ID: "), 1);

  // The scan then walks exactly these identifiers.
  sim.control({{"cmd", "bus"}, {"clear", true}});
  w->use_active_ids_checkbox->setChecked(true);
  w->scan_delay_edit->setText("1");
  w->scan_start_button->click();
  ASSERT_TRUE(run_until([&] { return !w->scan_active; }, 5000));
  std::vector<uint32_t> sent;
  for (const BusFrame& f : frames_614()) {
    if (f.source.startsWith("channel")) {
      sent.push_back(f.id);
    }
  }
  // Comparing whole sequences makes a missing, extra, repeated or reordered identifier fail.
  EXPECT_EQ(sent, std::vector<uint32_t>(w->active_ids.begin(), w->active_ids.end()));
}

TEST_F(SendLive, HandSentRequestAndTheEcusAnswerShowAsRows) {
  w->show_tx_checkbox->setChecked(true);
  w->auto_wait_checkbox->setChecked(false);
  w->msg_id_edit->setText("0x7E0");
  w->msg_send_button->click();
  ASSERT_TRUE(run_until(
      [&] {
        // Queued rows must be flushed into the tables before all_rows can show them, so the
        // condition flushes at each check.
        w->traffic_window->_flush_pending();
        return all_rows().join('\n').contains("RX 7E8 06 50 01 00 32 01 F4");
      },
      3000))
      << all_rows().join('\n').toStdString();
  EXPECT_TRUE(all_rows().contains("TX 7E0 02 10 01 1"));
}

TEST_F(SendLive, SweepRunsOneIdentifierThroughItsValues) {
  w->msg_id_edit->setText("0x123");
  w->msg_data_edits[0]->setText("F0");
  // Index 1 means a DLC of 1, so the frame is the one byte F0 and byte 0 is the one being counted.
  w->msg_dlc_combo->setCurrentIndex(1);
  w->msg_data_inc_checks[0]->setChecked(true);
  w->scan_delay_edit->setText("1");
  w->data_inc_start_button->click();
  ASSERT_TRUE(run_until([&] { return !w->data_inc_active; }, 5000));
  QStringList sent;
  for (const BusFrame& f : frames_614()) {
    if (f.source.startsWith("channel")) {
      EXPECT_EQ(f.id, 0x123u);
      sent << f.data;
    }
  }
  // The start value is sent too: 0xFF - 0xF0 + 1 = 16 frames, ending before the wrap to 00. The
  // assertion also guards first() and last(), which need a list that isn't empty.
  ASSERT_EQ(sent.size(), 16);
  EXPECT_EQ(sent.first(), "F0");
  EXPECT_EQ(sent.last(), "FF");
  EXPECT_TRUE(w->msg_log->toPlainText().endsWith("Инкремент данных завершен."));
}

}  // namespace
}  // namespace tarkvel
