// "Clear all" on a running log of millions of rows while both buses are full.

#include "reception/support.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "adapter/adapter_records.h"
#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

namespace tarkvel::bench::reception {
namespace {

// A running log of millions of rows, then both buses full at 1 Mbit/s and
// "clear all" pressed 5 s into the run: the frames read are the RX rows shown
// and waiting when the clear came plus those shown at the end. Arguments: the
// number of frames in the log before the run (two rows each); the lines of a
// trace opened into the trace table before the run (0: none). `backlog_s` is
// the seconds from the clear's end until a poll tick leaves the reception queue
// empty again.
void BM_ReceptionClearRunningLog(benchmark::State& state) {
  const int prefill = static_cast<int>(state.range(0));
  const int trace_lines = static_cast<int>(state.range(1));
  const int seconds = bench::bench_seconds(20);
  constexpr int kClearAtMs = 5000;
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  TrafficWindow* traffic = w.traffic_window;
  traffic->group_by_id_checkbox->setChecked(false);
  if (!connect_both(w, state, 1000000)) {
    return;
  }
  // Rows as the column formatter makes them, every text new; TX, so that they
  // are not counted as frames read.
  for (int n = 0; n < prefill; ++n) {
    const uint16_t channel = n % 2 == 0 ? J2534_PIN_CAN_06_14 : J2534_PIN_CAN_03_11;
    traffic->append_traffic({QString::number(n * 0.000058, 'f', 6), QStringLiteral("TX"),
                             QStringLiteral("000007F%1").arg(n % 2), QStringLiteral("8"),
                             QStringLiteral("%1 %2 03 04 05 06 07 08")
                                 .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
                                 .arg((n >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                 .toUpper(),
                             QStringLiteral("........"), QString(), QString()},
                            std::nullopt, channel);
    if (n % 10000 == 9999) {
      while (traffic->has_pending()) {
        traffic->_flush_pending();
      }
    }
  }
  while (traffic->has_pending()) {
    traffic->_flush_pending();
  }
  const uint64_t rows_before = model_rows(w);
  if (trace_lines > 0) {
    SaveAs open_long(long_trace_file(trace_lines));
    ScopedDialogSeam answer(&open_long);
    w.trace_open_button->click();
    while (w._trace_opening()) {
      run_loop_for(10);
    }
  }
  const int trace_rows_before = TrafficWindow::_table_row_count(traffic->trace_table);

  double flush_worst_ms = 0;
  bench::time_timer_handler(
      traffic->ui_flush_timer, [traffic] { traffic->_flush_pending(); }, flush_worst_ms);
  BacklogWatch backlog(w);
  BlockProbe probe;

  uint64_t read_before_clear = 0;
  double clear_ms = 0;
  std::size_t queue_left = 0;
  std::map<std::string, uint64_t> bus;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bench::BusLogReader counter({{"cmd", "bus"}, {"clear", true}}, 100,
                                [&bus](const Json& answer) { count_bus_frames(answer, bus); });
    fill_both_buses(1000000);
    QTimer::singleShot(kClearAtMs, [&] {
      // Every row of the all-traffic view past the TX rows put in first is a frame read.
      read_before_clear =
          static_cast<uint64_t>(traffic->traffic_table_model->rowCount() - prefill) + pending_rx_log_rows(w);
      QElapsedTimer clock;
      clock.start();
      traffic->clear_all_button->click();
      backlog.hold_ended();
      clear_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    probe.start();
    run_loop_for(seconds * 1000);
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(1000);
    queue_left = drain_reception_queue(w, 60000);
    probe.stop();
    counter.stop();
  }
  while (traffic->has_pending()) {
    traffic->_flush_pending();
  }
  uint64_t put = 0;
  for (const auto& [key, n] : bus) {
    if (key.find(" channel") == std::string::npos && key.find(" log-dropped") == std::string::npos) {
      put += n;
    }
  }
  const uint64_t read = read_before_clear + shown_frames(w, QStringLiteral("RX"));
  state.counters["rows_before"] = static_cast<double>(rows_before);
  state.counters["trace_rows_before"] = trace_rows_before;
  state.counters["bus_frames"] = static_cast<double>(put);
  state.counters["read"] = static_cast<double>(read);
  state.counters["lost"] = static_cast<double>(put > read ? put - read : 0);
  state.counters["queue_drops"] = static_cast<double>(queue_drops(w, tmp));
  state.counters["clear_ms"] = clear_ms;
  state.counters["worst_block_ms"] = probe.worst_ms();
  state.counters["flush_worst_ms"] = flush_worst_ms;
  state.counters["poll_worst_ms"] = backlog.poll_worst_ms();
  state.counters["backlog_s"] = backlog.drained_s();
  state.counters["backlog_peak"] = static_cast<double>(backlog.peak());
  state.counters["queue_left_end"] = static_cast<double>(queue_left);
  state.counters["log_dropped"] = static_cast<double>(bus["6/14 log-dropped"] + bus["3/11 log-dropped"]);
  w.disconnect_j2534();
}

BENCHMARK(BM_ReceptionClearRunningLog)
    ->ArgNames({"frames", "trace"})
    ->Args({1500000, 0})
    ->Args({500000, 450000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel::bench::reception
