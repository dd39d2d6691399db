// The bridge: both buses connected through the program, what it forwards, refuses and
// costs, with many identifiers and at a set load.

#include "reception/support.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/adapter_records.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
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

// The bridge's traffic: 300 cyclic 8-byte identifiers per bus at the period
// that asks `load_percent` of a 500 kbit/s bus (4,386 such frames a second),
// offsets spread over it. Bytes 0 and 1 count the node's frames modulo 256 and
// 255, so every frame of a bus is told apart by its identifier and data. The
// identifiers take turns in priority (0x100, 0x102 ... 0x356 for bus index 0,
// 0x101 ... 0x357 for index 1, so a bus's own frames and the bridged ones share
// its arbitration evenly); with `same_frames` both buses carry 0x100 ... 0x356
// with the same data at the same times, as two halves of one bus.
constexpr int BRIDGE_IDS_PER_BUS = 300;

Json bridge_nodes(int load_percent, int bus_index, const char* data = "00 00 22 33 44 55 66 77") {
  const double period_ms = 1000.0 * BRIDGE_IDS_PER_BUS / (4386.0 * load_percent / 100.0);
  Json cyclic = Json::array();
  for (int i = 0; i < BRIDGE_IDS_PER_BUS; ++i) {
    cyclic.push_back(
        {{"name", "n" + std::to_string(i)},
         {"id", 0x100 + 2 * i + bus_index},
         {"period_ms", period_ms},
         {"offset_ms", period_ms * i / BRIDGE_IDS_PER_BUS},
         {"data", data},
         {"counters", {{{"byte", 0}, {"step", 1}, {"max", 255}}, {{"byte", 1}, {"step", 1}, {"max", 254}}}}});
  }
  return cyclic;
}

void fill_both_buses_for_bridge(int load_percent, bool same_frames) {
  Json buses = Json::object();
  buses["6/14"] = {{"bitrate", 500000}, {"cyclic", bridge_nodes(load_percent, 0)}};
  buses["3/11"] = {{"bitrate", 500000}, {"cyclic", bridge_nodes(load_percent, same_frames ? 0 : 1)}};
  sim_control({{"cmd", "scenario"}, {"scenario", {{"buses", buses}}}});
}

// What the event log says of the bridge, per direction ("6/14 -> 3/11"): the
// frames its drop lines count ("Bridge … ошибка: отброшено кадров: N"), the
// frames a clear at switch-off took back ("… не отправлено кадров: около N"),
// and the lines of a full bridge queue.
struct BridgeLogCounts {
  std::map<std::string, uint64_t> refused;
  std::map<std::string, uint64_t> cleared;
  uint64_t queue_full_lines = 0;
};

BridgeLogCounts bridge_log_counts(MainWindow& w) {
  BridgeLogCounts out;
  const auto add = [](std::map<std::string, uint64_t>& to, const QString& line, const QString& text) {
    const int bridge = line.indexOf(QStringLiteral("Bridge "));
    const int at = line.indexOf(text);
    if (bridge >= 0 && at > bridge) {
      to[line.mid(bridge + 7, at - bridge - 7).toStdString()] += line.mid(at + text.size()).toULongLong();
    }
  };
  for (const QString& line : w.msg_log->toPlainText().split(QLatin1Char('\n'))) {
    add(out.refused, line, QStringLiteral(" ошибка: отброшено кадров: "));
    add(out.cleared, line, QStringLiteral(" ошибка: буфер передачи очищен, не отправлено кадров: около "));
    out.queue_full_lines += line.contains(QStringLiteral("очередь переполнена")) ? 1 : 0;
  }
  return out;
}

// One bus as its log shows it: the end time of each node frame by its
// identifier and data, and the frames the program's channels wrote there
// (the bridge's copies and the user's sends), in bus order.
struct BridgeBus {
  std::map<std::pair<uint32_t, std::string>, int64_t> sent_us;
  std::vector<std::pair<std::pair<uint32_t, std::string>, int64_t>> copies;
};

BusLogReader::Take take_bridge_buses(std::map<std::string, BridgeBus>& buses) {
  return [&buses](const Json& answer) {
    for (const auto& [name, frames] : answer["buses"].items()) {
      BridgeBus& bus = buses[name];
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
}

// The trace file's lines per direction, "RX" and "TX".
std::map<std::string, uint64_t> traced_lines(const QString& path) {
  std::map<std::string, uint64_t> out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return out;
  }
  file.readLine();  // the header
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (line.size() > 14) {
      ++out[line.mid(12, 2).toStdString()];
    }
  }
  return out;
}

// Per direction `name`: `sent_` and `read_` (node frames of the source bus and
// those the program read), `lost_`, `forwarded_` (copies on the target bus)
// and `forwarded_fraction_` (against read), `refused_logged_` (the drop lines'
// count), `unaccounted_` (read, neither forwarded nor counted), `unmatched_`
// (the channel's frames on the target that are no frame of the source: the
// user's own sends), `out_of_order_` (copies whose source frame came before the
// previous copy's), `latency_p50_ms_`, `latency_p99_ms_` and `latency_max_ms_`
// (a source frame's end on its bus to its copy's end on the other) and
// `older_200ms_` (copies that late).
void report_bridge_direction(benchmark::State& state, MainWindow& w, const BridgeLogCounts& logged,
                             std::map<std::string, BridgeBus>& buses, const char* source_name,
                             const char* target_name, const std::string& n) {
  const BridgeBus& source = buses[source_name];
  const BridgeBus& target = buses[target_name];
  const uint64_t read = shown_frames(w, QStringLiteral("RX[") + QString::fromLatin1(source_name) + "]");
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
  const uint64_t forwarded = latency_ms.size();
  const std::string direction = std::string(source_name) + " -> " + target_name;
  const uint64_t refused = logged.refused.count(direction) > 0 ? logged.refused.at(direction) : 0;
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
  state.counters["latency_max_ms_" + n] = latency_ms.empty() ? 0.0 : latency_ms.back();
  state.counters["older_200ms_" + n] =
      static_cast<double>(latency_ms.end() - std::upper_bound(latency_ms.begin(), latency_ms.end(), 200.0));
}

// Arguments: the load of each source bus in percent; whether both buses
// carry the same identifiers and data (1) or their own (0); whether the
// targets refuse every write (1: ERR_INVALID_MSG, so each tick halves its
// writes down to the limit of calls, whose cost the lock hold shows). The bridge both
// ways and recording, grouped by identifier; `TARKVEL_BENCH_SECONDS` (20) of
// traffic, then three seconds of silence. Per direction as
// report_bridge_direction says; `traced_rx` and `traced_tx`, the trace file's
// lines; `lock_hold_p99_us` and `lock_hold_max_us`, how long a tick that wrote
// held the adapter lock.
void BM_Bridge(benchmark::State& state) {
  const int load_percent = static_cast<int>(state.range(0));
  const bool same_frames = state.range(1) != 0;
  const bool refused = state.range(2) != 0;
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

  std::map<std::string, BridgeBus> buses;
  const QString trace = tmp.path() + QStringLiteral("/bridge.trc");
  SaveAs save_as(trace);
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bench::BusLogReader reader({{"cmd", "bus"}, {"clear", true}}, 100, take_bridge_buses(buses));
    // Recording from before the first frame, so every frame is in the file.
    {
      ScopedDialogSeam answer(&save_as);
      w.start_trace();
    }
    if (refused) {
      sim_control({{"cmd", "fail"},
                   {"function", "PassThruWriteMsgs"},
                   {"status", J2534Error::ERR_INVALID_MSG},
                   {"every", true}});
    }
    fill_both_buses_for_bridge(load_percent, same_frames);
    run_loop_for(seconds * 1000);
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    run_loop_for(3000);
    sim_control({{"cmd", "fail"}, {"clear", true}});
    w.stop_trace();
    reader.stop();
  }
  while (w.traffic_window->has_pending()) {
    w.traffic_window->_flush_pending();
  }
  const BridgeLogCounts logged = bridge_log_counts(w);
  report_bridge_direction(state, w, logged, buses, "6/14", "3/11", "6_14_to_3_11");
  report_bridge_direction(state, w, logged, buses, "3/11", "6/14", "3_11_to_6_14");
  std::map<std::string, uint64_t> traced = traced_lines(trace);
  state.counters["traced_rx"] = static_cast<double>(traced["RX"]);
  state.counters["traced_tx"] = static_cast<double>(traced["TX"]);
  std::sort(lock_holds_us.begin(), lock_holds_us.end());
  state.counters["lock_hold_p99_us"] = quantile(lock_holds_us, 0.99);
  state.counters["lock_hold_max_us"] = lock_holds_us.empty() ? 0.0 : lock_holds_us.back();
  state.counters["tick_worst_ms"] = tick_worst_ms;
  state.counters["queue_full_lines"] = static_cast<double>(logged.queue_full_lines);
  state.counters["queue_drops"] = static_cast<double>(w.rx_dropped_unreported + w.rx_dropped->load());
  w.disconnect_j2534();
}

BENCHMARK(BM_Bridge)
    ->ArgNames({"load", "same", "refused"})
    ->Args({30, 0, 0})
    ->Args({60, 0, 0})
    ->Args({100, 0, 0})
    ->Args({30, 1, 0})
    ->Args({30, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 6/14 at 500 kbit/s with its 300 identifiers at 60 %, bridged into a quiet
// 3/11 at 125 kbit/s (about a fifth of what the source carries fits), with a
// send of the user's own on 3/11 (0x7E0, time-out 500 ms) every second, for
// `TARKVEL_BENCH_SECONDS` (20) and three seconds of silence, of which the
// direction's figures are as report_bridge_direction says; `user_sends` and
// `user_sends_ok`; `tx_rows` (TX rows of 3/11) against `channel_frames_3_11`
// (the frames the program's channel put on that bus). Then two seconds more
// of the source, with other data, and "Bridge выкл" chosen: `cleared_said`
// (the count of its line) and `after_off`, frames of the channel on 3/11 from
// 300 ms after the switch on.
void BM_BridgeFastIntoSlow(benchmark::State& state) {
  const int seconds = bench::bench_seconds(20);
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);

  MainWindow w;
  w.traffic_window->group_by_id_checkbox->setChecked(true);
  w.auto_wait_checkbox->setChecked(false);
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_BOTH);
  select(w.j2534_bridge_mode_combo, J2534_BRIDGE_06_TO_03);
  w.j2534_baud_06_14_combo->setCurrentIndex(w.j2534_baud_06_14_combo->findData(500000));
  w.j2534_baud_03_11_combo->setCurrentIndex(w.j2534_baud_03_11_combo->findData(125000));
  w.connect_j2534();
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return;
  }
  w.j2534_tx_bus_combo->setCurrentIndex(
      w.j2534_tx_bus_combo->findData(static_cast<int>(J2534_PIN_CAN_03_11)));
  w.msg_id_edit->setText(QStringLiteral("0x7E0"));
  const QStringList bytes = {"02", "3E", "00", "", "", "", "", ""};
  for (int i = 0; i < bytes.size(); ++i) {
    w.msg_data_edits[static_cast<std::size_t>(i)]->setText(bytes[i]);
  }
  w.msg_dlc_combo->setCurrentIndex(3);
  w.msg_timeout_edit->setText(QStringLiteral("500"));
  int user_sends = 0;
  QTimer user;
  user.setInterval(1000);
  QObject::connect(&user, &QTimer::timeout, [&] {
    ++user_sends;
    w.send_j2534_message();
  });

  std::map<std::string, BridgeBus> buses;
  std::mutex buses_lock;
  const BusLogReader::Take take = take_bridge_buses(buses);
  const auto channel_frames_3_11 = [&] {
    std::lock_guard<std::mutex> guard(buses_lock);
    return static_cast<uint64_t>(buses["3/11"].copies.size());
  };
  uint64_t tx_rows = 0;
  uint64_t on_bus = 0;
  uint64_t at_off_300ms = 0;
  uint64_t at_end = 0;
  for (auto _ : state) {
    sim_control({{"cmd", "bus"}, {"clear", true}});
    bench::BusLogReader reader({{"cmd", "bus"}, {"clear", true}}, 100, [&](const Json& answer) {
      std::lock_guard<std::mutex> guard(buses_lock);
      take(answer);
    });
    const Json quiet = {{"bitrate", 125000}};
    const auto source = [&](const char* data) {
      const Json nodes = {{"bitrate", 500000}, {"cyclic", bridge_nodes(60, 0, data)}};
      sim_control({{"cmd", "scenario"}, {"scenario", {{"buses", {{"6/14", nodes}, {"3/11", quiet}}}}}});
    };
    source("00 00 22 33 44 55 66 77");
    user.start();
    run_loop_for(seconds * 1000);
    user.stop();
    sim_control({{"cmd", "scenario"}, {"scenario", {{"buses", {{"3/11", quiet}}}}}});
    run_loop_for(3000);
    while (w.traffic_window->has_pending()) {
      w.traffic_window->_flush_pending();
    }
    tx_rows = shown_frames(w, QStringLiteral("TX[3/11]"));
    run_loop_for(300);  // the bus log's last reading of it
    {
      std::lock_guard<std::mutex> guard(buses_lock);
      on_bus = buses["3/11"].copies.size();
      report_bridge_direction(state, w, bridge_log_counts(w), buses, "6/14", "3/11", "6_14_to_3_11");
    }
    // The source again, other frames, and the bridge switched off while the
    // driver holds copies.
    source("11 11 22 33 44 55 66 77");
    run_loop_for(2000);
    select(w.j2534_bridge_mode_combo, J2534_BRIDGE_OFF);
    run_loop_for(300);
    at_off_300ms = channel_frames_3_11();
    run_loop_for(1500);
    sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
    reader.stop();
    at_end = channel_frames_3_11();
  }
  const BridgeLogCounts logged = bridge_log_counts(w);
  int user_sends_ok = 0;
  for (const QString& line : w.msg_log->toPlainText().split(QLatin1Char('\n'))) {
    user_sends_ok += line.contains(QStringLiteral("Запись выполнена")) ? 1 : 0;
  }
  state.counters["user_sends"] = user_sends;
  state.counters["user_sends_ok"] = user_sends_ok;
  state.counters["tx_rows"] = static_cast<double>(tx_rows);
  state.counters["channel_frames_3_11"] = static_cast<double>(on_bus);
  state.counters["cleared_said"] =
      static_cast<double>(logged.cleared.count("6/14 -> 3/11") > 0 ? logged.cleared.at("6/14 -> 3/11") : 0);
  state.counters["after_off"] = static_cast<double>(at_end - at_off_300ms);
  w.disconnect_j2534();
}

BENCHMARK(BM_BridgeFastIntoSlow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tarkvel::bench::reception
