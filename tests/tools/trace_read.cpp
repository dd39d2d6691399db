// trace_read [--summary] FILE
//
// Reads a trace file with the program's reader and writes one JSON line per row
// the trace table would show: {"time_ms":…,"dir":"…","id":"…","data":"…"} (the
// identifier and data as the row's texts in 11-bit mode), then
// {"rows":N,"events":M} with M the events a replay would send (the TX rows, or
// the RX rows when there are none). A file that cannot be read gives one line
// {"error":"…"}. With --summary only the last line is written.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "decode/frame_text.h"
#include "mainwindow/trace/trace_io.h"

namespace tarkvel {
namespace {

std::string json_line(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int run(int argc, char** argv) {
  bool summary = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--summary") {
      summary = true;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: trace_read [--summary] FILE\n";
    return 2;
  }
  const TraceReadResult read = read_trace_file(QString::fromLocal8Bit(path));
  if (!read.ok()) {
    std::cout << json_line({{"error", read.error.toStdString()}}) << '\n';
    return 1;
  }
  if (!summary) {
    std::string out;
    for (const TraceFrame& frame : read.frames) {
      nlohmann::ordered_json row;
      row["time_ms"] = frame.ts_ms;
      row["dir"] = frame.direction.toStdString();
      row["id"] = _format_can_id(frame.can_id, false).toStdString();
      row["data"] = format_data_text(frame.data).toStdString();
      out += json_line(row);
      out += '\n';
      if (out.size() > (1 << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  const std::size_t events = trace_replay_events(read.frames).size();
  std::cout << json_line({{"rows", read.frames.size()}, {"events", events}}) << '\n';
  return 0;
}

}  // namespace
}  // namespace tarkvel

int main(int argc, char** argv) {
  return tarkvel::run(argc, argv);
}
