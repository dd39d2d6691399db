// End to end: the main window connected to the simulated adapter on both
// channels, each bus kept at its physical frame rate by a bus-load node, the
// program's own event loop running the reception poll, the bridge and trace
// recording, in grouped and in running-log mode; the delay from a frame's end
// on the bus to its row in the view's model; and a trace replayed onto a bus,
// timed by the simulator's bus log.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

#include "adapter/adapter_records.h"
#include "adapter/bounded_queue.h"
#include "adapter/rx_worker.h"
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

// Counts what appears on the buses in a bus-log answer: frames per (bus,
// source kind), "load" or "channel", and what the log itself dropped.
void count_bus_frames(const Json& answer, std::map<std::string, uint64_t>& counts) {
  for (const auto& [bus, frames] : answer["buses"].items()) {
    for (const auto& f : frames) {
      const std::string source = f["source"].get<std::string>();
      ++counts[bus + " " + source.substr(0, source.find(' '))];
    }
  }
  for (const auto& [bus, dropped] : answer["dropped"].items()) {
    counts[bus + " log-dropped"] += dropped.get<uint64_t>();
  }
}

// Frames that the rows whose DIR text starts with `dir` show: the COUNT column
// of grouped rows, one per row of the running log.
uint64_t shown_frames(MainWindow& w, const QString& dir) {
  TrafficTableModel* model = w.traffic_window->traffic_table_model;
  const bool grouped = w.traffic_window->group_by_id_checkbox->isChecked();
  uint64_t total = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->text_at(r, 1).startsWith(dir)) {
      total += grouped ? model->text_at(r, 7).toULongLong() : 1;
    }
  }
  return total;
}

// The value at fraction q of a sorted list, 0 for none.
double quantile(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0
                        : sorted[std::min(sorted.size() - 1,
                                          static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

// Heap in use, large blocks (mapped on their own) included.
size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Rows waiting in the traffic views' queues.
uint64_t pending_rows(MainWindow& w) {
  uint64_t total = 0;
  for (const auto& entry : w.traffic_window->traffic_states) {
    total += entry.second.pending_rows.size() + entry.second.pending_updates.size();
  }
  return total;
}

// Rows held by the three traffic views' models.
uint64_t model_rows(MainWindow& w) {
  uint64_t total = 0;
  for (const auto& entry : w.traffic_window->traffic_models) {
    total += static_cast<uint64_t>(entry.second->rowCount());
  }
  return total;
}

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

// A trace file of `lines` received frames in the recorder's own form (600
// identifiers, a frame every 0.5 ms), written once per program run.
QString long_trace_file(int lines) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long_%1.trc").arg(lines));
  if (QFileInfo::exists(path)) {
    return path;
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    throw std::runtime_error("cannot write the trace file");
  }
  QByteArray text = trace_header_line();
  for (int n = 0; n < lines; ++n) {
    QByteArray data(8, '\0');
    for (int b = 0; b < 4; ++b) {
      data[b] = static_cast<char>((n >> (8 * b)) & 0xFF);
    }
    text += trace_entry_line(QString::number(n / 2), QStringLiteral("RX"),
                             0x100 + static_cast<uint32_t>(n % 600), data, false);
    if (text.size() > (1 << 20)) {
      f.write(text);
      text.clear();
    }
  }
  if (f.write(text) < 0 || !f.flush()) {
    throw std::runtime_error("cannot write the trace file");
  }
  return path;
}

// The reception poll, timed, and after a hold of the GUI thread (hold_ended()
// called as it ends) the seconds until a poll tick leaves the queue empty: less
// than one batch left, what the buses put in while the tick took its last.
class BacklogWatch {
 public:
  explicit BacklogWatch(MainWindow& w) : w_(w) {
    bench::time_timer_handler(
        w.traffic_timer,
        [this] {
          peak_ = std::max(peak_, w_.rx_queue->size());
          w_._traffic_poll();
          if (hold_end_ns_ != 0 && drained_s_ < 0 && w_.rx_queue->size() < MainWindow::RX_POLL_MAX_ITEMS) {
            drained_s_ = static_cast<double>(bench::steady_ns() - hold_end_ns_) / 1e9;
          }
        },
        poll_worst_ms_);
  }
  void hold_ended() { hold_end_ns_ = bench::steady_ns(); }
  // -1 while the backlog is not yet gone (or no hold came).
  double drained_s() const { return drained_s_; }
  double poll_worst_ms() const { return poll_worst_ms_; }
  std::size_t peak() const { return peak_; }

 private:
  MainWindow& w_;
  double poll_worst_ms_ = 0;
  int64_t hold_end_ns_ = 0;
  double drained_s_ = -1;
  std::size_t peak_ = 0;
};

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

// Runs the event loop until the reception queue is empty, `limit_ms` at most,
// so that frames still queued count as read late, not as lost. What is left.
std::size_t drain_reception_queue(MainWindow& w, int limit_ms) {
  for (int waited = 0; !w.rx_queue->empty() && waited < limit_ms; waited += 100) {
    run_loop_for(100);
  }
  return w.rx_queue->size();
}

void fill_both_buses(int bitrate) {
  sim_control(
      {{"cmd", "scenario"},
       {"scenario",
        {{"buses",
          {{"6/14", {{"bitrate", bitrate}, {"load", {{"percent", 100}, {"id", "0x7F0"}, {"dlc", 8}}}}},
           {"3/11", {{"bitrate", bitrate}, {"load", {{"percent", 100}, {"id", "0x7F1"}, {"dlc", 8}}}}}}}}}});
}

// The cyclic identifiers of the many-identifier traffic: 600 per bus, 11-bit,
// 0x100-0x357 on 6/14 and 0x400-0x657 on 3/11.
constexpr int CYCLIC_IDS_PER_BUS = 600;

uint32_t cyclic_id(int bus_index, int i) {
  return (bus_index == 0 ? 0x100u : 0x400u) + static_cast<uint32_t>(i);
}

// Both buses full of what a vehicle sends: 600 cyclic identifiers each, at
// periods of 100 ms to 1 s, with a 4-bit alive counter in byte 0 and, on every
// third, a value taking turns in byte 3; the rest of the bus taken by a load node
// (a running number in its 8 bytes) at `load_percent` of the bus (100: it asks
// for more than the bus carries).
void fill_both_buses_many_ids(int bitrate, int load_percent = 100) {
  Json buses = Json::object();
  const char* names[] = {"6/14", "3/11"};
  for (int b = 0; b < 2; ++b) {
    Json cyclic = Json::array();
    for (int i = 0; i < CYCLIC_IDS_PER_BUS; ++i) {
      char id[16];
      char data[32];
      std::snprintf(id, sizeof id, "0x%03X", cyclic_id(b, i));
      std::snprintf(data, sizeof data, "00 %02X %02X 00 %02X 00 %02X FF", i & 0xFF, (i * 7) & 0xFF,
                    (i * 13) & 0xFF, b);
      Json node = {{"name", "n" + std::to_string(i)},
                   {"id", id},
                   {"period_ms", 100 + (i % 10) * 100},
                   {"offset_ms", i % 100},
                   {"data", data},
                   {"counters", {{{"byte", 0}, {"step", 1}, {"max", 15}}}}};
      if (i % 3 == 0) {
        node["sequences"] = {{{"byte", 3}, {"values", "10 20 30 40"}}};
      }
      cyclic.push_back(node);
    }
    buses[names[b]] = {{"bitrate", bitrate},
                       {"cyclic", cyclic},
                       {"load", {{"percent", load_percent}, {"id", b == 0 ? "0x7F0" : "0x7F1"}, {"dlc", 8}}}};
  }
  sim_control({{"cmd", "scenario"}, {"scenario", {{"buses", buses}}}});
}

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

// The main window connected on both channels at `bitrate`; false with the
// benchmark skipped when the connect failed.
bool connect_both(MainWindow& w, benchmark::State& state, int bitrate, bool bridge = false) {
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_BOTH);
  select(w.j2534_bridge_mode_combo, bridge ? J2534_BRIDGE_BOTH : J2534_BRIDGE_OFF);
  for (QComboBox* baud : {w.j2534_baud_06_14_combo, w.j2534_baud_03_11_combo}) {
    baud->setCurrentIndex(baud->findData(bitrate));
  }
  w.connect_j2534();
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return false;
  }
  return true;
}

// The longest wait of a 5 ms timer beyond its interval while started: how long
// the event loop was held at worst.
class BlockProbe {
 public:
  BlockProbe() {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const int64_t now = clock_.nsecsElapsed();
      if (last_tick_ns_ != 0) {
        worst_late_ns_ = std::max(worst_late_ns_, now - last_tick_ns_ - 5'000'000);
      }
      last_tick_ns_ = now;
    });
  }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }
  double worst_ms() const { return static_cast<double>(worst_late_ns_) / 1e6; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  int64_t last_tick_ns_ = 0;
  int64_t worst_late_ns_ = 0;
};

// What the event log in `tmp` says was lost: the frames a full reception queue
// dropped (the counts it reported) and the read errors that told of an overflow
// of the adapter's buffer.
struct LoggedLosses {
  uint64_t queue_drops = 0;
  uint64_t adapter_overflows = 0;
};

LoggedLosses logged_losses(const QTemporaryDir& tmp) {
  LoggedLosses out;
  QFile log(tmp.path() + QStringLiteral("/TARKVEL_APP/moxtrel.log"));
  if (!log.open(QIODevice::ReadOnly)) {
    return out;
  }
  const QString dropped = QStringLiteral("потеряно событий: ");
  while (!log.atEnd()) {
    const QString line = QString::fromUtf8(log.readLine()).trimmed();
    if (const int at = line.indexOf(dropped); at >= 0) {
      out.queue_drops += line.mid(at + dropped.size()).toULongLong();
    }
    if (line.contains(QStringLiteral("ПЕРЕПОЛНЕНИЕ БУФЕРА"))) {
      ++out.adapter_overflows;
    }
  }
  return out;
}

// Every event the reception queue dropped: those already reported are in the
// event log, the rest still in the counters.
uint64_t queue_drops(MainWindow& w, const QTemporaryDir& tmp) {
  return logged_losses(tmp).queue_drops + w.rx_dropped_unreported + w.rx_dropped->load();
}

// Answers the recording's save dialog, or the DBC file's open dialog, with a set name.
class SaveAs : public DialogSeam {
 public:
  explicit SaveAs(QString path) : path_(std::move(path)) {}
  QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }
  QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

// What a full-bus run sets up: the bridge, recording, the bit rate of both
// buses, grouping, the traffic (one load node per bus, or also many cyclic
// identifiers), a DBC file of `dbc_messages` messages loaded before the run (0:
// none) or, with `dbc_load_at_ms`, chosen by the user that far into it (with
// `dbc_reload`, over the same file loaded before the run), and a trace file of
// `open_trace_lines` lines opened with the window's button `open_trace_at_ms`
// into the run (-1: none).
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
};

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
    if (record) {
      w.stop_trace();
    }
    probe.stop();
    counter.stop();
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
  const uint64_t read = shown_frames(w, QStringLiteral("RX"));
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
    state.counters["trace_rows_opened"] = w.traffic_window->trace_table->rowCount();
    state.counters["hold_ms"] = open_ms;
    state.counters["shown_ms"] = shown_ms;
    state.counters["backlog_s"] = backlog.drained_s();
    state.counters["backlog_peak"] = static_cast<double>(backlog.peak());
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

// Heap per event waiting in the reception queue: `range(0)` received 8-byte
// frames put into a queue, the heap's growth divided by their number.
void BM_RxQueueEventMemory(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  double per_event = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = heap_in_use();
    {
      BoundedQueue<RxEvent> queue(count);
      for (std::size_t n = 0; n < count; ++n) {
        RxEvent event;
        event.channel_key = 1;
        event.can_id = 0x7F0;
        event.payload = QByteArray(8, static_cast<char>(n));
        event.read_ms = static_cast<int64_t>(n);
        event.driver_ms = static_cast<int64_t>(n);
        queue.try_put(std::move(event));
      }
      per_event = static_cast<double>(heap_in_use() - before) / static_cast<double>(count);
      benchmark::DoNotOptimize(queue.size());
    }
  }
  state.counters["bytes_per_event"] = per_event;
  state.counters["sizeof_rx_event"] = sizeof(RxEvent);
  state.counters["full_queue_2x1M_MiB"] =
      per_event * static_cast<double>(rx_queue_capacity({1000000, 1000000}, 0)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_RxQueueEventMemory)->Arg(175440)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arguments: the bridge both ways (3), one way, 6/14 to 3/11 (1), or off (0,
// what the buses cost without it); the bit rate of both buses; the load node's
// percent (100: the bus is asked for more than it carries; 45: about what it
// carries). Grouped by identifier, no recording. `lost_6_14` and `lost_3_11`
// count the frames of the nodes on a bus that the program did not read,
// `overflow_lines` the adapter's buffer overflows it reported, `bridged_to_*`
// the frames the bridge wrote onto a bus (from the bus log),
// `bridge_tick_worst_ms` its longest timer tick and `bridge_busy_percent` the
// share of the run spent in its ticks, which bounds its hold of the adapter lock.
void BM_ReceptionBridgeManyIds(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int bitrate = static_cast<int>(state.range(1));
  const int load_percent = static_cast<int>(state.range(2));
  const int seconds = bench::bench_seconds(60);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  w.traffic_window->group_by_id_checkbox->setChecked(true);
  if (!connect_both(w, state, bitrate, true)) {
    return;
  }
  select(w.j2534_bridge_mode_combo, mode == 3   ? J2534_BRIDGE_BOTH
                                    : mode == 1 ? J2534_BRIDGE_06_TO_03
                                                : J2534_BRIDGE_OFF);
  double bridge_worst_ms = 0;
  int64_t bridge_total_ns = 0;
  bench::time_timer_handler(
      w.bridge_timer,
      [&w, &bridge_total_ns] {
        const int64_t start = bench::steady_ns();
        w._bridge_tx_poll();
        bridge_total_ns += bench::steady_ns() - start;
      },
      bridge_worst_ms);

  // Frames on each bus by who put them there: a node or a channel.
  std::map<std::string, uint64_t> from_nodes;
  std::map<std::string, uint64_t> from_channels;
  const auto take = [&](const Json& answer) {
    for (const auto& [bus, frames] : answer["buses"].items()) {
      for (const auto& f : frames) {
        const std::string source = f["source"].get<std::string>();
        // A node's frame in flight when the nodes are replaced is named "closed channel".
        ++(source.rfind("channel", 0) == 0 ? from_channels : from_nodes)[bus];
      }
    }
  };
  double cpu = 0;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bench::BusLogReader counter({{"cmd", "bus"}, {"clear", true}}, 100, take);
    fill_both_buses_many_ids(bitrate, load_percent);
    const double cpu_start = thread_cpu_seconds();
    run_loop_for(seconds * 1000);
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(1000);
    cpu = thread_cpu_seconds() - cpu_start;
    counter.stop();
  }
  while (w.traffic_window->has_pending()) {
    w.traffic_window->_flush_pending();
  }
  const uint64_t read_6_14 = shown_frames(w, QStringLiteral("RX[6/14]"));
  const uint64_t read_3_11 = shown_frames(w, QStringLiteral("RX[3/11]"));
  int overflow_lines = 0;
  for (const QString& line : w.msg_log->toPlainText().split(QLatin1Char('\n'))) {
    overflow_lines += line.contains(QStringLiteral("ПЕРЕПОЛНЕНИЕ БУФЕРА")) ? 1 : 0;
  }
  const auto lost = [](uint64_t put, uint64_t read) {
    return static_cast<double>(put > read ? put - read : 0);
  };
  state.counters["frames_6_14"] = static_cast<double>(from_nodes["6/14"]);
  state.counters["frames_3_11"] = static_cast<double>(from_nodes["3/11"]);
  state.counters["lost_6_14"] = lost(from_nodes["6/14"], read_6_14);
  state.counters["lost_3_11"] = lost(from_nodes["3/11"], read_3_11);
  state.counters["overflow_lines"] = overflow_lines;
  state.counters["queue_drops"] = static_cast<double>(queue_drops(w, tmp));
  state.counters["bridged_to_3_11"] = static_cast<double>(from_channels["3/11"]);
  state.counters["bridged_to_6_14"] = static_cast<double>(from_channels["6/14"]);
  state.counters["bridge_shown"] = static_cast<double>(shown_frames(w, QStringLiteral("TX")));
  state.counters["bridge_tick_worst_ms"] = bridge_worst_ms;
  state.counters["bridge_busy_percent"] = static_cast<double>(bridge_total_ns) / 1e7 / (seconds + 1.0);
  state.counters["gui_cpu_percent"] = 100.0 * cpu / (seconds + 1.0);
  w.disconnect_j2534();
}

BENCHMARK(BM_ReceptionBridgeManyIds)
    ->ArgNames({"bridge", "bitrate", "load"})
    ->Args({3, 500000, 100})
    ->Args({3, 500000, 45})
    ->Args({1, 500000, 45})
    ->Args({3, 1000000, 100})
    ->Args({0, 500000, 100})
    ->Args({0, 1000000, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The bridge's traffic: 300 cyclic 8-byte identifiers per bus, taking turns
// in priority (0x100, 0x102 ... 0x356 on 6/14, 0x101 ... 0x357 on 3/11, so a
// bus's own frames and the bridged ones share its arbitration evenly) at the
// period that asks `load_percent` of a
// 500 kbit/s bus (4,386 such frames a second), offsets spread over it. Bytes 0
// and 1 count the node's frames modulo 256 and 255, so every frame of a run is
// told apart by its identifier and data.
constexpr int BRIDGE_IDS_PER_BUS = 300;

void fill_both_buses_for_bridge(int load_percent) {
  const double period_ms = 1000.0 * BRIDGE_IDS_PER_BUS / (4386.0 * load_percent / 100.0);
  Json buses = Json::object();
  const char* names[] = {"6/14", "3/11"};
  for (int b = 0; b < 2; ++b) {
    Json cyclic = Json::array();
    for (int i = 0; i < BRIDGE_IDS_PER_BUS; ++i) {
      cyclic.push_back(
          {{"name", "n" + std::to_string(i)},
           {"id", 0x100 + 2 * i + b},
           {"period_ms", period_ms},
           {"offset_ms", period_ms * i / BRIDGE_IDS_PER_BUS},
           {"data", "00 00 22 33 44 55 66 77"},
           {"counters",
            {{{"byte", 0}, {"step", 1}, {"max", 255}}, {{"byte", 1}, {"step", 1}, {"max", 254}}}}});
    }
    buses[names[b]] = {{"bitrate", 500000}, {"cyclic", cyclic}};
  }
  sim_control({{"cmd", "scenario"}, {"scenario", {{"buses", buses}}}});
}

// The frames the bridge refused for a full target, per direction, as the event
// log's lines count them ("Bridge 6/14 -> 3/11 ошибка: буфер передачи полон,
// отброшено кадров: N"), and the lines of a full bridge queue.
struct BridgeLogCounts {
  std::map<std::string, uint64_t> refused;  // "6/14 -> 3/11"
  uint64_t queue_full_lines = 0;
};

BridgeLogCounts bridge_log_counts(MainWindow& w) {
  BridgeLogCounts out;
  const QString refused = QStringLiteral(" ошибка: буфер передачи полон, отброшено кадров: ");
  for (const QString& line : w.msg_log->toPlainText().split(QLatin1Char('\n'))) {
    const int bridge = line.indexOf(QStringLiteral("Bridge "));
    const int at = line.indexOf(refused);
    if (bridge >= 0 && at > bridge) {
      out.refused[line.mid(bridge + 7, at - bridge - 7).toStdString()] +=
          line.mid(at + refused.size()).toULongLong();
    }
    out.queue_full_lines += line.contains(QStringLiteral("очередь переполнена")) ? 1 : 0;
  }
  return out;
}

// Argument: the load of each source bus in percent. The bridge both ways and
// recording, grouped by identifier; `TARKVEL_BENCH_SECONDS` (20) of traffic,
// then three seconds of silence. Per direction: `forwarded_fraction` (frames the
// bridge wrote onto the target bus against the frames read on the source bus),
// `refused_logged` (the event log's count of frames a full target did not take)
// and `unaccounted` (read, neither forwarded nor counted), `latency_p50_ms` and
// `latency_p99_ms` (a source frame's end on its bus to its copy's end on the
// other), `out_of_order` (copies whose source frame came before the previous
// copy's); `lost_*` on reception; `lock_hold_p99_us` and `lock_hold_max_us`,
// how long a tick that wrote held the adapter lock.
void BM_Bridge(benchmark::State& state) {
  const int load_percent = static_cast<int>(state.range(0));
  const int seconds = bench::bench_seconds(20);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  w.traffic_window->group_by_id_checkbox->setChecked(true);
  if (!connect_both(w, state, 500000, true)) {
    return;
  }
  std::vector<double> lock_holds_us;
  double tick_worst_ms = 0;
  bench::time_timer_handler(
      w.bridge_timer,
      [&w, &lock_holds_us] {
        w._bridge_tx_poll();
        if (w.bridge_tick_lock_us > 0) {
          lock_holds_us.push_back(static_cast<double>(w.bridge_tick_lock_us));
        }
      },
      tick_worst_ms);

  // Per bus: the end time of each node frame by its identifier and data, and
  // the bridge's copies in bus order.
  struct Bus {
    std::map<std::pair<uint32_t, std::string>, int64_t> sent_us;
    std::vector<std::pair<std::pair<uint32_t, std::string>, int64_t>> copies;
  };
  std::map<std::string, Bus> buses;
  const auto take = [&buses](const Json& answer) {
    for (const auto& [name, frames] : answer["buses"].items()) {
      Bus& bus = buses[name];
      for (const auto& f : frames) {
        auto key = std::make_pair(f["id"].get<uint32_t>(), f["data"].get<std::string>());
        const int64_t t = f["t_us"].get<int64_t>();
        if (f["source"].get<std::string>().rfind("channel", 0) == 0) {
          bus.copies.emplace_back(std::move(key), t);
        } else {
          bus.sent_us.emplace(std::move(key), t);
        }
      }
    }
  };
  SaveAs save_as(tmp.path() + QStringLiteral("/bridge.trc"));
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bench::BusLogReader reader({{"cmd", "bus"}, {"clear", true}}, 100, take);
    fill_both_buses_for_bridge(load_percent);
    {
      ScopedDialogSeam answer(&save_as);
      w.start_trace();
    }
    run_loop_for(seconds * 1000);
    // What the drivers still hold for a full target drains (10,000 frames, 2.3 s).
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(3000);
    w.stop_trace();
    reader.stop();
  }
  while (w.traffic_window->has_pending()) {
    w.traffic_window->_flush_pending();
  }
  const BridgeLogCounts logged = bridge_log_counts(w);
  const struct {
    const char* source;
    const char* target;
    const char* name;
  } directions[] = {{"6/14", "3/11", "6_14_to_3_11"}, {"3/11", "6/14", "3_11_to_6_14"}};
  for (const auto& d : directions) {
    const Bus& source = buses[d.source];
    const Bus& target = buses[d.target];
    const uint64_t read = shown_frames(w, QStringLiteral("RX[") + QString::fromLatin1(d.source) + "]");
    std::vector<double> latency_ms;
    uint64_t out_of_order = 0;
    uint64_t unmatched = 0;
    int64_t previous_source_us = -1;
    for (const auto& [key, t_us] : target.copies) {
      const auto it = source.sent_us.find(key);
      if (it == source.sent_us.end()) {
        ++unmatched;
        continue;
      }
      latency_ms.push_back(static_cast<double>(t_us - it->second) / 1000.0);
      out_of_order += it->second < previous_source_us ? 1 : 0;
      previous_source_us = it->second;
    }
    std::sort(latency_ms.begin(), latency_ms.end());
    const uint64_t forwarded = target.copies.size();
    const uint64_t refused = logged.refused.count(std::string(d.source) + " -> " + d.target) > 0
                                 ? logged.refused.at(std::string(d.source) + " -> " + d.target)
                                 : 0;
    const std::string n = d.name;
    state.counters["sent_" + n] = static_cast<double>(source.sent_us.size());
    state.counters["read_" + n] = static_cast<double>(read);
    state.counters["lost_" + n] =
        static_cast<double>(source.sent_us.size() > read ? source.sent_us.size() - read : 0);
    state.counters["forwarded_" + n] = static_cast<double>(forwarded);
    state.counters["forwarded_fraction_" + n] = read > 0 ? static_cast<double>(forwarded) / read : 0;
    state.counters["refused_logged_" + n] = static_cast<double>(refused);
    state.counters["unaccounted_" + n] =
        static_cast<double>(read > forwarded + refused ? read - forwarded - refused : 0);
    state.counters["unmatched_" + n] = static_cast<double>(unmatched);
    state.counters["out_of_order_" + n] = static_cast<double>(out_of_order);
    state.counters["latency_p50_ms_" + n] = quantile(latency_ms, 0.5);
    state.counters["latency_p99_ms_" + n] = quantile(latency_ms, 0.99);
  }
  std::sort(lock_holds_us.begin(), lock_holds_us.end());
  state.counters["lock_hold_p99_us"] = quantile(lock_holds_us, 0.99);
  state.counters["lock_hold_max_us"] = lock_holds_us.empty() ? 0.0 : lock_holds_us.back();
  state.counters["tick_worst_ms"] = tick_worst_ms;
  state.counters["queue_full_lines"] = static_cast<double>(logged.queue_full_lines);
  state.counters["queue_drops"] = static_cast<double>(w.rx_dropped_unreported + w.rx_dropped->load());
  w.disconnect_j2534();
}

BENCHMARK(BM_Bridge)
    ->ArgNames({"load"})
    ->Arg(30)
    ->Arg(60)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Bus time against the program's clock: the simulator counts its bus times from
// the steady clock's reading at PassThruOpen. A frame injected on an idle bus
// starts at once, so its end on the bus, less its length, is the moment of the
// injection; the tightest of a few bracketed injections gives that reading.
int64_t sim_open_ns(const char* bus, int bitrate) {
  int64_t best_open = 0;
  int64_t best_width = -1;
  for (int i = 0; i < 5; ++i) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    const int64_t before = bench::steady_ns();
    sim_control({{"cmd", "inject"}, {"bus", bus}, {"id", "0x7FE"}, {"data", ""}});
    const int64_t after = bench::steady_ns();
    run_loop_for(20);
    const Json answer = sim_control({{"cmd", "bus"}, {"bus", bus}, {"clear", true}});
    for (const auto& f : answer["buses"][bus]) {
      if (f["id"].get<uint32_t>() != 0x7FE) {
        continue;
      }
      // 47 bits of an 11-bit frame without data.
      const int64_t end_ns = (before + after) / 2 + 47'000'000'000LL / bitrate;
      if (best_width < 0 || after - before < best_width) {
        best_width = after - before;
        best_open = end_ns - f["t_us"].get<int64_t>() * 1000;
      }
    }
  }
  if (best_width < 0) {
    throw std::runtime_error("no calibration frame on the bus");
  }
  return best_open;
}

// The test frames: on each bus every 50 ms (3/11 25 ms after 6/14), their
// identifiers taking turns over four (0x100-0x103 on 6/14, 0x200-0x203 on 3/11),
// so a grouped row gets a new frame every 200 ms and no two of its frames fall
// into one flush. The first four data bytes carry the frame's number.
constexpr int LATENCY_SPACING_MS = 50;

Json latency_frames(int seconds, int bus_index) {
  Json frames = Json::array();
  const int count = seconds * 1000 / LATENCY_SPACING_MS;
  for (int k = 0; k < count; ++k) {
    const uint32_t number = static_cast<uint32_t>(k * 2 + bus_index);
    char data[32];
    std::snprintf(data, sizeof data, "%02X %02X %02X %02X 00 00 00 00", (number >> 24) & 0xFF,
                  (number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF);
    frames.push_back({{"id", (bus_index == 0 ? 0x100 : 0x200) + k % 4},
                      {"data", data},
                      {"delay_ms", 100 + k * LATENCY_SPACING_MS + bus_index * LATENCY_SPACING_MS / 2}});
  }
  return frames;
}

std::optional<uint32_t> test_frame_number(uint32_t can_id, const QString& data_text) {
  if ((can_id & ~0x3u) != 0x100 && (can_id & ~0x3u) != 0x200) {
    return std::nullopt;
  }
  const QByteArray bytes = QByteArray::fromHex(data_text.toLatin1());
  if (bytes.size() != 8) {
    return std::nullopt;
  }
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8) | static_cast<uint8_t>(bytes[3]);
}

// Arguments: both buses idle but for the test frames (0) or each kept at 100 %
// by a bus-load node (1), both at 1 Mbit/s; grouping by identifier on (1) or off
// (0). The delay of a test frame runs from its end on the bus to the moment its
// row, or its grouped row's update, is in the all-traffic view's model.
void BM_ReceptionLatency(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  const bool grouped = state.range(1) != 0;
  const int bitrate = 1000000;
  const int seconds = bench::bench_seconds(30);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  w.traffic_window->group_by_id_checkbox->setChecked(grouped);
  if (!connect_both(w, state, bitrate)) {
    return;
  }
  const int64_t open_ns = sim_open_ns("6/14", bitrate);

  // The first time each test frame is seen in the model.
  std::map<uint32_t, int64_t> shown_ns;
  TrafficTableModel* model = w.traffic_window->traffic_table_model;
  const auto look = [&](int first, int last) {
    const int64_t now = bench::steady_ns();
    for (int r = first; r <= last; ++r) {
      bool ok = false;
      const uint32_t can_id = model->text_at(r, 2).toUInt(&ok, 16);
      if (!ok) {
        continue;
      }
      if (const auto number = test_frame_number(can_id, model->text_at(r, 4))) {
        shown_ns.emplace(*number, now);
      }
    }
  };
  QObject::connect(model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { look(first, last); });
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                     look(top_left.row(), bottom_right.row());
                   });

  std::map<uint32_t, int64_t> bus_us;
  for (auto _ : state) {
    bench::BusLogReader times({{"cmd", "bus"}, {"clear", true}}, 100, [&bus_us](const Json& answer) {
      for (const auto& [name, frames] : answer["buses"].items()) {
        for (const auto& f : frames) {
          const auto number = test_frame_number(f["id"].get<uint32_t>(),
                                                QString::fromStdString(f["data"].get<std::string>()));
          if (number) {
            bus_us.emplace(*number, f["t_us"].get<int64_t>());
          }
        }
      }
    });
    if (loaded) {
      fill_both_buses(bitrate);
    }
    sim_control({{"cmd", "inject"}, {"bus", "6/14"}, {"frames", latency_frames(seconds, 0)}});
    sim_control({{"cmd", "inject"}, {"bus", "3/11"}, {"frames", latency_frames(seconds, 1)}});
    run_loop_for(seconds * 1000 + 100);
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(1000);
    times.stop();
  }
  std::vector<double> delays;
  for (const auto& [number, t_us] : bus_us) {
    const auto shown = shown_ns.find(number);
    if (shown != shown_ns.end()) {
      delays.push_back(static_cast<double>(shown->second - (open_ns + t_us * 1000)) / 1e6);
    }
  }
  std::sort(delays.begin(), delays.end());
  const auto at = [&](double q) { return quantile(delays, q); };
  state.counters["test_frames"] = static_cast<double>(bus_us.size());
  state.counters["not_shown"] = static_cast<double>(bus_us.size() - delays.size());
  state.counters["latency_p50_ms"] = at(0.5);
  state.counters["latency_p99_ms"] = at(0.99);
  state.counters["latency_worst_ms"] = delays.empty() ? 0.0 : delays.back();
  state.counters["latency_best_ms"] = delays.empty() ? 0.0 : delays.front();
  w.disconnect_j2534();
}

BENCHMARK(BM_ReceptionLatency)
    ->ArgNames({"loaded", "grouped"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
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
  const auto at = [&](double q) { return quantile(sorted, q); };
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
  const int trace_rows_before = traffic->trace_table->rowCount();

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
      read_before_clear = static_cast<uint64_t>(traffic->traffic_table_model->rowCount() - prefill);
      for (const auto& row : traffic->_traffic_state(TrafficWindow::TRAFFIC_VIEW_ALL).pending_rows) {
        read_before_clear += row.cols.value(1).startsWith(QStringLiteral("RX")) ? 1 : 0;
      }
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
}  // namespace tarkvel

BENCHMARK_MAIN();
