// The bridge: both buses connected through the program, what it forwards, refuses and
// costs, with many identifiers and at a set load.

#include "reception/support.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/adapter_records.h"
#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel::bench::reception {
namespace {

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

}  // namespace
}  // namespace tarkvel::bench::reception
