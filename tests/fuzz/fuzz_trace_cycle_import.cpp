// The cyclic table's import: the input is the trace file it imports, read with
// the import's own size limit; each frame becomes the table's row texts in both
// time formats and is read back from them as a cyclic run reads its cells.
#include "fuzz_util.h"
#include "mainwindow/trace/trace_io.h"
#include "traffic/row_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarkvel;
  const QString path = fuzz::as_file(QStringLiteral("cycle.trc"), data, size);
  // The import's limits: any number of rows, at most 4 MiB.
  const TraceReadResult read = read_trace_file(path, TraceReadLimits{-1, 4 * 1024 * 1024});
  int rows = 0;
  for (const TraceFrame& frame : read.frames) {
    if (++rows > 64) {
      break;
    }
    for (const char* time_format : {"ms", "hms"}) {
      const QStringList cols = trace_row_texts(frame.ts_ms, QStringLiteral("TX"), frame.can_id, frame.data,
                                               QString::fromLatin1(time_format), rows % 2 == 0);
      parse_trace_time(cols[0]);
      parse_trace_can_id(cols[2]);
      parse_data_bytes(cols[4]);
    }
  }
  return 0;
}
