// The transmit path against the simulated adapter: how many frames a tight
// loop of writes and the identifier scan at its shortest delay put on a bus,
// against the bus's physical limit, and what one send costs the GUI thread.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "window_bench_support.h"

namespace tarkvel {
namespace {

using bench::Json;
using bench::sim_control;

// 8-byte 11-bit frames: 47 + 64 bits and a gap of 3.
double physical_frames_per_s(int bitrate) {
  return bitrate / 114.0;
}

// A window connected on pins 6/14 at `bitrate`, with a quiet bus.
std::unique_ptr<MainWindow> connected_window(const QTemporaryDir& tmp, int bitrate, benchmark::State& state) {
  bench::ensure_application();
  bench::register_sim(tmp);
  auto w = std::make_unique<MainWindow>();
  bench::select(w->j2534_pin_mode_combo, J2534_PIN_MODE_06_14);
  w->j2534_baud_06_14_combo->setCurrentIndex(w->j2534_baud_06_14_combo->findData(bitrate));
  w->connect_j2534();
  if (!w->j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w->j2534_status_label->text().toStdString().c_str());
    return nullptr;
  }
  w->msg_data_edits[3]->setText(QStringLiteral("00"));
  w->msg_dlc_combo->setCurrentIndex(8);
  return w;
}

uint64_t frames_written_on_614() {
  const Json answer = sim_control({{"cmd", "bus"}, {"bus", "6/14"}, {"clear", true}});
  uint64_t n = 0;
  for (const auto& f : answer["buses"]["6/14"]) {
    n += f["source"].get<std::string>().rfind("channel", 0) == 0 ? 1 : 0;
  }
  return n;
}

// A tight loop of _write_can_message; each write waits until its frame is on
// the bus (the default time-out of 1000 ms).
void BM_WriteLoop(benchmark::State& state) {
  const int bitrate = static_cast<int>(state.range(0));
  QTemporaryDir tmp;
  std::unique_ptr<MainWindow> w = connected_window(tmp, bitrate, state);
  if (!w) {
    return;
  }
  const QByteArray payload = QByteArray::fromHex("0102030405060708");
  const uint32_t channel_id = *w->j2534_channel_id;
  frames_written_on_614();
  uint64_t writes = 0;
  uint64_t failed = 0;
  const double cpu_start = bench::thread_cpu_seconds();
  QElapsedTimer clock;
  clock.start();
  for (auto _ : state) {
    const auto [status, count] = w->_write_can_message(channel_id, 0x123, payload);
    failed += status == J2534Error::STATUS_NOERROR && count == 1 ? 0 : 1;
    ++writes;
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double cpu = bench::thread_cpu_seconds() - cpu_start;
  const uint64_t on_bus = frames_written_on_614();
  state.counters["frames_per_s"] = static_cast<double>(on_bus) / seconds;
  state.counters["physical_per_s"] = physical_frames_per_s(bitrate);
  state.counters["ratio"] = static_cast<double>(on_bus) / seconds / physical_frames_per_s(bitrate);
  state.counters["gui_cpu_us_per_send"] = cpu * 1e6 / static_cast<double>(writes);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["lost"] = static_cast<double>(writes - failed - on_bus);
  w->disconnect_j2534();
}
BENCHMARK(BM_WriteLoop)
    ->Arg(500000)
    ->Arg(1000000)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The send button as a user presses it: field checks, write, last
// transmission, message line, requests-table row and response wait.
void BM_SendButton(benchmark::State& state) {
  QTemporaryDir tmp;
  std::unique_ptr<MainWindow> w = connected_window(tmp, 500000, state);
  if (!w) {
    return;
  }
  w->msg_id_edit->setText(QStringLiteral("0x7E0"));
  w->show_tx_checkbox->setChecked(true);
  const double cpu_start = bench::thread_cpu_seconds();
  uint64_t sends = 0;
  for (auto _ : state) {
    w->send_j2534_message();
    ++sends;
  }
  const double cpu = bench::thread_cpu_seconds() - cpu_start;
  state.counters["gui_cpu_us_per_send"] = cpu * 1e6 / static_cast<double>(sends);
  w->disconnect_j2534();
}
BENCHMARK(BM_SendButton)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A scan of 2048 identifiers with the delay field at 0 (1 ms between steps),
// driven by the program's own event loop.
void BM_ScanDelayZero(benchmark::State& state) {
  const int bitrate = static_cast<int>(state.range(0));
  QTemporaryDir tmp;
  std::unique_ptr<MainWindow> w = connected_window(tmp, bitrate, state);
  if (!w) {
    return;
  }
  w->scan_start_edit->setText(QStringLiteral("0x000"));
  w->scan_end_edit->setText(QStringLiteral("0x7FF"));
  w->scan_delay_edit->setText(QStringLiteral("0"));
  double seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    frames_written_on_614();
    const double cpu_start = bench::thread_cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    w->start_scan();
    while (w->scan_active) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpu = bench::thread_cpu_seconds() - cpu_start;
  }
  const uint64_t on_bus = frames_written_on_614();
  state.counters["frames_on_bus"] = static_cast<double>(on_bus);
  state.counters["frames_per_s"] = static_cast<double>(on_bus) / seconds;
  state.counters["physical_per_s"] = physical_frames_per_s(bitrate);
  state.counters["gui_cpu_us_per_step"] = cpu * 1e6 / static_cast<double>(on_bus);
  w->disconnect_j2534();
}
BENCHMARK(BM_ScanDelayZero)
    ->Arg(500000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
