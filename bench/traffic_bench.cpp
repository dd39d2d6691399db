// Cost of the traffic tables' hot path: queueing a frame, a flush batch, a
// sustained feed, the identifier sort, the memory of a running-log row, the
// probe of the memory left and the freeing of a cleared log.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCheckBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "app/memory_headroom.h"
#include "traffic/id_filter.h"
#include "traffic/traffic_pipeline.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

constexpr std::size_t kBatch = 200;  // entries per queue and flush tick

const QStringList kLabels = {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "INFO", "COUNT"};

// The texts of one frame as the column formatter makes them: every text new.
QStringList frame_columns(uint32_t id, uint64_t n) {
  const QString data = QStringLiteral("%1 %2 03 04 05 06 07 08")
                           .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
                           .arg((n >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                           .toUpper();
  return {QString::number(n),
          QStringLiteral("RX"),
          QString::number(id, 16).toUpper().rightJustified(8, '0'),
          QStringLiteral("8"),
          data,
          QStringLiteral(".........").left(8),
          QString(),
          QString()};
}

std::vector<QStringList> frames_for_ids(int ids) {
  std::vector<QStringList> out;
  for (int i = 0; i < ids; ++i) {
    out.push_back(frame_columns(0x18FF0000u + static_cast<uint32_t>(i), static_cast<uint64_t>(i)));
  }
  return out;
}

using bench::ensure_application;

TrafficTableModel make_model() {
  ensure_application();
  return TrafficTableModel(kLabels, {}, QFont(), Qt::UserRole + 1, Qt::UserRole + 2, Qt::UserRole + 3);
}

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

// append_traffic's work after the column list is made: the filter test and the queueing.
// Arguments: grouped (0/1), views (1: no channel, 2: pins 6/14), distinct identifiers.
void BM_AppendTraffic(benchmark::State& state) {
  const bool grouped = state.range(0) != 0;
  const std::optional<uint16_t> channel =
      state.range(1) == 2 ? std::optional<uint16_t>(J2534_PIN_CAN_06_14) : std::nullopt;
  const auto frames = frames_for_ids(static_cast<int>(state.range(2)));
  const IdSet hidden = parse_filter_ids("7DF 700-70F");
  TrafficPipeline pipeline;
  std::size_t i = 0;
  for (auto _ : state) {
    const QStringList& cols = frames[i % frames.size()];
    if (!is_filtered_id(hidden, false, cols.at(2))) {
      pipeline.queue_traffic(cols, std::nullopt, channel, grouped);
    }
    if (++i % 100000 == 0) {
      state.PauseTiming();
      pipeline.reset_traffic_states();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AppendTraffic)->ArgNames({"grouped", "views", "ids"})->ArgsProduct({{1, 0}, {1, 2}, {10, 5000}});

// One grouped flush batch: 200 pending keys taken, built into records with their
// flags and upserted into a model that already holds every identifier.
void BM_GroupedFlushBatch(benchmark::State& state) {
  const int ids = static_cast<int>(state.range(0));
  const auto frames = frames_for_ids(ids);
  TrafficPipeline pipeline;
  TrafficTableModel model = make_model();
  for (const QStringList& cols : frames) {
    pipeline.queue_traffic(cols, std::nullopt, std::nullopt, true);
  }
  while (pipeline.has_pending()) {
    model.upsert_records(pipeline.take_grouped_records(TRAFFIC_VIEW_ALL, kBatch));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t k = 0; k < kBatch; ++k) {
      pipeline.queue_traffic(frames[next++ % frames.size()], std::nullopt, std::nullopt, true);
    }
    state.ResumeTiming();
    model.upsert_records(pipeline.take_grouped_records(TRAFFIC_VIEW_ALL, kBatch));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_GroupedFlushBatch)
    ->ArgName("ids")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// 8,000 frames/s on pins 6/14 for 60 simulated seconds, flushed every 100 ms at
// 200 entries per view; the backlog and the heap at the end.
void BM_SustainedFeed(benchmark::State& state) {
  const bool grouped = state.range(0) != 0;
  constexpr int kTicks = 600;
  constexpr int kFramesPerTick = 800;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t heap_before = heap_in_use();
    auto pipeline = std::make_unique<TrafficPipeline>();
    std::vector<std::unique_ptr<TrafficTableModel>> models;
    for (int v = 0; v < 3; ++v) {
      ensure_application();
      models.push_back(std::make_unique<TrafficTableModel>(
          kLabels, QMap<QString, QString>(), QFont(), Qt::UserRole + 1, Qt::UserRole + 2, Qt::UserRole + 3));
    }
    std::vector<ViewKey> keys;
    for (const auto& entry : pipeline->traffic_states) {
      keys.push_back(entry.first);
    }
    uint64_t n = 0;
    double busy_ns = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
      std::vector<QStringList> arriving;
      arriving.reserve(kFramesPerTick);
      for (int f = 0; f < kFramesPerTick; ++f, ++n) {
        arriving.push_back(frame_columns(0x18FF0000u + static_cast<uint32_t>(n % 500), n));
      }
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      for (QStringList& cols : arriving) {
        pipeline->queue_traffic(std::move(cols), std::nullopt, J2534_PIN_CAN_06_14, grouped);
      }
      for (std::size_t v = 0; v < keys.size(); ++v) {
        const ViewKey& key = keys[v];
        if (grouped) {
          models[v]->upsert_records(pipeline->take_grouped_records(key, kBatch));
        } else {
          models[v]->append_records(pipeline->take_log_records(key, kBatch));
        }
      }
      busy_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
    }
    const TrafficState& view = pipeline->_traffic_state(TRAFFIC_VIEW_ALL);
    const double backlog = static_cast<double>(view.pending_rows.size() + view.pending_updates.size());
    const double heap = static_cast<double>(heap_in_use() - heap_before);
    state.counters["backlog_rows_per_view"] = backlog;
    state.counters["model_rows_per_view"] = models[0]->rowCount();
    state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
    state.counters["heap_MiB_per_view"] = heap / (2 * 1024.0 * 1024.0);
    state.counters["ms_per_tick"] = busy_ns / kTicks / 1e6;
    models.clear();
    pipeline.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SustainedFeed)->ArgName("grouped")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The identifier sort of a model of 1,000,000 rows in random order.
void BM_SortMillionRows(benchmark::State& state) {
  constexpr int kRows = 1000000;
  TrafficTableModel model = make_model();
  std::vector<TrafficRecord> records;
  records.reserve(kRows);
  std::mt19937 rng(7);
  for (int i = 0; i < kRows; ++i) {
    TrafficRecord r;
    r.cols = frame_columns(rng() & 0x1FFFFFFF, static_cast<uint64_t>(i));
    r.key = RowKey{r.cols.at(1), r.cols.at(2)};
    records.push_back(std::move(r));
  }
  model.append_records(records);
  records.clear();
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(model._rows.begin(), model._rows.end(), rng);
    state.ResumeTiming();
    model.sort_by_can_id();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_SortMillionRows)->Unit(benchmark::kMillisecond);

// A running log growing to 1,200,000 rows in batches of 200: the slowest batch,
// which a container that moves every row when it grows makes long at each
// doubling, and the row count at which it came.
void BM_RunningLogGrowth(benchmark::State& state) {
  constexpr int kRows = 1200000;
  for (auto _ : state) {
    TrafficTableModel model = make_model();
    double worst_ms = 0;
    int worst_at = 0;
    uint64_t n = 0;
    while (model.rowCount() < kRows) {
      std::vector<TrafficRecord> batch;
      batch.reserve(kBatch);
      for (std::size_t i = 0; i < kBatch; ++i, ++n) {
        TrafficRecord r;
        r.cols = frame_columns(0x7F0, n);
        r.key = RowKey{r.cols.at(1), r.cols.at(2)};
        batch.push_back(std::move(r));
      }
      const auto start = std::chrono::steady_clock::now();
      model.append_records(batch);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (ms > worst_ms) {
        worst_ms = ms;
        worst_at = model.rowCount();
      }
    }
    state.counters["worst_batch_ms"] = worst_ms;
    state.counters["worst_at_rows"] = worst_at;
  }
}
BENCHMARK(BM_RunningLogGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// Heap bytes per running-log row, texts included: pending in one view, pending in
// two views (the texts shared), and held by a model.
void BM_RunningLogRowMemory(benchmark::State& state) {
  constexpr int kRows = 100000;
  auto queue_fresh_frames = [](TrafficPipeline& pipeline, std::optional<uint16_t> channel) {
    for (int i = 0; i < kRows; ++i) {
      pipeline.queue_traffic(frame_columns(0x7E8, static_cast<uint64_t>(i)), std::nullopt, channel, false);
    }
  };
  for (auto _ : state) {
    const double base = static_cast<double>(heap_in_use());
    auto one_view = std::make_unique<TrafficPipeline>();
    queue_fresh_frames(*one_view, std::nullopt);
    const double pending_one = static_cast<double>(heap_in_use()) - base;

    TrafficTableModel model = make_model();
    while (one_view->has_pending()) {
      model.append_records(one_view->take_log_records(TRAFFIC_VIEW_ALL, kBatch));
    }
    one_view.reset();
    const double in_model = static_cast<double>(heap_in_use()) - base;

    const double base2 = static_cast<double>(heap_in_use());
    TrafficPipeline two_views;
    queue_fresh_frames(two_views, J2534_PIN_CAN_06_14);
    const double pending_two = static_cast<double>(heap_in_use()) - base2;

    state.counters["pending_bytes_per_row_1view"] = pending_one / kRows;
    state.counters["pending_bytes_per_frame_2views"] = pending_two / kRows;
    state.counters["model_bytes_per_row"] = in_model / kRows;
  }
}
BENCHMARK(BM_RunningLogRowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// One headroom probe of the running log: three small /proc entries read and
// parsed (MemAvailable, the virtual size, the cgroup membership and limits).
void BM_MemoryHeadroomProbe(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe_memory_headroom());
  }
}
BENCHMARK(BM_MemoryHeadroomProbe)->Unit(benchmark::kMicrosecond);

// One whole flush tick of a shown window in grouped mode: 200 updates for each of
// the three views, 200 request rows and 200 UDS updates. The identifiers are known
// already (a steady stream) or, with new_key, each tick brings one new identifier
// per channel, so every view is sorted as well. With paint, the event loop then
// paints what the tick changed.
void BM_FlushTick(benchmark::State& state) {
  const int ids = static_cast<int>(state.range(0));
  const bool new_key = state.range(1) != 0;
  const bool paint = state.range(2) != 0;
  ensure_application();
  TrafficWindow window;
  window.resize(1100, 720);
  window.show();
  QCoreApplication::processEvents();
  window._resume_ui();
  window.ui_flush_timer->stop();  // ticks are driven by the benchmark

  auto frame = [](uint32_t id, uint64_t n, const QString& dir) {
    QStringList cols = frame_columns(id, n);
    cols[1] = dir;
    return cols;
  };
  auto uds = [](uint32_t id, uint64_t n) {
    return QStringList{
        QString::number(n), "RX", QString::number(id, 16).toUpper(), "SF", "3", "62 F1 90", "...", "", ""};
  };
  // Each channel gets half of the identifiers.
  for (int i = 0; i < ids; ++i) {
    const uint16_t channel = i % 2 == 0 ? J2534_PIN_CAN_06_14 : J2534_PIN_CAN_03_11;
    window.append_traffic(frame(0x18FF0000u + static_cast<uint32_t>(i), 0, "RX"), std::nullopt, channel);
  }
  while (window.has_pending()) {
    window._flush_pending();
  }
  uint64_t n = 0;
  uint32_t next_new = 0x10000000u;
  for (auto _ : state) {
    state.PauseTiming();
    if (window.request_table->rowCount() > 20000) {
      window.clear_requests();
    }
    for (int k = 0; k < static_cast<int>(kBatch); ++k, ++n) {
      const int i = static_cast<int>(n % static_cast<uint64_t>(ids));
      const uint16_t channel = k % 2 == 0 ? J2534_PIN_CAN_06_14 : J2534_PIN_CAN_03_11;
      window.append_traffic(frame(0x18FF0000u + static_cast<uint32_t>(i), n, "RX"), std::nullopt, channel);
      window.append_traffic(frame(0x18FF0000u + static_cast<uint32_t>((i + 1) % ids), n, "RX"), std::nullopt,
                            channel == J2534_PIN_CAN_06_14 ? J2534_PIN_CAN_03_11 : J2534_PIN_CAN_06_14);
      window.append_request(frame(0x7E0, n, "TX"));
      window.append_uds(uds(0x7E8 + static_cast<uint32_t>(i % 200), n));
    }
    if (new_key) {
      window.append_traffic(frame(next_new++, n, "RX"), std::nullopt, J2534_PIN_CAN_06_14);
      window.append_traffic(frame(next_new++, n, "RX"), std::nullopt, J2534_PIN_CAN_03_11);
    }
    state.ResumeTiming();
    window._flush_pending();
    if (paint) {
      QCoreApplication::processEvents();
    }
  }
  state.counters["rows_all_view"] = window.traffic_table_model->rowCount();
}
// Running log of two full buses at 1 Mbit/s fed into a TrafficWindow that is not
// shown, as the reception benchmark's window: 1,754 frames per 100 ms tick, half
// on each channel, for 60 simulated seconds, each tick one whole _flush_pending.
// The slowest tick and the row count of the all-traffic view when it came.
void BM_RunningLogFlushTicks(benchmark::State& state) {
  constexpr int kTicks = 600;
  constexpr int kFramesPerTick = 1754;
  for (auto _ : state) {
    ensure_application();
    TrafficWindow window;
    window.ui_flush_timer->stop();  // ticks are driven by the benchmark
    window.group_by_id_checkbox->setChecked(false);
    double worst_ms = 0;
    int worst_at = 0;
    double total_ms = 0;
    uint64_t n = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
      for (int k = 0; k < kFramesPerTick; ++k, ++n) {
        const uint16_t channel = k % 2 == 0 ? J2534_PIN_CAN_06_14 : J2534_PIN_CAN_03_11;
        window.append_traffic(frame_columns(0x7F0 + static_cast<uint32_t>(k % 2), n), std::nullopt, channel);
      }
      const auto start = std::chrono::steady_clock::now();
      window._flush_pending();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      total_ms += ms;
      if (ms > worst_ms) {
        worst_ms = ms;
        worst_at = window.traffic_table_model->rowCount();
      }
    }
    state.counters["worst_tick_ms"] = worst_ms;
    state.counters["worst_at_rows"] = worst_at;
    state.counters["mean_tick_ms"] = total_ms / kTicks;
    state.counters["pending_end"] =
        static_cast<double>(window._traffic_state(TRAFFIC_VIEW_ALL).pending_rows.size());
  }
}
BENCHMARK(BM_RunningLogFlushTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// A model of 1,000,000 running-log rows (texts, byte and flag arrays as the
// window stores them) cleared: the clear call itself, then the rows freed in the
// window's slices: the slowest slice and the cost of freeing a row. With
// split=0 the whole log freed in one go, as a clear did before. Nothing else
// allocates between the slices, as in an idle window.
void BM_ClearRunningLog(benchmark::State& state) {
  constexpr int kRows = 1000000;
  const std::size_t slice = state.range(0) != 0 ? TrafficWindow::UI_RELEASE_SLICE_ROWS : SIZE_MAX;
  for (auto _ : state) {
    TrafficTableModel model = make_model();
    for (int start = 0; start < kRows; start += static_cast<int>(kBatch)) {
      std::vector<TrafficRecord> records;
      for (int i = start; i < start + static_cast<int>(kBatch); ++i) {
        TrafficRecord record;
        record.cols = frame_columns(0x7F0 + static_cast<uint32_t>(i % 2), static_cast<uint64_t>(i));
        record.data_bytes = QByteArray(8, static_cast<char>(i));
        record.changed_bytes = QBitArray(8, true);
        record.key = RowKey{QStringLiteral("RX"), record.cols.at(2)};
        records.push_back(std::move(record));
      }
      model.append_records(records);
    }
    using clock = std::chrono::steady_clock;
    const auto ms_since = [](clock::time_point t) {
      return std::chrono::duration<double, std::milli>(clock::now() - t).count();
    };
    auto start = clock::now();
    model.clear_rows();
    state.counters["clear_ms"] = ms_since(start);
    double worst_ms = 0;
    double total_ms = 0;
    int slices = 0;
    for (;;) {
      start = clock::now();
      if (model.release_cleared_rows(slice) == 0) {
        break;
      }
      const double ms = ms_since(start);
      worst_ms = std::max(worst_ms, ms);
      total_ms += ms;
      ++slices;
    }
    state.counters["slices"] = slices;
    state.counters["worst_slice_ms"] = worst_ms;
    state.counters["free_ns_per_row"] = total_ms * 1e6 / kRows;
  }
}
BENCHMARK(BM_ClearRunningLog)->ArgName("split")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FlushTick)
    ->ArgNames({"ids", "new_key", "paint"})
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
