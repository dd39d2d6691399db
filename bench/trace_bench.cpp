// Trace files: reading our own entries and the other tool's tab lines,
// opening a trace into the trace table (the rows made and the table filled),
// and recording one line.
//
// `bench_trace_bench --write-files DIR` writes the files that bench/README.md
// times `trace_read --summary` on, and runs no benchmark.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "adapter/j2534_abi.h"
#include "decode/frame_text.h"
#include "mainwindow/main_window.h"
#include "mainwindow/trace/trace_io.h"
#include "mainwindow/trace/trace_opener.h"
#include "shell/status_label.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

using bench::ensure_application;

double heap_mib() {
  return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Small blocks and mapped ones (a long vector of rows is mapped).
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Frame n of a generated trace: 50 identifiers, 11- and 29-bit, 0 to 8 bytes,
// a gap of 0 to 3 ms.
QByteArray frame_payload(int64_t n) {
  QByteArray data;
  for (int64_t b = 0; b < (n * 7) % 9; ++b) {
    data.append(static_cast<char>((n * 31 + b * 17) & 0xFF));
  }
  return data;
}
uint32_t frame_id(int64_t n) {
  return n % 5 == 0 ? 0x18FEF100u + static_cast<uint32_t>(n % 50) : 0x700u + static_cast<uint32_t>(n % 50);
}

// Our own entries, RX and TX, the time in the "ms" format.
QByteArray own_lines(int64_t lines) {
  QByteArray text = trace_header_line();
  int64_t ms = 0;
  for (int64_t n = 0; n < lines; ++n) {
    ms += n % 4;
    text += trace_entry_line(QString::number(ms), n % 3 == 0 ? QStringLiteral("TX") : QStringLiteral("RX"),
                             frame_id(n), frame_payload(n), false);
  }
  return text;
}

// The other tool's lines: an "@" first line, tabs, decimal-comma seconds, CR ends.
QByteArray tab_lines(int64_t lines) {
  QByteArray text = "@ TRACE\r";
  int64_t ms = 0;
  for (int64_t n = 0; n < lines; ++n) {
    ms += n % 4;
    const QByteArray data = frame_payload(n);
    text += QByteArray::number(static_cast<qlonglong>(ms / 1000)) + ',' +
            QByteArray::number(static_cast<qlonglong>(ms % 1000)).rightJustified(3, '0') + "\t1\t" +
            (n % 5 == 0 ? "Ext" : "Std") + '\t' + _format_can_id(frame_id(n), false).toLatin1() + '\t' +
            QByteArray::number(data.size()) + '\t' + format_data_text(data).toLatin1() + '\r';
  }
  return text;
}

QString write_file(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    std::cerr << "cannot write " << path.toStdString() << '\n';
  }
  return path;
}

const QString& bench_dir() {
  static QTemporaryDir dir;
  static const QString path = dir.path();
  return path;
}

QString trace_file(int form, int64_t lines) {
  const QString path = bench_dir() + QStringLiteral("/%1_%2.trc").arg(form == 0 ? "own" : "tab").arg(lines);
  if (!QFile::exists(path)) {
    write_file(path, form == 0 ? own_lines(lines) : tab_lines(lines));
  }
  return path;
}

// Reading a whole file into frames, as opening and trace_read do.
void BM_ReadTraceFile(benchmark::State& state) {
  const QString path = trace_file(static_cast<int>(state.range(0)), state.range(1));
  const double before = heap_mib();
  std::size_t frames = 0;
  double held = 0;
  for (auto _ : state) {
    const TraceReadResult read = read_trace_file(path);
    frames = read.frames.size();
    held = heap_mib() - before;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["heap_MiB"] = held;
  state.counters["bytes_per_frame"] =
      held * 1024 * 1024 / static_cast<double>(std::max<std::size_t>(frames, 1));
}
BENCHMARK(BM_ReadTraceFile)
    ->ArgNames({"tab", "lines"})
    ->ArgsProduct({{0, 1}, {1000000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Opening: the file read, its rows made and handed to the trace table, until the
// table has every row, each step timed on its own; then the table emptied.
void BM_OpenIntoTraceTable(benchmark::State& state) {
  ensure_application();
  const QString path = trace_file(0, state.range(0));
  const double before = heap_mib();
  double held = 0;
  int shown = 0;
  QElapsedTimer step;
  const auto lap = [&step] {
    const double ms = static_cast<double>(step.nsecsElapsed()) / 1e6;
    step.restart();
    return ms;
  };
  for (auto _ : state) {
    TrafficWindow window;
    window.resize(1100, 720);
    window.show();
    QCoreApplication::processEvents();
    step.start();
    const TraceReadResult read = read_trace_file(path, {kTraceMaxRows, kTraceMaxBytes});
    state.counters["read_ms"] = lap();
    TraceRows rows = trace_rows_of(read.frames, QStringLiteral("ms"), false);
    state.counters["rows_ms"] = lap();
    window.set_trace_rows(std::move(rows));
    state.counters["fill_ms"] = lap();
    window.tabs->setCurrentWidget(window.trace_table);
    QCoreApplication::processEvents();
    state.counters["show_ms"] = lap();
    shown = TrafficWindow::_table_row_count(window.trace_table);
    held = heap_mib() - before;
    step.restart();
    window.clear_trace();
    state.counters["clear_ms"] = lap();
  }
  state.counters["rows"] = shown;
  state.counters["heap_MiB"] = held;
}
BENCHMARK(BM_OpenIntoTraceTable)
    ->Arg(100000)
    ->Arg(450000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The rows of a long trace put into the shown table over the window's ticks, as
// an open does: the longest tick, the ticks and the seconds until the table is
// whole, into the empty table ("empty") and then over the full one ("over", its
// rows removed on the ticks first). The events between ticks are handled, as the
// event loop would.
void BM_TraceTableFillTicks(benchmark::State& state) {
  ensure_application();
  const TraceRows rows =
      trace_rows_of(read_trace_file(trace_file(0, state.range(0))).frames, QStringLiteral("ms"), false);
  for (auto _ : state) {
    TrafficWindow window;
    window.resize(1100, 720);
    window.show();
    window.tabs->setCurrentWidget(window.trace_table);
    QCoreApplication::processEvents();
    for (const std::string pass : {"empty", "over"}) {
      window.show_trace_rows_in_slices(rows, nullptr);
      double worst_ms = 0;
      int ticks = 0;
      QElapsedTimer wall;
      wall.start();
      while (window.trace_table_filling()) {
        QElapsedTimer tick;
        tick.start();
        window._on_trace_fill_tick();
        worst_ms = std::max(worst_ms, static_cast<double>(tick.nsecsElapsed()) / 1e6);
        ++ticks;
        QCoreApplication::processEvents();
      }
      state.counters[pass + "_worst_tick_ms"] = worst_ms;
      state.counters[pass + "_ticks"] = ticks;
      state.counters[pass + "_s"] = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    }
    state.counters["rows"] = TrafficWindow::_table_row_count(window.trace_table);
  }
}
BENCHMARK(BM_TraceTableFillTicks)->Arg(450000)->Iterations(1)->Unit(benchmark::kSecond);

// A replayed frame whose row the filter hides: the mark counts it and finds no
// table row, whatever the table holds. The table shows the rows of 49 of the 50
// identifiers; every mark is for a row of the hidden one.
void BM_MarkHiddenReplayEvent(benchmark::State& state) {
  ensure_application();
  const int64_t n = state.range(0);
  TraceRows rows;
  std::vector<std::optional<int>> indices;
  std::vector<int> hidden;
  rows.reserve(static_cast<std::size_t>(n));
  indices.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    rows.append_frame(i, i % 3 == 0 ? QStringLiteral("TX") : QStringLiteral("RX"), frame_id(i),
                      frame_payload(i), QStringLiteral("ms"), false);
    indices.emplace_back(static_cast<int>(i));
    if (frame_id(i) == 0x707u) {
      hidden.push_back(static_cast<int>(i));
    }
  }
  TrafficWindow window;
  window.set_trace_rows(std::move(rows), indices, true);
  window.set_filter_text(QStringLiteral("707"));
  std::size_t k = 0;
  for (auto _ : state) {
    window.mark_trace_replay_event(hidden[k++ % hidden.size()]);
  }
  state.counters["shown_rows"] = TrafficWindow::_table_row_count(window.trace_table);
}
BENCHMARK(BM_MarkHiddenReplayEvent)
    ->ArgName("rows")
    ->Arg(200000)
    ->Arg(500000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The file the open and the replay dialogs answer with.
class ChooseFile : public DialogSeam {
 public:
  explicit ChooseFile(QString path) : path_(std::move(path)) {}
  QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return path_;
  }

 private:
  QString path_;
};

// The longest the event loop was held while `act` ran within it and the loop
// then went on, until `done` answered true and `settle_ms` more had passed: the
// action and the paint and layout that follow it.
double longest_hold_ms(const std::function<void()>& act, const std::function<bool()>& done, int settle_ms) {
  QElapsedTimer clock;
  clock.start();
  bench::BlockProbe probe;
  probe.start();
  bool acted = false;
  QTimer::singleShot(20, [&] {
    act();
    acted = true;
  });
  int64_t done_at_ms = -1;
  while (clock.elapsed() < 120000) {
    bench::run_loop_for(10);
    if (done_at_ms < 0 && acted && done()) {
      done_at_ms = clock.elapsed();
    }
    if (done_at_ms >= 0 && clock.elapsed() >= done_at_ms + settle_ms) {
      break;
    }
  }
  probe.stop();
  return probe.worst_ms();
}

// The actions on a long trace shown in the window, each as the longest hold of
// the event loop it caused, and the memory the trace takes per row: once open,
// and once a replay of it started (its events and indices too). The window is
// shown, connected to the simulated adapter on one quiet bus.
void BM_TraceTableActions(benchmark::State& state) {
  ensure_application();
  QTemporaryDir tmp;
  bench::register_sim(tmp);
  bench::sim_control({{"cmd", "scenario"}, {"scenario", bench::Json::object()}});
  const QString path = trace_file(0, state.range(0));
  ChooseFile choose(path);
  ScopedDialogSeam seam(&choose);
  const auto always = [] { return true; };
  for (auto _ : state) {
    MainWindow w;
    TrafficWindow* tw = w.traffic_window;
    w.resize(1280, 800);
    w.show();
    QCoreApplication::processEvents();
    bench::select(w.j2534_pin_mode_combo, J2534_PIN_MODE_06_14);
    bench::select(w.j2534_id_mode, "0x100");  // the trace has 29-bit identifiers to replay
    w.connect_j2534();
    if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
      state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
      return;
    }
    // The theme switch of the window alone, for comparison.
    state.counters["dark_empty_ms"] =
        longest_hold_ms([&w] { bench::select(w.theme_combo, "dark"); }, always, 300);
    bench::select(w.theme_combo, "classic");
    const std::size_t heap_before = heap_in_use();
    state.counters["open_ms"] =
        longest_hold_ms([&w] { w.open_trace_log(); }, [&w] { return !w._trace_opening(); }, 300);
    const double rows = static_cast<double>(tw->trace_rows_all.size());
    state.counters["rows"] = rows;
    state.counters["bytes_per_row"] = static_cast<double>(heap_in_use() - heap_before) / rows;
    state.counters["filter_ms"] =
        longest_hold_ms([tw] { tw->set_filter_text(QStringLiteral("701")); }, always, 300);
    state.counters["shown_filtered"] = TrafficWindow::_table_row_count(tw->trace_table);
    state.counters["filter_cleared_ms"] =
        longest_hold_ms([tw] { tw->set_filter_text(QString()); }, always, 300);
    state.counters["hms_ms"] =
        longest_hold_ms([&w] { bench::select(w.time_format_combo, "hms"); }, always, 300);
    state.counters["dark_ms"] = longest_hold_ms([&w] { bench::select(w.theme_combo, "dark"); }, always, 300);
    state.counters["replay_loaded_ms"] = longest_hold_ms([&w] { w.replay_trace(); }, always, 300);
    state.counters["bytes_per_row_replay"] = static_cast<double>(heap_in_use() - heap_before) / rows;
    w.stop_replay();
    state.counters["clear_all_ms"] = longest_hold_ms([tw] { tw->clear_all_button->click(); }, always, 300);
    state.counters["replay_file_ms"] =
        longest_hold_ms([&w] { w.replay_trace(); }, [&w] { return w.replay_active; }, 300);
    state.counters["replay_file_rows"] = TrafficWindow::_table_row_count(tw->trace_table);

    w.stop_replay();
    w.disconnect_j2534();
  }
}
BENCHMARK(BM_TraceTableActions)->Arg(450000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One recorded line: append_trace_line (a write that sees its own failure and
// can cut the line back) against what recording did before, QFile's write and
// flush. Both one system call per line; the file is emptied every 100,000 lines.
void BM_RecordTraceLine(benchmark::State& state) {
  QTemporaryDir tmp;
  QFile file(tmp.filePath(QStringLiteral("rec.trc")));
  const bool before = state.range(0) == 0;
  if (!(before ? file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               : open_trace_recording(file).isEmpty())) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const QByteArray line =
      trace_entry_line(QStringLiteral("123456"), QStringLiteral("RX"), 0x18FEF100, frame_payload(5), true);
  int64_t n = 0;
  for (auto _ : state) {
    if (before) {
      benchmark::DoNotOptimize(file.write(line) == line.size() && file.flush());
    } else {
      benchmark::DoNotOptimize(append_trace_line(file, line).isEmpty());
    }
    if (++n % 100000 == 0) {
      file.resize(0);
      file.seek(0);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordTraceLine)->ArgName("now")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarkvel

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    for (const int64_t lines : {int64_t{1000000}, int64_t{10000000}}) {
      tarkvel::write_file(dir + QStringLiteral("/own_%1.trc").arg(lines), tarkvel::own_lines(lines));
      tarkvel::write_file(dir + QStringLiteral("/tab_%1.trc").arg(lines), tarkvel::tab_lines(lines));
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
