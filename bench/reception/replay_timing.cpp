// A trace replayed onto a bus, timed by the simulator's bus log.

#include "reception/support.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/adapter_records.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel::bench::reception {
namespace {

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
  // Only the 6/14 channel is used, so the window is set up here and not by connect_both(), which
  // selects both channels. The choices are made before connect_j2534(), and the start of the
  // status text tells whether it worked.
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
  // A burst of 8 takes 8000 / rate ms: 8 ms at 1000 frames/s, 2 ms at 4000, 1 ms at 8000.
  const double gap_ms = 8000.0 / rate;
  std::vector<QStringList> rows;
  std::vector<int64_t> trace_ms;
  for (int n = 0; n < frames; ++n) {
    // The integer division gives all eight frames of a burst one time: at 4000 frames/s frames 16
    // to 23 are burst 2, at 4 ms. The cast drops fractions of a millisecond, which these three
    // rates do not have.
    const int64_t ms = static_cast<int64_t>((n / 8) * gap_ms);
    QByteArray data(4, '\0');
    // The number goes in with its highest byte first; collect() puts it together in the same
    // order.
    for (int b = 0; b < 4; ++b) {
      data[b] = static_cast<char>((n >> (8 * (3 - b))) & 0xFF);
    }
    rows.push_back(trace_row_texts(ms, QStringLiteral("TX"), 0x123, data, QStringLiteral("ms"), false));
    trace_ms.push_back(ms);
  }
  w.traffic_window->set_trace_rows(rows);

  // Indexed by frame number; -1 marks a frame not yet seen on the bus.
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
      // The range check keeps a foreign 4-byte frame from indexing outside the vector, and only a
      // number's first time is kept.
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
    // Takes the frames logged since the last 200 ms tick, which would otherwise be missing from
    // on_bus.
    collect();
  }
  std::vector<double> errors;
  int64_t first = -1;
  for (int n = 0; n < frames; ++n) {
    if (bus_us[static_cast<std::size_t>(n)] < 0) {
      continue;
    }
    // The lowest-numbered frame seen is the zero point, so its own error is 0. A later frame 8 ms
    // after it in the trace and 8.4 ms after it on the bus has an error of 0.4 ms.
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
  // Ordered by size with the sign kept, so a quantile may be negative when frames came early.
  // err_last_ms comes from the unsorted list and shows the drift at the trace's end.
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  const auto at = [&](double q) { return quantile(sorted, q); };
  state.counters["frames"] = frames;
  state.counters["on_bus"] = static_cast<double>(errors.size());
  state.counters["err_p50_ms"] = at(0.5);
  state.counters["err_p99_ms"] = at(0.99);
  state.counters["err_worst_ms"] = sorted.empty() ? 0.0 : sorted.back();
  state.counters["err_last_ms"] = errors.empty() ? 0.0 : errors.back();
  w.disconnect_j2534();
}

// One iteration only: bus_us is not reset between passes, so a second replay would not change the
// times.
BENCHMARK(BM_ReplayTiming)
    ->ArgName("rate")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel::bench::reception
