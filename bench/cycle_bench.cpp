// Cyclic sending end to end: the main window connected to the simulated
// adapter at 500 kbit/s, a cyclic run in its own event loop, and the frames'
// bus times read back from the simulator's bus log. Per row: mean period
// against the nominal one, the jitter of the periods and the drift over the run.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

using bench::Json;
using bench::run_loop_for;
using bench::select;
using bench::sim_control;
using bench::thread_cpu_seconds;

// Takes its own copy because it sorts, so the caller's list keeps its order. The index is p times
// the count, rounded down: for 10 values and p = 0.50 it is 5, the sixth smallest. An empty list
// gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  // The clamp keeps p = 1 inside the list, where p times the count would be one past the end.
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

// All zero but frames when a row had fewer than two frames, so a zero mean means "no period
// measured", not a fast row.
struct RowFigures {
  double mean_ms = 0;
  double p50 = 0;  // |period - nominal|, ms
  double p99 = 0;
  double worst = 0;
  double drift_ms = 0;  // lateness gathered over the run against the nominal periods
  size_t frames = 0;
};

// Expects times in microseconds, in ascending order. For 0, 10000 and 21000 at a nominal 10 ms,
// the periods are 10 and 11, the mean 10.5, the worst jitter 1 and the drift 21 - 20 = 1 ms. A
// frame absent from the log merges two periods into one and adds a whole nominal period to the
// drift.
RowFigures figures(const std::vector<int64_t>& times, double nominal_ms) {
  RowFigures out;
  out.frames = times.size();
  if (times.size() < 2) {
    return out;
  }
  std::vector<double> jitter;
  for (size_t i = 1; i < times.size(); ++i) {
    jitter.push_back(std::fabs((times[i] - times[i - 1]) / 1000.0 - nominal_ms));
  }
  const double span_ms = (times.back() - times.front()) / 1000.0;
  out.mean_ms = span_ms / static_cast<double>(times.size() - 1);
  out.p50 = percentile(jitter, 0.50);
  out.p99 = percentile(jitter, 0.99);
  out.worst = *std::max_element(jitter.begin(), jitter.end());
  out.drift_ms = span_ms - nominal_ms * static_cast<double>(times.size() - 1);
  return out;
}

// In sequence mode the nominal period comes from common_ms, and periods then gives the number of
// rows and the text of their period cells.
struct Scenario {
  const char* name;
  bool sequence;
  int common_ms;             // sequence mode
  std::vector<int> periods;  // per row (parallel), one per row in sequence mode too
};

// The benchmark's argument is an index into this list, so its range at the registration has to
// match the number of entries.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> s;
    s.push_back({"parallel 10 rows at 10 ms", false, 0, std::vector<int>(10, 10)});
    std::vector<int> mixed;
    for (int i = 0; i < 20; ++i) {
      // Each of the five periods falls to four of the twenty rows.
      mixed.push_back(20 + (i % 5) * 20);  // 20, 40, 60, 80, 100 ms
    }
    s.push_back({"parallel 20 rows at 20-100 ms", false, 0, mixed});
    s.push_back({"parallel 100 rows at 100 ms", false, 0, std::vector<int>(100, 100)});
    s.push_back({"sequence 50 rows at 1 ms", true, 1, std::vector<int>(50, 1)});
    return s;
  }();
  return all;
}

// Sets up the window once, records one run through the bus log, then turns the logged times into a
// printed table and counters.
void BM_CycleRun(benchmark::State& state) {
  const Scenario& scenario = scenarios()[static_cast<size_t>(state.range(0))];
  const int seconds = bench::bench_seconds(30);
  bench::ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_06_14);
  w.j2534_baud_06_14_combo->setCurrentIndex(w.j2534_baud_06_14_combo->findData(500000));
  w.connect_j2534();
  // The outcome of connecting is read from the status label, whose text also serves as the error
  // message.
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return;
  }
  select(w.cycle_mode_combo, scenario.sequence ? "sequence" : "parallel");
  // Parallel scenarios carry common_ms = 0, so the field gets 1000 instead.
  w.cycle_interval_edit->setText(QString::number(scenario.common_ms > 0 ? scenario.common_ms : 1000));
  for (size_t i = 0; i < scenario.periods.size(); ++i) {
    // Identifiers run upward from 0x100 by row; the table below finds a row's times by the same
    // sum.
    const uint32_t can_id = 0x100 + static_cast<uint32_t>(i);
    w._append_cycle_row({QString::number(scenario.periods[i]), "TX", QString::number(can_id, 16).toUpper(),
                         "8", "01 02 03 04 05 06 07 08", "........", "0"},
                        false);
  }
  w._rebuild_cycle_id_table();

  double cpu = 0;
  std::map<uint32_t, std::vector<int64_t>> times;
  std::vector<int64_t> all;
  uint64_t dropped = 0;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    times.clear();
    all.clear();
    dropped = 0;
    // The bus times of our channel's frames per identifier.
    bench::BusLogReader bus({{"cmd", "bus"}, {"bus", "6/14"}, {"clear", true}}, 200, [&](const Json& answer) {
      for (const auto& f : answer["buses"]["6/14"]) {
        const int64_t t = f["t_us"].get<int64_t>();
        times[f["id"].get<uint32_t>()].push_back(t);
        all.push_back(t);
      }
      for (const auto& [name, n] : answer["dropped"].items()) {
        dropped += n.get<uint64_t>();
      }
    });
    // CPU time is taken around the run alone, without the short wait after it.
    const double cpu_start = thread_cpu_seconds();
    w.start_cycle();
    run_loop_for(seconds * 1000);
    w.stop_cycle(QString());
    cpu = thread_cpu_seconds() - cpu_start;
    // Leaves time for the last frames to reach the log before the reader stops; the collected
    // times are evaluated only after that.
    run_loop_for(50);
    bus.stop();
  }

  const int rows = static_cast<int>(scenario.periods.size());
  std::printf("\n%s, %d s, GUI thread CPU %.1f%% of one core, log dropped %llu\n", scenario.name, seconds,
              100.0 * cpu / seconds, static_cast<unsigned long long>(dropped));
  std::printf("%-6s %8s %8s %8s %8s %8s %8s %9s\n", "row", "nominal", "frames", "mean", "p50", "p99", "worst",
              "drift");
  double worst_mean_ratio = 0;
  double worst_drift = 0;
  for (int i = 0; i < rows; ++i) {
    // In a sequence a row's turn comes once per pass: 50 rows at 1 ms make 50 ms.
    const double nominal = scenario.sequence ? static_cast<double>(scenario.common_ms * rows)
                                             : static_cast<double>(scenario.periods[static_cast<size_t>(i)]);
    // A row that sent nothing gets an empty list here and prints zeros.
    const RowFigures f = figures(times[0x100 + static_cast<uint32_t>(i)], nominal);
    worst_mean_ratio = std::max(worst_mean_ratio, f.mean_ms / nominal);
    // Starts from 0, so rows running ahead of nominal leave it at 0.
    worst_drift = std::max(worst_drift, f.drift_ms);
    // Long tables print every tenth row, but the worst figures above still take in all rows.
    if (rows <= 20 || i % 10 == 0) {
      std::printf("0x%03X %8.0f %8zu %8.2f %8.2f %8.2f %8.2f %9.1f\n", 0x100 + i, nominal, f.frames,
                  f.mean_ms, f.p50, f.p99, f.worst, f.drift_ms);
    }
  }
  if (scenario.sequence) {
    // Merges the rows into one ascending timeline, as figures() needs, to measure the gap between
    // neighbouring frames whatever their identifier.
    std::sort(all.begin(), all.end());
    const RowFigures f = figures(all, scenario.common_ms);
    std::printf("frame to frame: nominal %d ms, mean %.3f, p50 %.3f, p99 %.3f, worst %.3f, frames %zu\n",
                scenario.common_ms, f.mean_ms, f.p50, f.p99, f.worst, f.frames);
    state.counters["frames_per_s"] = f.mean_ms > 0 ? 1000.0 / f.mean_ms : 0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / seconds;
  state.counters["worst_mean_over_nominal"] = worst_mean_ratio;
  state.counters["worst_drift_ms"] = worst_drift;
}
// One iteration, since a single pass already lasts the whole set run time.
BENCHMARK(BM_CycleRun)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
