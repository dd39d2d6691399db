// End to end: the main window connected to the simulated adapter on both
// channels, each bus kept at its physical frame rate by a bus-load node, the
// program's own event loop running the reception poll, the bridge and trace
// recording, in grouped and in running-log mode; the delay from a frame's end
// on the bus to its row in the view's model; and a trace replayed onto a bus,
// timed by the simulator's bus log. This file holds the runs at full load (with a
// DBC file or a trace opened into them) and the program's main; the other
// families, and what they share, are in bench/reception/.

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "adapter/rx_worker.h"
#include "mainwindow/main_window.h"
#include "mainwindow/trace/trace_io.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

#include "reception/support.h"

namespace tarkvel::bench::reception {
namespace {

// The load nodes number their frames (a running number in the eight data
// bytes, low byte first), so the identifier and the data name one frame of a
// run: its key, or nothing for any other frame.
std::optional<uint64_t> load_frame_key(uint32_t can_id, const QByteArray& data) {
  if ((can_id != 0x7F0 && can_id != 0x7F1) || data.size() != 8) {
    return std::nullopt;
  }
  uint64_t number = 0;
  for (int i = 7; i >= 0; --i) {
    number = number << 8 | static_cast<uint8_t>(data[i]);
  }
  return (uint64_t{can_id & 1u} << 63) | number;
}

// The bus time (t_us) of every load-node frame in a bus-log answer, by its key.
void take_load_frame_times(const Json& answer, std::unordered_map<uint64_t, int64_t>& bus_us) {
  for (const auto& [bus, frames] : answer["buses"].items()) {
    for (const auto& f : frames) {
      const QByteArray data = QByteArray::fromHex(QByteArray::fromStdString(f["data"].get<std::string>()));
      if (const auto key = load_frame_key(f["id"].get<uint32_t>(), data)) {
        bus_us.emplace(*key, f["t_us"].get<int64_t>());
      }
    }
  }
}

// How far a trace's received times stray from the frames' bus times. The two
// clocks count from different moments, so each difference is taken around the
// median one.
struct TimeErrors {
  double p99_ms = 0;
  double max_ms = 0;
  uint64_t matched = 0;
};

TimeErrors recorded_time_errors(const TraceReadResult& trace,
                                const std::unordered_map<uint64_t, int64_t>& bus_us) {
  std::vector<double> diffs;
  for (const TraceFrame& frame : trace.frames) {
    if (frame.direction != QLatin1String("RX")) {
      continue;
    }
    if (const auto key = load_frame_key(frame.can_id, frame.data)) {
      if (const auto it = bus_us.find(*key); it != bus_us.end()) {
        diffs.push_back(static_cast<double>(frame.ts_ms) - static_cast<double>(it->second) / 1000.0);
      }
    }
  }
  TimeErrors out;
  out.matched = diffs.size();
  if (diffs.empty()) {
    return out;
  }
  std::vector<double> sorted = diffs;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double& d : diffs) {
    d = std::abs(d - median);
  }
  std::sort(diffs.begin(), diffs.end());
  out.p99_ms = quantile(diffs, 0.99);
  out.max_ms = diffs.back();
  return out;
}

// How far behind the clock each reception worker has read its channel
// (RxWorker::read_through_ms), sampled every 5 ms on a thread of its own, so
// a held event loop does not hide it.
class ReadBehindProbe {
 public:
  explicit ReadBehindProbe(const MainWindow& w) {
    for (const auto& worker : w.rx_threads) {
      workers_.push_back(worker.get());
    }
  }
  ~ReadBehindProbe() { stop(); }
  void start() {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const int64_t now = monotonic_now_ms();
        for (const RxWorker* worker : workers_) {
          const int64_t through = worker->read_through_ms();
          if (through != std::numeric_limits<int64_t>::min()) {
            behind_ms_.push_back(now - through);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  // The share `q` (0 to 1) of the samples is at most this far behind.
  double quantile_ms(double q) {
    if (behind_ms_.empty()) {
      return -1;
    }
    std::sort(behind_ms_.begin(), behind_ms_.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(behind_ms_.size() - 1));
    return static_cast<double>(behind_ms_[at]);
  }

 private:
  std::vector<const RxWorker*> workers_;
  std::vector<int64_t> behind_ms_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A DBC file of `messages` messages in the shapes of a vehicle's file: eight
// signals each (Intel and Motorola, 1 to 16 bits, scaled, signed, with units and
// named states), every fourth message multiplexed by a 4-bit mode in byte 0, a
// comment and a cycle time attribute per message. The first messages are those
// of the many-identifier traffic (the load nodes' first), the rest 29-bit.
QByteArray vehicle_dbc(int messages) {
  std::vector<uint32_t> raw_ids = {0x7F0, 0x7F1};
  for (int i = 0; i < CYCLIC_IDS_PER_BUS; ++i) {
    raw_ids.push_back(cyclic_id(0, i));
    raw_ids.push_back(cyclic_id(1, i));
  }
  QByteArray t =
      "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tSG_MUL_VAL_\n\nBS_:\n\nBU_: ECU GW BODY\n\n";
  QByteArray tail = "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n";
  for (int m = 0; m < messages; ++m) {
    const uint32_t raw = static_cast<size_t>(m) < raw_ids.size()
                             ? raw_ids[static_cast<size_t>(m)]
                             : 0x80000000u | (0x0CF00000u + static_cast<uint32_t>(m));
    const QByteArray n = QByteArray::number(m);
    const QByteArray id = QByteArray::number(raw);
    t += "BO_ " + id + " Frame_" + n + ": 8 ECU\n";
    if (m % 4 == 3) {
      t += " SG_ Mode_" + n + " M : 0|4@1+ (1,0) [0|15] \"\" GW\n";
      t += " SG_ CoolantTemp_" + n + " m0 : 8|8@1+ (1,-40) [-40|215] \"degC\" GW\n";
      t += " SG_ OilPressure_" + n + " m0 : 16|16@1+ (0.1,0) [0|6553.5] \"kPa\" GW\n";
      t += " SG_ SupplyVoltage_" + n + " m1 : 8|12@1+ (0.01,0) [0|40.95] \"V\" GW,BODY\n";
      t += " SG_ Current_" + n + " m1 : 24|16@1- (0.05,0) [-1638.4|1638.35] \"A\" GW\n";
      t += " SG_ FaultFlags_" + n + " m2 : 8|8@1+ (1,0) [0|255] \"\" GW\n";
      t += " SG_ EngineSpeed_" + n + " m2 : 23|16@0+ (0.25,0) [0|16383.75] \"rpm\" GW\n";
      t += " SG_ Checksum_" + n + " m3 : 56|8@1+ (1,0) [0|255] \"\" GW\n";
    } else {
      t += " SG_ Counter_" + n + " : 0|4@1+ (1,0) [0|15] \"\" GW\n";
      t += " SG_ State_" + n + " : 4|2@1+ (1,0) [0|3] \"\" GW,BODY\n";
      t += " SG_ VehicleSpeed_" + n + " : 15|16@0+ (0.01,0) [0|655.35] \"km/h\" GW\n";
      t += " SG_ Torque_" + n + " : 24|12@1- (0.5,0) [-1024|1023.5] \"Nm\" GW\n";
      t += " SG_ Pedal_" + n + " : 36|8@1+ (0.4,0) [0|102] \"%\" GW\n";
      t += " SG_ Gear_" + n + " : 44|4@1+ (1,0) [0|15] \"\" GW\n";
      t += " SG_ Ambient_" + n + " : 48|8@1+ (0.5,-40) [-40|87.5] \"degC\" BODY\n";
      t += " SG_ Checksum_" + n + " : 56|8@1+ (1,0) [0|255] \"\" GW\n";
      tail += "VAL_ " + id + " State_" + n + " 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"NotAvailable\" ;\n";
    }
    t += "\n";
    tail += "CM_ BO_ " + id + " \"Frame " + n + " of the electronic control unit\";\n";
    tail += "BA_ \"GenMsgCycleTime\" BO_ " + id + " " + QByteArray::number(100 + (m % 10) * 100) + ";\n";
  }
  return t + tail;
}

// The generated DBC file of `messages` messages, written once per program run.
QString vehicle_dbc_file(int messages) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vehicle_%1.dbc").arg(messages));
  if (!QFileInfo::exists(path)) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(vehicle_dbc(messages)) < 0) {
      throw std::runtime_error("cannot write the DBC file");
    }
  }
  return path;
}

// Loads the DBC file before the run and waits until the window has it.
bool load_dbc_and_wait(MainWindow& w, const QString& path) {
  w.traffic_window->load_dbc_file(path);
  for (int i = 0; i < 600 && w.traffic_window->get_dbc_path().isEmpty(); ++i) {
    run_loop_for(50);
  }
  return !w.traffic_window->get_dbc_path().isEmpty();
}

// What a full-bus run sets up: the bridge, recording, the bit rate of both
// buses, grouping, the traffic (one load node per bus, or also many cyclic
// identifiers), a DBC file of `dbc_messages` messages loaded before the run (0:
// none) or, with `dbc_load_at_ms`, chosen by the user that far into it (with
// `dbc_reload`, over the same file loaded before the run), and a trace file of
// `open_trace_lines` lines opened with the window's button `open_trace_at_ms`
// into the run (-1: none), and the filter changed to hide `filter_text`
// `filter_at_ms` into it (-1: never; in the running log only, where each row
// counted before the change is a frame).
struct FullRun {
  bool bridge = false;
  bool record = false;
  int bitrate = 500000;
  bool grouped = true;
  bool many_ids = false;
  int dbc_messages = 0;
  int dbc_load_at_ms = -1;
  bool dbc_reload = false;
  int open_trace_at_ms = -1;
  int open_trace_lines = 450000;
  int filter_at_ms = -1;
  QString filter_text;
  // That far into the run the window is held for 2 s, then the recording is
  // stopped at once with its button (-1: never).
  int hold_then_stop_at_ms = -1;
};

// A recording stopped during the run against the buses: the load frames that
// ended on the bus more than `margin_ms` before the click and are not in the
// file, and the lines of frames that ended more than that after it. The bus
// clock is moved onto the file's by the median difference of the frames in both.
struct StopCount {
  uint64_t missing_before = 0;
  uint64_t after = 0;
};

StopCount count_at_stop(const TraceReadResult& trace, const std::unordered_map<uint64_t, int64_t>& bus_us,
                        double click_file_ms, double margin_ms) {
  std::unordered_map<uint64_t, double> in_file;
  std::vector<double> diffs;
  for (const TraceFrame& frame : trace.frames) {
    if (const auto key = load_frame_key(frame.can_id, frame.data);
        key && frame.direction == QLatin1String("RX")) {
      in_file.emplace(*key, static_cast<double>(frame.ts_ms));
      if (const auto it = bus_us.find(*key); it != bus_us.end()) {
        diffs.push_back(static_cast<double>(frame.ts_ms) - static_cast<double>(it->second) / 1000.0);
      }
    }
  }
  StopCount out;
  if (diffs.empty()) {
    return out;
  }
  std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(diffs.size() / 2), diffs.end());
  const double offset = diffs[diffs.size() / 2];
  for (const auto& [key, us] : bus_us) {
    const double at = static_cast<double>(us) / 1000.0 + offset;
    const bool filed = in_file.count(key) != 0;
    if (at < click_file_ms - margin_ms && !filed) {
      ++out.missing_before;
    } else if (at > click_file_ms + margin_ms && filed) {
      ++out.after;
    }
  }
  return out;
}

void run_both_buses_full(benchmark::State& state, const FullRun& run) {
  const bool bridge = run.bridge;
  const bool record = run.record;
  const int bitrate = run.bitrate;
  const bool grouped = run.grouped;
  const int seconds = bench::bench_seconds(60);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  w.traffic_window->group_by_id_checkbox->setChecked(grouped);
  const QString dbc_path = run.dbc_messages > 0 ? vehicle_dbc_file(run.dbc_messages) : QString();
  if (!dbc_path.isEmpty() && (run.dbc_load_at_ms < 0 || run.dbc_reload) && !load_dbc_and_wait(w, dbc_path)) {
    state.SkipWithError("the DBC file did not load");
    return;
  }
  if (!connect_both(w, state, bitrate, bridge)) {
    return;
  }
  const QString long_trace = run.open_trace_at_ms >= 0 ? long_trace_file(run.open_trace_lines) : QString();
  const size_t heap_start = heap_in_use();
  // The longest flush tick and the longest reception poll tick.
  double flush_worst_ms = 0;
  bench::time_timer_handler(
      w.traffic_window->ui_flush_timer, [&w] { w.traffic_window->_flush_pending(); }, flush_worst_ms);
  BacklogWatch backlog(w);

  // Event-loop latency: the longest wait of a 5 ms timer beyond its interval.
  BlockProbe probe;
  ReadBehindProbe behind(w);

  SaveAs save_as(tmp.path() + QStringLiteral("/full.trc"));
  double cpu = 0;
  uint64_t pending_end = 0;
  std::map<std::string, uint64_t> bus;
  // The bus times of the load nodes' frames, when a trace is recorded to be
  // compared with them.
  std::unordered_map<uint64_t, int64_t> bus_us;
  double open_ms = -1;
  double shown_ms = -1;
  std::size_t queue_left = 0;
  double click_file_ms = -1;
  double filter_ms = -1;
  uint64_t read_before_filter = 0;
  int trace_rows_at_filter = 0;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bus.clear();
    bench::BusLogReader counter({{"cmd", "bus"}, {"clear", true}}, 100, [&](const Json& answer) {
      count_bus_frames(answer, bus);
      if (record) {
        take_load_frame_times(answer, bus_us);
      }
    });
    // Recording starts before the nodes, so every frame read has its line.
    if (record) {
      ScopedDialogSeam answer(&save_as);
      w.start_trace();
    }
    // The nodes start only now, so every frame they send is counted.
    if (run.many_ids) {
      fill_both_buses_many_ids(bitrate);
    } else {
      fill_both_buses(bitrate);
    }
    // The user opens the DBC file through the dialog while the buses are full.
    SaveAs choose(dbc_path);
    QElapsedTimer since_choice;
    double load_ms = -1;
    if (run.dbc_load_at_ms >= 0) {
      QTimer::singleShot(run.dbc_load_at_ms, [&] {
        ScopedDialogSeam answer(&choose);
        since_choice.start();
        w.traffic_window->_choose_dbc_file();
      });
      QObject::connect(w.traffic_window, &TrafficWindow::dbcConfigChanged, [&] {
        if (load_ms < 0 && since_choice.isValid()) {
          load_ms = static_cast<double>(since_choice.nsecsElapsed()) / 1e6;
        }
      });
    }
    // The user opens a long trace with the window's button while the buses are full.
    SaveAs open_long(long_trace);
    // Until the table holds the whole file (the file read aside, the table filled over ticks).
    QTimer shown_watch;
    shown_watch.setInterval(10);
    int64_t open_start_ns = 0;
    QObject::connect(&shown_watch, &QTimer::timeout, [&] {
      if (!w._trace_opening()) {
        shown_ms = static_cast<double>(bench::steady_ns() - open_start_ns) / 1e6;
        shown_watch.stop();
      }
    });
    if (run.open_trace_at_ms >= 0) {
      QTimer::singleShot(run.open_trace_at_ms, [&] {
        ScopedDialogSeam answer(&open_long);
        open_start_ns = bench::steady_ns();
        w.trace_open_button->click();
        backlog.hold_ended();
        open_ms = static_cast<double>(bench::steady_ns() - open_start_ns) / 1e6;
        shown_watch.start();
      });
    }
    if (run.filter_at_ms >= 0) {
      QTimer::singleShot(run.filter_at_ms, [&] {
        // The filter empties the traffic views: the frames they show, and those
        // waiting for them, are counted first.
        TrafficWindow* traffic = w.traffic_window;
        read_before_filter = shown_frames(w, QStringLiteral("RX")) + pending_rx_log_rows(w);
        trace_rows_at_filter = TrafficWindow::_table_row_count(traffic->trace_table);
        const int64_t filter_start_ns = bench::steady_ns();
        traffic->set_filter_text(run.filter_text);
        backlog.hold_ended();
        filter_ms = static_cast<double>(bench::steady_ns() - filter_start_ns) / 1e6;
      });
    }
    double stop_ms = -1;
    if (run.hold_then_stop_at_ms >= 0) {
      QTimer::singleShot(run.hold_then_stop_at_ms, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        backlog.hold_ended();
        click_file_ms = static_cast<double>(w.rx_clock() - *w.trace_start_time);
        const int64_t stop_start_ns = bench::steady_ns();
        w.trace_stop_button->click();
        stop_ms = static_cast<double>(bench::steady_ns() - stop_start_ns) / 1e6;
      });
    }
    probe.start();
    behind.start();
    const double cpu_start = thread_cpu_seconds();
    run_loop_for(seconds * 1000);
    behind.stop();
    // The nodes fall silent; what is still on its way is read before counting.
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    pending_end = pending_rows(w);
    run_loop_for(1000);
    queue_left = drain_reception_queue(w, 60000);
    cpu = thread_cpu_seconds() - cpu_start;
    if (record && w.trace_file) {
      w.stop_trace();
    }
    probe.stop();
    counter.stop();
    if (run.hold_then_stop_at_ms >= 0) {
      state.counters["stop_ms"] = stop_ms;
    }
    if (run.dbc_load_at_ms >= 0) {
      state.counters["dbc_load_ms"] = load_ms;
    }
  }
  // Whatever still waits after the second of silence is shown before counting.
  const uint64_t pending_drained = pending_rows(w);
  while (w.traffic_window->has_pending()) {
    w.traffic_window->_flush_pending();
  }
  const uint64_t rows = model_rows(w);
  const size_t heap_end = heap_in_use();
  // Every frame not written by a channel; one in flight when the nodes are
  // replaced keeps no source name.
  uint64_t put = 0;
  for (const auto& [key, n] : bus) {
    if (key.find(" channel") == std::string::npos && key.find(" log-dropped") == std::string::npos) {
      put += n;
    }
  }
  const uint64_t read = read_before_filter + shown_frames(w, QStringLiteral("RX"));
  const uint64_t forwarded = bus["6/14 channel"] + bus["3/11 channel"];
  state.counters["bus_frames"] = static_cast<double>(put);
  state.counters["read"] = static_cast<double>(read);
  state.counters["lost"] = static_cast<double>(put > read ? put - read : 0);
  const LoggedLosses logged = logged_losses(tmp);
  state.counters["queue_drops"] = static_cast<double>(queue_drops(w, tmp));
  state.counters["adapter_overflow_reports"] = static_cast<double>(logged.adapter_overflows);
  state.counters["gui_us_per_frame"] = read > 0 ? cpu * 1e6 / static_cast<double>(read) : 0;
  state.counters["gui_cpu_pct"] = 100.0 * cpu / (seconds + 1.0);
  state.counters["gui_cpu_percent"] = 100.0 * cpu / (seconds + 1.0);
  state.counters["pending_rows_end"] = static_cast<double>(pending_end);
  state.counters["pending_after_drain"] = static_cast<double>(pending_drained);
  state.counters["model_rows"] = static_cast<double>(rows);
  state.counters["heap_bytes_per_row"] =
      rows > 0 && heap_end > heap_start
          ? static_cast<double>(heap_end - heap_start) / static_cast<double>(rows)
          : 0;
  state.counters["worst_block_ms"] = probe.worst_ms();
  state.counters["flush_worst_ms"] = flush_worst_ms;
  state.counters["poll_worst_ms"] = backlog.poll_worst_ms();
  state.counters["queue_capacity"] = static_cast<double>(w.rx_queue->capacity());
  state.counters["queue_left_end"] = static_cast<double>(queue_left);
  state.counters["read_behind_p50_ms"] = behind.quantile_ms(0.5);
  state.counters["read_behind_p99_ms"] = behind.quantile_ms(0.99);
  state.counters["read_behind_max_ms"] = behind.quantile_ms(1.0);
  if (run.open_trace_at_ms >= 0) {
    state.counters["trace_rows_opened"] = TrafficWindow::_table_row_count(w.traffic_window->trace_table);
    state.counters["hold_ms"] = open_ms;
    state.counters["shown_ms"] = shown_ms;
    state.counters["backlog_s"] = backlog.drained_s();
    state.counters["backlog_peak"] = static_cast<double>(backlog.peak());
  }
  if (run.filter_at_ms >= 0) {
    state.counters["filter_ms"] = filter_ms;
    state.counters["trace_rows_at_filter"] = trace_rows_at_filter;
    state.counters["trace_rows_after_filter"] =
        TrafficWindow::_table_row_count(w.traffic_window->trace_table);
  }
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
    // Every load-node frame on the buses against its line.
    const TimeErrors errors = recorded_time_errors(trace, bus_us);
    state.counters["rx_time_error_p99_ms"] = errors.p99_ms;
    state.counters["rx_time_error_max_ms"] = errors.max_ms;
    state.counters["rx_time_matched"] = static_cast<double>(errors.matched);
    state.counters["rx_time_unmatched"] = static_cast<double>(bus_us.size() - errors.matched);
    if (run.hold_then_stop_at_ms >= 0) {
      // Counted on the bus log: a frame of the last 20 ms before the click may
      // still have been on its way to the driver.
      const StopCount at_stop = count_at_stop(trace, bus_us, click_file_ms, 20);
      state.counters["missing_before_click"] = static_cast<double>(at_stop.missing_before);
      state.counters["lines_after_click"] = static_cast<double>(at_stop.after);
      state.counters["click_file_ms"] = click_file_ms;
    }
  }
  state.counters["log_dropped"] = static_cast<double>(bus["6/14 log-dropped"] + bus["3/11 log-dropped"]);
  state.counters["dbc_messages"] = w.traffic_window->get_dbc_path().isEmpty() ? 0 : run.dbc_messages;
  state.counters["dbc_bytes"] = dbc_path.isEmpty() ? 0 : static_cast<double>(QFileInfo(dbc_path).size());
  w.disconnect_j2534();
}

// Arguments: bridge off (0) or both ways (1); trace recording off (0) or on
// (1); the bit rate of both buses; grouping by identifier on (1) or off (0,
// the running log).
void BM_ReceptionBothBusesFull(benchmark::State& state) {
  FullRun run;
  run.bridge = state.range(0) != 0;
  run.record = state.range(1) != 0;
  run.bitrate = static_cast<int>(state.range(2));
  run.grouped = state.range(3) != 0;
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionBothBusesFull)
    ->ArgNames({"bridge", "record", "bitrate", "grouped"})
    ->Args({0, 0, 500000, 1})
    ->Args({1, 0, 500000, 1})
    ->Args({0, 0, 1000000, 1})
    ->Args({0, 0, 1000000, 0})
    ->ArgsProduct({{0}, {1}, {500000, 1000000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One run of many seconds, timed in seconds of real time.
void one_long_run(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

// Both buses full of many identifiers, without a DBC file and with one of 1,000
// or 20,000 messages. Arguments: the DBC's messages (0: none); the bit rate of
// both buses; grouping on (1) or off (0).
void BM_ReceptionBothBusesFullDbc(benchmark::State& state) {
  FullRun run;
  run.many_ids = true;
  run.dbc_messages = static_cast<int>(state.range(0));
  run.bitrate = static_cast<int>(state.range(1));
  run.grouped = state.range(2) != 0;
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionBothBusesFullDbc)
    ->Name("BM_ReceptionBothBusesFull")
    ->ArgNames({"dbc", "bitrate", "grouped"})
    ->ArgsProduct({{0, 1000, 20000}, {500000, 1000000}, {1, 0}})
    ->Apply(one_long_run);

// Both buses at 500 kbit/s full of many identifiers, grouped or not, and the
// 20,000-message DBC file chosen through the dialog 5 s into the run, with no
// file loaded before (0) or over the same file (1), which the swap then frees.
void BM_ReceptionDbcLoadDuringFull(benchmark::State& state) {
  FullRun run;
  run.many_ids = true;
  run.dbc_messages = 20000;
  run.dbc_load_at_ms = 5000;
  run.grouped = state.range(0) != 0;
  run.dbc_reload = state.range(1) != 0;
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionDbcLoadDuringFull)
    ->ArgNames({"grouped", "reload"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Apply(one_long_run);

// Both buses full at 1 Mbit/s, recording, and a trace of 450,000 lines in the
// recorder's own form opened with the window's button 5 s into the run; grouping
// on (1) or off (0). `hold_ms` is the click's own time, `shown_ms` the time until
// the table holds the whole file, `backlog_s` the seconds from the click's end
// until a poll tick leaves the reception queue empty again.
void BM_ReceptionOpenTraceDuringFull(benchmark::State& state) {
  FullRun run;
  run.record = true;
  run.bitrate = 1000000;
  run.grouped = state.range(0) != 0;
  run.open_trace_at_ms = 5000;
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionOpenTraceDuringFull)->ArgName("grouped")->Arg(1)->Arg(0)->Apply(one_long_run);

// Both buses full at 1 Mbit/s, recording, the running log; the trace of
// 450,000 lines opened 5 s into the run and, 20 s into it, the filter changed
// to hide 256 of its 600 identifiers (none of the buses'). `filter_ms` is the
// change's own time, `trace_rows_at_filter` the rows the table showed before it.
void BM_ReceptionFilterTraceDuringFull(benchmark::State& state) {
  FullRun run;
  run.record = true;
  run.bitrate = 1000000;
  run.grouped = false;
  run.open_trace_at_ms = 5000;
  run.filter_at_ms = 20000;
  run.filter_text = QStringLiteral("100-1FF");
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionFilterTraceDuringFull)->Apply(one_long_run);

// Both buses full at 1 Mbit/s, recording; 5 s into the run the window is held
// for 2 s and the recording stopped at once. `stop_ms` is the click's own
// time; `missing_before_click` counts the frames on the buses before it that
// the file lacks, `lines_after_click` the lines of frames after it.
void BM_ReceptionStopAfterHold(benchmark::State& state) {
  FullRun run;
  run.record = true;
  run.bitrate = 1000000;
  run.grouped = state.range(0) != 0;
  run.hold_then_stop_at_ms = 5000;
  run_both_buses_full(state, run);
}

BENCHMARK(BM_ReceptionStopAfterHold)->ArgName("grouped")->Arg(1)->Arg(0)->Apply(one_long_run);

}  // namespace
}  // namespace tarkvel::bench::reception

BENCHMARK_MAIN();
