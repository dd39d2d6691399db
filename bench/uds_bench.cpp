// End to end: a 4095-byte UDS request and a 4095-byte answer through the
// main window against the simulated ECU at 500 kbit/s, against the time the
// frames need on the bus.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

using bench::ensure_application;
using bench::Json;
using bench::sim_control;

constexpr int kDidBytes = 4092;  // with the service and the identifier: 4095

QString did_text() {
  QStringList bytes;
  for (int i = 0; i < kDidBytes; ++i) {
    bytes << QString::number(0x10 + i % 0xE0, 16).toUpper();
  }
  return bytes.join(' ');
}

bool run_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return done();
}

// Bus time of the frames logged since the last clear: first start to last end, in ms.
double bus_span_ms(int* frames) {
  const Json log = sim_control({{"cmd", "bus"}, {"bus", "6/14"}, {"clear", true}});
  const Json& list = log["buses"]["6/14"];
  *frames = static_cast<int>(list.size());
  if (list.empty()) {
    return 0;
  }
  // Time stamps are frame ends; the first frame started 228 µs before its end.
  return (list.back()["t_us"].get<double>() - list.front()["t_us"].get<double>() + 228.0) / 1000.0;
}

// Arguments: STmin of both sides in ms (0 or 1); 0 the answer, 1 the request.
void BM_UdsLongMessage(benchmark::State& state) {
  const int stmin = static_cast<int>(state.range(0));
  const bool request = state.range(1) != 0;
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);
  const QString did = did_text();
  sim_control({{"cmd", "scenario"},
               {"scenario",
                {{"buses",
                  {{"6/14",
                    {{"uds_ecus", Json::array({{{"name", "engine"},
                                                {"st_min", stmin},
                                                {"response_delay_ms", 0},
                                                {"dids", {{"0102", did.toStdString()}}}}})}}}}}}}});

  MainWindow w;
  w.j2534_pin_mode_combo->setCurrentIndex(w.j2534_pin_mode_combo->findData(J2534_PIN_MODE_06_14));
  w.j2534_baud_06_14_combo->setCurrentIndex(w.j2534_baud_06_14_combo->findData(500000));
  w.uds_stmin_edit->setText(QString::number(stmin));
  w._update_uds_config();
  w.traffic_window->uds_show_reassembled_checkbox->setChecked(true);
  w.connect_j2534();
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return;
  }
  const QString payload = request ? "2E 01 02 " + did : QStringLiteral("22 01 02");
  double wall_ms = 0;
  double bus_ms = 0;
  int frames = 0;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    w.traffic_window->clear_uds();
    QElapsedTimer t;
    t.start();
    w.uds_payload_edit->setText(payload);
    w.send_uds_message();
    const bool done = run_until(
        [&] {
          w.traffic_window->_flush_pending();
          return w.traffic_window->uds_table->rowCount() >= 2 && w.uds_send_lock.available() == 1;
        },
        30000);
    wall_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (!done) {
      state.SkipWithError("no answer");
      break;
    }
    bus_ms = bus_span_ms(&frames);
  }
  // The physical limit: each 8-byte 11-bit frame takes 114 bits at 500 kbit/s.
  const double physical_ms = frames * 114 / 500.0;
  state.counters["wall_ms"] = wall_ms;
  state.counters["bus_ms"] = bus_ms;
  state.counters["frames"] = frames;
  state.counters["physical_ms"] = physical_ms;
  w.disconnect_j2534();
}
BENCHMARK(BM_UdsLongMessage)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"stmin", "request"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
