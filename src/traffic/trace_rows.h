// The rows of the trace table, kept as compact records of their frames: a long
// trace holds hundreds of thousands of rows, and seven texts a row took
// kilobytes each and seconds for every pass over them. The texts are made when
// asked for; a row whose texts no frame makes is kept as its texts.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "traffic/id_filter.h"

namespace tarkvel {

// The columns of a trace row: Time, DIR, ID, DLC, DATA, ASCII, COUNT.
constexpr int TRACE_COLUMNS = 7;
constexpr int TRACE_COL_COUNT = 6;

// The directions of sent and received frames, one text each, so that a
// million rows hold no copies of them.
const QString& trace_tx_text();
const QString& trace_rx_text();

// One column's text of the trace row of a frame in `time_format` and the
// identifier mode; COUNT is empty.
QString trace_row_text(int column, int64_t ts_ms, const QString& direction, uint32_t can_id,
                       const QByteArray& data, const QString& time_format, bool extended_id_mode);

// The seven texts of a trace row: Time, DIR, ID, DLC, DATA, ASCII, COUNT (empty).
QStringList trace_row_texts(int64_t ts_ms, const QString& direction, uint32_t can_id, const QByteArray& data,
                            const QString& time_format, bool extended_id_mode);

// A stored row. For a row kept as its texts only the trace index and the
// replay count are read from here.
struct TraceRowRecord {
  enum Flag : uint8_t {
    TX = 1,         // DIR "TX", else "RX"
    HMS = 2,        // the time as minutes, seconds and milliseconds, else milliseconds
    WIDE_ID = 4,    // the identifier with 8 digits even at 0x7FF or below
    HAS_INDEX = 8,  // trace_index holds the row's trace index
    COUNTED = 16,   // `count` is its index's replay count (the row its index maps to)
    TEXTS = 32,     // the row is kept as its texts
  };

  int64_t ts_ms = 0;
  int64_t count = -1;  // the COUNT text as a number, -1 for an empty text
  uint32_t can_id = 0;
  int32_t trace_index = 0;
  char data[8] = {};
  uint8_t size = 0;
  uint8_t flags = 0;

  bool has(Flag flag) const { return (flags & flag) != 0; }
  // The data bytes, without a copy: valid while the record is.
  QByteArray payload() const { return QByteArray::fromRawData(data, size); }
};

class TraceRows {
 public:
  std::size_t size() const { return _records.size(); }
  bool empty() const { return _records.empty(); }
  void reserve(std::size_t rows) { _records.reserve(rows); }

  // The row of a frame, its texts in the time format and identifier mode given.
  void append_frame(int64_t ts_ms, const QString& direction, uint32_t can_id, const QByteArray& data,
                    const QString& time_format, bool extended_id_mode);
  // A row given as its texts, kept compact when they are what a frame makes.
  void append_texts(const QStringList& texts);
  static TraceRows from_texts(const std::vector<QStringList>& rows);

  // The stored texts of the row at `position`; COUNT is the text the row holds.
  QStringList operator[](std::size_t position) const;
  QString text(std::size_t position, int column) const;
  // The text the table shows: COUNT is the replay count of the row's index once
  // the index has one.
  QString shown_text(std::size_t position, int column) const;
  // The row's record, nullptr when it is kept as its texts.
  const TraceRowRecord* frame_record(std::size_t position) const;
  // True when the identifier filter hides the row.
  bool hidden(std::size_t position, const IdSet& ids, bool only_mode) const;

  // The trace indices, one per row (ignored as a whole when of another
  // length), and, with `reset_counts`, every index's count and every indexed
  // row's COUNT set to 0; the counts are dropped otherwise.
  void set_trace_indices(const std::vector<std::optional<int>>& indices, bool reset_counts);
  std::optional<int> trace_index(std::size_t position) const;
  // The last row of the index, as the rows were handed in.
  std::optional<std::size_t> index_position(int trace_index) const;
  // The positions of every row of the index, in ascending order.
  std::vector<std::size_t> index_rows(int trace_index) const;
  std::optional<int64_t> replay_count(int trace_index) const;
  // One more replay of the index: its count, and the COUNT text of its row.
  int64_t mark(int trace_index);

  // Every time text in `time_format` from now on; a row kept as its texts
  // gets `retime_text` of its own.
  void retime(const QString& time_format, const std::function<QString(const QString&)>& retime_text);

  // How many cell texts were made from records so far: a pass over every row
  // must make none.
  std::size_t texts_made() const { return _texts_made; }

 private:
  QString record_text(const TraceRowRecord& record, int column) const;

  std::vector<TraceRowRecord> _records;
  // The texts of the rows kept as texts, by position: few, in any trace.
  QHash<int, QStringList> _texts;
  // (trace index, position), in ascending order of both.
  std::vector<std::pair<int, int>> _by_index;
  // Counts of indices that no row has.
  QHash<int, int64_t> _other_counts;
  // The format every time text takes after a switch; before one, each row's own.
  std::optional<QString> _time_format;
  mutable std::size_t _texts_made = 0;
};

}  // namespace tarkvel
