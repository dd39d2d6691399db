// End to end: the main window connected to the simulated adapter on both
// channels, each bus kept at its physical frame rate by a bus-load node, the
// program's own event loop running the reception poll and the bridge.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

using bench::ensure_application;
using bench::Json;
using bench::run_loop_for;
using bench::select;
using bench::sim_control;
using bench::thread_cpu_seconds;

// Counts what appears on the buses, from the simulator's bus log, on a thread
// of its own so the GUI thread's figures hold only the program's work.
class BusCounter {
 public:
  BusCounter() : thread_([this] { loop(); }) {}
  ~BusCounter() { stop(); }

  void stop() {
    if (thread_.joinable()) {
      running_ = false;
      thread_.join();
      collect();
    }
  }
  // Frames per (bus, source kind): "load" or "channel".
  std::map<std::string, uint64_t> counts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return counts_;
  }

 private:
  void loop() {
    while (running_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      collect();
    }
  }
  void collect() {
    const Json answer = sim_control({{"cmd", "bus"}, {"clear", true}});
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [bus, frames] : answer["buses"].items()) {
      for (const auto& f : frames) {
        const std::string source = f["source"].get<std::string>();
        ++counts_[bus + " " + source.substr(0, source.find(' '))];
      }
    }
    for (const auto& [bus, dropped] : answer["dropped"].items()) {
      counts_[bus + " log-dropped"] += dropped.get<uint64_t>();
    }
  }

  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::map<std::string, uint64_t> counts_;
  std::thread thread_;
};

// Sum of the COUNT column of the rows whose DIR text starts with `dir`.
uint64_t shown_frames(MainWindow& w, const QString& dir) {
  TrafficTableModel* model = w.traffic_window->traffic_table_model;
  uint64_t total = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->index(r, 1).data().toString().startsWith(dir)) {
      total += model->index(r, 7).data().toString().toULongLong();
    }
  }
  return total;
}

// Arguments: bridge off (0) or both ways (1).
void BM_ReceptionBothBusesFull(benchmark::State& state) {
  const bool bridge = state.range(0) != 0;
  const int seconds = bench::bench_seconds(60);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_BOTH);
  select(w.j2534_bridge_mode_combo, bridge ? J2534_BRIDGE_BOTH : J2534_BRIDGE_OFF);
  for (QComboBox* baud : {w.j2534_baud_06_14_combo, w.j2534_baud_03_11_combo}) {
    baud->setCurrentIndex(baud->findData(500000));
  }
  w.connect_j2534();
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return;
  }

  // Event-loop latency: the longest wait of a 5 ms timer beyond its interval.
  QElapsedTimer probe_clock;
  probe_clock.start();
  int64_t last_tick_ns = 0;
  int64_t worst_late_ns = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int64_t now = probe_clock.nsecsElapsed();
    if (last_tick_ns != 0) {
      worst_late_ns = std::max(worst_late_ns, now - last_tick_ns - 5'000'000);
    }
    last_tick_ns = now;
  });

  double cpu = 0;
  std::map<std::string, uint64_t> bus;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    BusCounter counter;
    // The nodes start only now, so every frame they send is counted.
    sim_control(
        {{"cmd", "scenario"},
         {"scenario",
          {{"buses",
            {{"6/14", {{"bitrate", 500000}, {"load", {{"percent", 100}, {"id", "0x7F0"}, {"dlc", 8}}}}},
             {"3/11", {{"bitrate", 500000}, {"load", {{"percent", 100}, {"id", "0x7F1"}, {"dlc", 8}}}}}}}}}});
    probe.start();
    const double cpu_start = thread_cpu_seconds();
    run_loop_for(seconds * 1000);
    // The nodes fall silent; what is still on its way is read before counting.
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(1000);
    cpu = thread_cpu_seconds() - cpu_start;
    probe.stop();
    counter.stop();
    bus = counter.counts();
  }
  for (int i = 0; i < 10; ++i) {
    w.traffic_window->_flush_pending();
  }
  // Every frame not written by a channel; one in flight when the nodes are
  // replaced keeps no source name.
  uint64_t put = 0;
  for (const auto& [key, n] : bus) {
    if (key.find(" channel") == std::string::npos && key.find(" log-dropped") == std::string::npos) {
      put += n;
    }
  }
  const uint64_t read = shown_frames(w, QStringLiteral("RX"));
  const uint64_t forwarded = bus["6/14 channel"] + bus["3/11 channel"];
  state.counters["bus_frames"] = static_cast<double>(put);
  state.counters["read"] = static_cast<double>(read);
  state.counters["lost"] = static_cast<double>(put > read ? put - read : 0);
  state.counters["queue_drops"] = static_cast<double>(w.rx_dropped_unreported + w.rx_dropped->load());
  state.counters["gui_us_per_frame"] = read > 0 ? cpu * 1e6 / static_cast<double>(read) : 0;
  state.counters["gui_cpu_pct"] = 100.0 * cpu / (seconds + 1.0);
  state.counters["worst_block_ms"] = static_cast<double>(worst_late_ns) / 1e6;
  state.counters["bridged"] = static_cast<double>(forwarded);
  state.counters["bridge_shown"] = static_cast<double>(shown_frames(w, QStringLiteral("TX")));
  state.counters["bridge_dropped"] =
      bridge ? static_cast<double>(read > forwarded ? read - forwarded : 0) : 0;
  state.counters["log_dropped"] = static_cast<double>(bus["6/14 log-dropped"] + bus["3/11 log-dropped"]);
  w.disconnect_j2534();
}

BENCHMARK(BM_ReceptionBothBusesFull)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
