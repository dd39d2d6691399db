// End to end: the main window connected to the simulated adapter on both
// channels, each bus kept at its physical frame rate by a bus-load node, the
// program's own event loop running the reception poll, the bridge and trace
// recording; and a trace replayed onto a bus, timed by the simulator's bus log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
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
#include "mainwindow/trace/trace_io.h"
#include "shell/status_label.h"
#include "traffic/dialog_seam.h"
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

// Answers the recording's save dialog with a set name.
class SaveAs : public DialogSeam {
 public:
  explicit SaveAs(QString path) : path_(std::move(path)) {}
  QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

// Arguments: bridge off (0) or both ways (1); trace recording off (0) or on
// (1); the bit rate of both buses.
void BM_ReceptionBothBusesFull(benchmark::State& state) {
  const bool bridge = state.range(0) != 0;
  const bool record = state.range(1) != 0;
  const int bitrate = static_cast<int>(state.range(2));
  const int seconds = bench::bench_seconds(60);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_BOTH);
  select(w.j2534_bridge_mode_combo, bridge ? J2534_BRIDGE_BOTH : J2534_BRIDGE_OFF);
  for (QComboBox* baud : {w.j2534_baud_06_14_combo, w.j2534_baud_03_11_combo}) {
    baud->setCurrentIndex(baud->findData(bitrate));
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

  SaveAs save_as(tmp.path() + QStringLiteral("/full.trc"));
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
            {{"6/14", {{"bitrate", bitrate}, {"load", {{"percent", 100}, {"id", "0x7F0"}, {"dlc", 8}}}}},
             {"3/11",
              {{"bitrate", bitrate}, {"load", {{"percent", 100}, {"id", "0x7F1"}, {"dlc", 8}}}}}}}}}});
    if (record) {
      ScopedDialogSeam answer(&save_as);
      w.start_trace();
    }
    probe.start();
    const double cpu_start = thread_cpu_seconds();
    run_loop_for(seconds * 1000);
    // The nodes fall silent; what is still on its way is read before counting.
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(1000);
    cpu = thread_cpu_seconds() - cpu_start;
    if (record) {
      w.stop_trace();
    }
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
  if (record) {
    // Every frame read is a line of the file, nothing lost between them.
    const TraceReadResult trace = read_trace_file(tmp.path() + QStringLiteral("/full.trc"));
    state.counters["trace_lines"] = static_cast<double>(trace.frames.size());
    state.counters["trace_missing"] =
        static_cast<double>(read > trace.frames.size() ? read - trace.frames.size() : 0);
  }
  state.counters["log_dropped"] = static_cast<double>(bus["6/14 log-dropped"] + bus["3/11 log-dropped"]);
  w.disconnect_j2534();
}

BENCHMARK(BM_ReceptionBothBusesFull)
    ->ArgNames({"bridge", "record", "bitrate"})
    ->Args({0, 0, 500000})
    ->Args({1, 0, 500000})
    ->Args({0, 0, 1000000})
    ->Args({0, 1, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Replay timing: a trace of `seconds` at `rate` frames/s with mixed gaps (bursts
// of back-to-back frames, then pauses), replayed onto 6/14 at 1 Mbit/s. Each
// frame carries its number, so its time on the bus is compared with its trace
// time: error = (bus time - first bus time) - (trace time - first trace time).
void BM_ReplayTiming(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int seconds = bench::bench_seconds(60);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_06_14);
  w.j2534_baud_06_14_combo->setCurrentIndex(w.j2534_baud_06_14_combo->findData(1000000));
  w.connect_j2534();
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return;
  }
  w.show_tx_checkbox->setChecked(false);

  // Bursts of 8 frames 0 ms apart, then a gap that keeps the mean rate.
  const int frames = rate * seconds;
  const double gap_ms = 8000.0 / rate;
  std::vector<QStringList> rows;
  std::vector<int64_t> trace_ms;
  for (int n = 0; n < frames; ++n) {
    const int64_t ms = static_cast<int64_t>((n / 8) * gap_ms);
    QByteArray data(4, '\0');
    for (int b = 0; b < 4; ++b) {
      data[b] = static_cast<char>((n >> (8 * (3 - b))) & 0xFF);
    }
    rows.push_back(trace_row_texts(ms, QStringLiteral("TX"), 0x123, data, QStringLiteral("ms"), false));
    trace_ms.push_back(ms);
  }
  w.traffic_window->set_trace_rows(rows);

  std::vector<int64_t> bus_us(static_cast<std::size_t>(frames), -1);
  const auto collect = [&] {
    const Json answer = sim_control({{"cmd", "bus"}, {"bus", "6/14"}, {"clear", true}});
    for (const auto& f : answer["buses"]["6/14"]) {
      const QByteArray data = QByteArray::fromHex(QByteArray::fromStdString(f["data"].get<std::string>()));
      if (data.size() != 4) {
        continue;
      }
      const int n = (static_cast<uint8_t>(data[0]) << 24) | (static_cast<uint8_t>(data[1]) << 16) |
                    (static_cast<uint8_t>(data[2]) << 8) | static_cast<uint8_t>(data[3]);
      if (n >= 0 && n < frames && bus_us[static_cast<std::size_t>(n)] < 0) {
        bus_us[static_cast<std::size_t>(n)] = f["t_us"].get<int64_t>();
      }
    }
  };
  QTimer collector;
  collector.setInterval(200);
  QObject::connect(&collector, &QTimer::timeout, collect);
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    collector.start();
    w.replay_trace();
    run_loop_for(seconds * 1000 + 500);
    w.stop_replay();
    collector.stop();
    collect();
  }
  std::vector<double> errors;
  int64_t first = -1;
  for (int n = 0; n < frames; ++n) {
    if (bus_us[static_cast<std::size_t>(n)] < 0) {
      continue;
    }
    if (first < 0) {
      first = n;
    }
    errors.push_back(
        static_cast<double>(bus_us[static_cast<std::size_t>(n)] - bus_us[static_cast<std::size_t>(first)]) /
            1000.0 -
        static_cast<double>(trace_ms[static_cast<std::size_t>(n)] -
                            trace_ms[static_cast<std::size_t>(first)]));
  }
  std::vector<double> sorted = errors;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  const auto at = [&](double q) {
    return sorted.empty() ? 0.0
                          : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
  };
  state.counters["frames"] = frames;
  state.counters["on_bus"] = static_cast<double>(errors.size());
  state.counters["err_p50_ms"] = at(0.5);
  state.counters["err_p99_ms"] = at(0.99);
  state.counters["err_worst_ms"] = sorted.empty() ? 0.0 : sorted.back();
  state.counters["err_last_ms"] = errors.empty() ? 0.0 : errors.back();
  w.disconnect_j2534();
}

BENCHMARK(BM_ReplayTiming)
    ->ArgName("rate")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
