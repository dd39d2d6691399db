/*
 * Turns a trace file into rows for the table, in a form that can be stopped midway.
 * read_trace_rows runs the request's own read function, then passes the frames to trace_rows_of,
 * and one stop callback serves both stages. Failures, exceptions included, come back as text in
 * the result.
 */
#include "mainwindow/trace/trace_opener.h"

#include <exception>

namespace tarkvel {

TraceRows trace_rows_of(const std::vector<TraceFrame>& frames, const QString& time_format,
                        bool extended_id_mode, const std::function<bool()>& cancelled) {
  TraceRows rows;
  rows.reserve(frames.size());
  for (const TraceFrame& frame : frames) {
    // The callback is asked before the first frame and then once per 4096 rows, so its cost stays
    // small; an empty function is not called.
    if (cancelled && rows.size() % 4096 == 0 && cancelled()) {
      return {};
    }
    rows.append_frame(frame.ts_ms, frame.direction, frame.can_id, frame.data, time_format, extended_id_mode);
  }
  return rows;
}

TraceOpenResult read_trace_rows(const TraceOpenRequest& request, const std::function<bool()>& overtaken) {
  TraceOpenResult result;
  try {
    TraceReadLimits limits(kTraceMaxRows, kTraceMaxBytes);
    limits.cancelled = overtaken;
    const TraceReadResult read = request.read(request.path, limits);
    result.error = read.error;
    result.bad_data = read.bad_data;
    if (read.ok()) {
      result.rows = trace_rows_of(read.frames, request.time_format, request.extended_id_mode, overtaken);
    }
  } catch (const std::exception& e) {
    // Replacing the whole result also drops anything set before the throw.
    result = TraceOpenResult{QString::fromLocal8Bit(e.what()), false, {}};
  } catch (...) {
    result = TraceOpenResult{QStringLiteral("файл не удалось прочитать"), false, {}};
  }
  return result;
}

}  // namespace tarkvel
