// Reads a trace file for the trace table on a thread of its own and makes its
// rows there, so the window goes on while a long file is read.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/newest_request_worker.h"
#include "mainwindow/trace/trace_io.h"
#include "traffic/trace_rows.h"

namespace tarkvel {

// The rows of frames as the trace table shows them in `time_format` and the
// identifier mode; empty once `cancelled` answers true.
TraceRows trace_rows_of(const std::vector<TraceFrame>& frames, const QString& time_format,
                        bool extended_id_mode, const std::function<bool()>& cancelled = {});

using TraceReadFile = std::function<TraceReadResult(const QString& path, const TraceReadLimits& limits)>;

struct TraceOpenRequest {
  QString path;
  // The table's form of the rows when the open began.
  QString time_format;
  bool extended_id_mode = false;
  TraceReadFile read = read_trace_file;
  // The rows go to a replay that waits for them, not to the table alone.
  bool for_replay = false;
};

struct TraceOpenResult {
  QString error;  // not empty: the file could not be read, and why
  bool bad_data = false;
  TraceRows rows;
};

// The file read within the table's limits and its rows made; a read that
// `overtaken` ends gives no rows. Never throws.
TraceOpenResult read_trace_rows(const TraceOpenRequest& request, const std::function<bool()>& overtaken);

// One file at a time, the newest open wins (NewestRequestWorker says how).
class TraceOpener : public NewestRequestWorker<TraceOpenRequest, TraceOpenResult> {
 public:
  explicit TraceOpener(std::function<void()> ready)
      : NewestRequestWorker<TraceOpenRequest, TraceOpenResult>(read_trace_rows, std::move(ready)) {}
};

}  // namespace tarkvel
