// The trace reader: the input is a trace file, read as opening a trace reads
// it (every line form, the table's limits), and the same text as the lines a
// replay reads from the table; each frame then becomes the row texts the table
// shows and is read back from them as the replay reads rows.
#include "fuzz_util.h"
#include "mainwindow/trace/trace_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarkvel;
  const QString path = fuzz::as_file(QStringLiteral("input.trc"), data, size);
  const TraceReadResult read = read_trace_file(path, TraceReadLimits{kTraceMaxRows, kTraceMaxBytes});
  int index = 0;
  for (const TraceFrame& frame : read.frames) {
    if (index >= 64) {
      break;
    }
    for (const bool extended : {false, true}) {
      const QStringList row = trace_row_texts(frame.ts_ms, frame.direction, frame.can_id, frame.data,
                                              QStringLiteral("ms"), extended);
      TraceEvent event;
      trace_row_event(row, index, frame.direction, event);
    }
    ++index;
  }
  trace_replay_events(read.frames);

  QStringList lines;
  for (const QString& line : QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<int>(size))
                                 .split(QLatin1Char('\n'))) {
    lines << line.trimmed();
  }
  read_trace_lines(lines);
  return 0;
}
