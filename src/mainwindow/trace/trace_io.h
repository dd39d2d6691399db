// Trace files without widgets: a trace text or file read into frames through the
// line forms of trace_line.h, and the path a recording goes to. Recording,
// opening, replay and the cyclic table's import and export all go through these.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "mainwindow/trace/trace_line.h"

namespace tarkvel {

// ---- Writing

// The chosen recording path with ".trc" appended when its last component has
// no extension (leading dots do not count: ".trc" gets a second ".trc").
QString trace_path_with_suffix(const QString& path);

// Opens the recording's file, emptied, for append_trace_line. Only a regular
// file or a new one: a FIFO or a device is refused at once, never waited on.
// Empty on success, else why not.
QString open_trace_recording(QFile& file);

// Appends whole lines to the recording `file` (written through nothing else).
// When the write fails (a full disk), the file is cut back to the end of the
// last line written whole, so it reads back as exactly the frames recorded. Empty on success, else the system's reason; when the
// file cannot be cut back either, a text that says the file may end in a cut
// line and gives both reasons.
QString append_trace_line(QFileDevice& file, const QByteArray& lines);

// ---- Reading

// What the trace table can hold: a file with more rows, or more bytes, loads
// nothing (bench/README.md gives the figures behind them).
constexpr int64_t kTraceMaxRows = 500000;
constexpr int64_t kTraceMaxBytes = 128LL * 1024 * 1024;

// Limits of one reading; a negative value is no limit.
struct TraceReadLimits {
  TraceReadLimits() = default;
  TraceReadLimits(int64_t frames, int64_t bytes) : max_frames(frames), max_bytes(bytes) {}

  int64_t max_frames = -1;
  int64_t max_bytes = -1;
  // Asked between the pieces of a file: true ends the read as failed.
  std::function<bool()> cancelled;
};

struct TraceReadResult {
  std::vector<TraceFrame> frames;  // in line order
  bool bad_data = false;           // some line's data was not hexadecimal
  QString error;                   // not empty: nothing was read, and why

  bool ok() const { return error.isEmpty(); }
};

// The lines longer than this are skipped unread: no frame comes near it.
constexpr int kTraceMaxLineLength = 64 * 1024;

// Every line of a trace text: ends at LF, CR LF or a lone CR, blanks at both
// ends removed, empty lines dropped. A byte above 127 makes the whole text
// unreadable, and so does passing a limit.
TraceReadResult read_trace_bytes(const QByteArray& content, const TraceReadLimits& limits = {});

// The same for a file, read piece by piece. Folders, pipes and devices are
// refused; the error is the system's text for a file that cannot be read.
TraceReadResult read_trace_file(const QString& path, const TraceReadLimits& limits = {});

// The same for lines already split and trimmed (the window's own callers).
TraceReadResult read_trace_lines(const QStringList& lines);

}  // namespace tarkvel
