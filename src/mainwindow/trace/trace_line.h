// Trace lines without files: time texts read back, the line writer, the reader
// of every line form the program accepts (its own fixed-width entries,
// comma-separated lines, the tab-separated lines of another CAN tool and
// whitespace tokens), and the table rows and replay events made of the frames.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

#include "mainwindow/construction/feature_state.h"
#include "traffic/trace_rows.h"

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

// ---- Rows and events

// The texts of a trace row (trace_row_texts) are made in traffic/trace_rows.h.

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
