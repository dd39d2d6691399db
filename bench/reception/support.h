// What the reception benchmarks share: the window connected to the simulated adapter
// on both channels, the buses filled, and what a run reads back from the window and
// the bus log.
#pragma once

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "window_bench_support.h"

namespace tarkvel::bench::reception {

// Counts what appears on the buses in a bus-log answer: frames per (bus,
// source kind), "load" or "channel", and what the log itself dropped.
void count_bus_frames(const Json& answer, std::map<std::string, uint64_t>& counts);

// Frames that the rows whose DIR text starts with `dir` show: the COUNT column
// of grouped rows, one per row of the running log.
uint64_t shown_frames(MainWindow& w, const QString& dir);

// The value at fraction q of a sorted list, 0 for none.
double quantile(const std::vector<double>& sorted, double q);

// Heap in use, large blocks (mapped on their own) included.
size_t heap_in_use();

// Rows waiting in the traffic views' queues.
uint64_t pending_rows(MainWindow& w);

// Received frames waiting for the running log of all traffic, one row each.
uint64_t pending_rx_log_rows(MainWindow& w);

// Rows held by the three traffic views' models.
uint64_t model_rows(MainWindow& w);

// A trace file of `lines` received frames in the recorder's own form (600
// identifiers, a frame every 0.5 ms), written once per program run.
QString long_trace_file(int lines);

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

// Runs the event loop until the reception queue is empty, `limit_ms` at most,
// so that frames still queued count as read late, not as lost. What is left.
std::size_t drain_reception_queue(MainWindow& w, int limit_ms);

void fill_both_buses(int bitrate);

// The cyclic identifiers of the many-identifier traffic: 600 per bus, 11-bit,
// 0x100-0x357 on 6/14 and 0x400-0x657 on 3/11.
inline constexpr int CYCLIC_IDS_PER_BUS = 600;

inline uint32_t cyclic_id(int bus_index, int i) {
  return (bus_index == 0 ? 0x100u : 0x400u) + static_cast<uint32_t>(i);
}

// Both buses full of what a vehicle sends: 600 cyclic identifiers each, at
// periods of 100 ms to 1 s, with a 4-bit alive counter in byte 0 and, on every
// third, a value taking turns in byte 3; the rest of the bus taken by a load node
// (a running number in its 8 bytes) at `load_percent` of the bus (100: it asks
// for more than the bus carries).
void fill_both_buses_many_ids(int bitrate, int load_percent = 100);

// The main window connected on both channels at `bitrate`; false with the
// benchmark skipped when the connect failed.
bool connect_both(MainWindow& w, benchmark::State& state, int bitrate, bool bridge = false);

// What the event log in `tmp` says was lost: the frames a full reception queue
// dropped (the counts it reported) and the read errors that told of an overflow
// of the adapter's buffer.
struct LoggedLosses {
  uint64_t queue_drops = 0;
  uint64_t adapter_overflows = 0;
};

LoggedLosses logged_losses(const QTemporaryDir& tmp);

// Every event the reception queue dropped: those already reported are in the
// event log, the rest still in the counters.
uint64_t queue_drops(MainWindow& w, const QTemporaryDir& tmp);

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

}  // namespace tarkvel::bench::reception
