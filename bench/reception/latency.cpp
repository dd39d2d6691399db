// The delay from a frame's end on the bus to its row in the view's model, on quiet
// and on loaded buses.

#include "reception/support.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mainwindow/main_window.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

namespace tarkvel::bench::reception {
namespace {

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

}  // namespace
}  // namespace tarkvel::bench::reception
