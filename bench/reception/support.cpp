/*
 * Drives a MainWindow and the simulator for the reception benchmarks and turns what they hold into
 * numbers. A run connects with connect_both(), then loads the buses by sending the simulator a
 * scenario. Frames put on the bus are counted from the simulator's log, and frames received from
 * the rows of the traffic models, so the two can be compared. Rows may still wait in the views'
 * queues and events in the reception queue, so these are counted or drained apart from the models.
 */
#include "reception/support.h"

#include <malloc.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/adapter_records.h"
#include "mainwindow/main_window.h"
#include "mainwindow/trace/trace_io.h"
#include "shell/status_label.h"
#include "traffic/traffic_table_model.h"
#include "traffic/traffic_window.h"

namespace tarkvel::bench::reception {

void count_bus_frames(const Json& answer, std::map<std::string, uint64_t>& counts) {
  for (const auto& [bus, frames] : answer["buses"].items()) {
    for (const auto& f : frames) {
      const std::string source = f["source"].get<std::string>();
      // The kind is the source text up to its first space, or all of it if there is none, giving
      // keys such as "6/14 load". Counts are added to the map, so successive answers add up.
      ++counts[bus + " " + source.substr(0, source.find(' '))];
    }
  }
  for (const auto& [bus, dropped] : answer["dropped"].items()) {
    counts[bus + " log-dropped"] += dropped.get<uint64_t>();
  }
}

uint64_t shown_frames(MainWindow& w, const QString& dir) {
  TrafficTableModel* model = w.traffic_window->traffic_table_model;
  // With grouping on, one row stands for many frames and column 7 holds their number; with it off,
  // each matching row is one frame.
  const bool grouped = w.traffic_window->group_by_id_checkbox->isChecked();
  uint64_t total = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->text_at(r, 1).startsWith(dir)) {
      total += grouped ? model->text_at(r, 7).toULongLong() : 1;
    }
  }
  return total;
}

double quantile(const std::vector<double>& sorted, double q) {
  // The index is q times the size, cut to a whole number: 0.99 of 200 values gives index 198. The
  // minimum keeps q = 1 on the last value, and the empty case comes first because size() - 1 would
  // wrap.
  return sorted.empty() ? 0.0
                        : sorted[std::min(sorted.size() - 1,
                                          static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

uint64_t pending_rows(MainWindow& w) {
  uint64_t total = 0;
  for (const auto& entry : w.traffic_window->traffic_states) {
    total += entry.second.pending_rows.size() + entry.second.pending_updates.size();
  }
  return total;
}

uint64_t pending_rx_log_rows(MainWindow& w) {
  uint64_t total = 0;
  // Only the all-traffic view is read, since the clear benchmark adds this to that view's row
  // count.
  for (const auto& row : w.traffic_window->_traffic_state(TrafficWindow::TRAFFIC_VIEW_ALL).pending_rows) {
    total += row.cols.value(1).startsWith(QStringLiteral("RX")) ? 1 : 0;
  }
  return total;
}

uint64_t model_rows(MainWindow& w) {
  uint64_t total = 0;
  for (const auto& entry : w.traffic_window->traffic_models) {
    total += static_cast<uint64_t>(entry.second->rowCount());
  }
  return total;
}

QString long_trace_file(int lines) {
  // Static, so the file outlives the call and is reused for the same line count; the directory is
  // removed at program exit.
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
    // Two lines share each millisecond, which makes 0.5 ms a frame on average. Identifiers run
    // from 0x100 to 0x357 and then repeat.
    text += trace_entry_line(QString::number(n / 2), QStringLiteral("RX"),
                             0x100 + static_cast<uint32_t>(n % 600), data, false);
    // Written out in pieces of about 1 MiB, so a long trace is not held in memory whole.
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

std::size_t drain_reception_queue(MainWindow& w, int limit_ms) {
  // The limit counts the 100 ms slices asked for, not measured time: 60000 allows 600 passes. A
  // result above 0 means the limit came first.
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

void fill_both_buses_many_ids(int bitrate, int load_percent) {
  Json buses = Json::object();
  const char* names[] = {"6/14", "3/11"};
  for (int b = 0; b < 2; ++b) {
    Json cyclic = Json::array();
    for (int i = 0; i < CYCLIC_IDS_PER_BUS; ++i) {
      char id[16];
      char data[32];
      std::snprintf(id, sizeof id, "0x%03X", cyclic_id(b, i));
      // Bytes 0 and 3 start at 00 for the counter and the sequence; the others differ by
      // identifier and bus. For i = 300 on 6/14 the data is 00 2C 34 00 3C 00 00 FF.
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

bool connect_both(MainWindow& w, benchmark::State& state, int bitrate, bool bridge) {
  select(w.j2534_pin_mode_combo, J2534_PIN_MODE_BOTH);
  select(w.j2534_bridge_mode_combo, bridge ? J2534_BRIDGE_BOTH : J2534_BRIDGE_OFF);
  for (QComboBox* baud : {w.j2534_baud_06_14_combo, w.j2534_baud_03_11_combo}) {
    baud->setCurrentIndex(baud->findData(bitrate));
  }
  w.connect_j2534();
  // Success is judged by the start of the status text, so a change of that wording would skip
  // every benchmark that connects here. SkipWithError() does not leave the caller, which must
  // return on false.
  if (!w.j2534_status_label->text().startsWith(QStringLiteral("J2534 подключен"))) {
    state.SkipWithError(w.j2534_status_label->text().toStdString().c_str());
    return false;
  }
  return true;
}

LoggedLosses logged_losses(const QTemporaryDir& tmp) {
  LoggedLosses out;
  QFile log(tmp.path() + QStringLiteral("/TARKVEL_APP/moxtrel.log"));
  if (!log.open(QIODevice::ReadOnly)) {
    // A log that cannot be opened gives zero losses, not an error.
    return out;
  }
  const QString dropped = QStringLiteral("потеряно событий: ");
  while (!log.atEnd()) {
    const QString line = QString::fromUtf8(log.readLine()).trimmed();
    if (const int at = line.indexOf(dropped); at >= 0) {
      // The number must end the line: toULongLong() gives 0 if other text follows it.
      out.queue_drops += line.mid(at + dropped.size()).toULongLong();
    }
    if (line.contains(QStringLiteral("ПЕРЕПОЛНЕНИЕ БУФЕРА"))) {
      ++out.adapter_overflows;
    }
  }
  return out;
}

uint64_t queue_drops(MainWindow& w, const QTemporaryDir& tmp) {
  return logged_losses(tmp).queue_drops + w.rx_dropped_unreported + w.rx_dropped->load();
}

}  // namespace tarkvel::bench::reception
