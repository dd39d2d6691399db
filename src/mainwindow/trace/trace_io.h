// Trace files without widgets: time texts read back, the line writer, and the
// reader of every line form the program accepts (its own fixed-width entries,
// comma-separated lines, the tab-separated lines of another CAN tool and
// whitespace tokens). Recording, opening, replay and the cyclic table's import
// and export all go through these.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

#include "mainwindow/construction/feature_state.h"

namespace tarkvel {

// ---- Time texts

// Milliseconds from a time text: plain digits, seconds with a decimal point or
// comma, or minutes:seconds:milliseconds. Nothing for any other text, a negative
// value or one beyond 64 bits.
std::optional<int64_t> parse_trace_time(QStringView text);

// ---- Writing

// The line end of text files on this platform.
#ifdef Q_OS_WIN
inline constexpr char kTraceLineEnd[] = "\r\n";
#else
inline constexpr char kTraceLineEnd[] = "\n";
#endif

// The first line of a trace file, with its line end.
QByteArray trace_header_line();

// One fixed-width trace entry with its line end. `time_text` is already in the
// chosen time format; the identifier takes 8 digits in 29-bit mode or above 0x7FF.
QByteArray trace_entry_line(const QString& time_text, const QString& direction, uint32_t can_id,
                            const QByteArray& payload, bool extended_id_mode);

// The chosen recording path with ".trc" appended when its last component has
// no extension (leading dots do not count: ".trc" gets a second ".trc").
QString trace_path_with_suffix(const QString& path);

// ---- Reading

// An identifier text: optional 0x or 0X, then hexadecimal digits. No range
// check; nothing beyond 64 bits.
std::optional<int64_t> parse_trace_can_id(QStringView text);

// The five values of a tab-separated line of the other CAN tool.
struct TraceLineFields {
  QString time;
  QString direction;
  QString can_id;
  std::optional<int64_t> dlc;
  QString data;
};

// A tab line of the other tool (time, channel digits, ignored, identifier,
// DLC of at least 0, data; later fields ignored); always a received frame.
// Without data the line has five fields and DLC 0.
std::optional<TraceLineFields> parse_korvane_trace_line(QStringView line);

// One frame as read from a trace line.
struct TraceFrame {
  int64_t ts_ms = 0;
  QString direction;  // "TX", "RX" or whatever word the line held, upper case
  uint32_t can_id = 0;
  QByteArray data;
};

enum class TraceLineResult {
  Frame,    // the line is a frame
  Skipped,  // a header, comment or line that fits no form
  BadData,  // the data field is not hexadecimal bytes
};

// Reads one line, given without its line end and with blanks at both ends
// removed. Own entries are recognised before the comma rule, so an ASCII text
// holding a comma does not lose the entry.
TraceLineResult read_trace_line(QStringView line, TraceFrame& frame);

// What the trace table can hold: a file with more rows, or more bytes, loads
// nothing (bench/README.md gives the figures behind them).
constexpr int64_t kTraceMaxRows = 500000;
constexpr int64_t kTraceMaxBytes = 128LL * 1024 * 1024;

// Limits of one reading; a negative value is no limit.
struct TraceReadLimits {
  int64_t max_frames = -1;
  int64_t max_bytes = -1;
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

// ---- Rows and events

// The seven texts of a trace row: Time, DIR, ID, DLC, DATA, ASCII, COUNT (empty).
QStringList trace_row_texts(int64_t ts_ms, const QString& direction, uint32_t can_id, const QByteArray& data,
                            const QString& time_format, bool extended_id_mode);

// The events of the frames whose direction is exactly `direction`; each keeps
// its frame's position as its row.
std::vector<TraceEvent> trace_frame_events(const std::vector<TraceFrame>& frames, const QString& direction);

// The events a replay sends: the TX frames, or the RX ones when there are none.
std::vector<TraceEvent> trace_replay_events(const std::vector<TraceFrame>& frames);

enum class TraceRowResult { Event, Skipped, BadData };

// A stored trace row read back into an event of `direction` (compared trimmed,
// in upper case); rows of fewer than five texts or another direction are skipped.
TraceRowResult trace_row_event(const QStringList& row, int index, const QString& direction,
                               TraceEvent& event);

}  // namespace tarkvel
