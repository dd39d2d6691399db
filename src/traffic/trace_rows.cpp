/*
 * Stores trace rows compactly and makes their texts on demand. A row that a frame can reproduce
 * exactly becomes a TraceRowRecord; another row gets a record flagged TEXTS and keeps its strings
 * in _texts under its position. Readers test that flag first, then format the record or look the
 * strings up. set_trace_indices ties rows to trace indices through the sorted _by_index, after
 * which mark counts replays and shown_text shows the counts. Positions are the keys of both _texts
 * and _by_index, so rows must not move without these being rebuilt.
 */
#include "traffic/trace_rows.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "decode/frame_text.h"
#include "traffic/number_text.h"
#include "traffic/row_text.h"

namespace tarkvel {

namespace {

// Returned by reference, like hms_format, so that record_text can choose between these and
// _time_format without copying a string.
const QString& ms_format() {
  static const QString text = QStringLiteral("ms");
  return text;
}

const QString& hms_format() {
  static const QString text = QStringLiteral("hms");
  return text;
}

// A time text the formatter made: its milliseconds and whether it is "hms".
std::optional<std::pair<int64_t, bool>> formatted_time(const QString& text) {
  if (const auto ms = parse_digits_exact(text, 10)) {
    // Formatting the number again must give the same text; otherwise the record would later show
    // something else than was stored.
    if (_format_trace_time(*ms, ms_format()) == text) {
      return std::make_pair(*ms, false);
    }
    return std::nullopt;
  }
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3) {
    return std::nullopt;
  }
  const auto minutes = parse_digits_exact(parts[0], 10);
  const auto seconds = parse_digits_exact(parts[1], 10);
  const auto millis = parse_digits_exact(parts[2], 10);
  // With this bound minutes * 60000 stays at least 60000 below INT64_MAX, while seconds and
  // milliseconds add at most 59999, so the sum below cannot overflow. For 1 minute, 2 seconds and
  // 3 milliseconds it is 62003.
  if (!minutes || !seconds || !millis || *seconds >= 60 || *millis >= 1000 ||
      *minutes > INT64_MAX / 60000 - 1) {
    return std::nullopt;
  }
  const int64_t ms = *minutes * 60000 + *seconds * 1000 + *millis;
  if (_format_trace_time(ms, hms_format()) != text) {
    return std::nullopt;
  }
  return std::make_pair(ms, true);
}

// The record of texts a frame makes, nothing for any other texts.
std::optional<TraceRowRecord> record_of_texts(const QStringList& texts) {
  if (texts.size() != TRACE_COLUMNS) {
    return std::nullopt;
  }
  TraceRowRecord record;
  const QString& dir = texts[1];
  if (dir == trace_tx_text()) {
    record.flags |= TraceRowRecord::TX;
  } else if (dir != trace_rx_text()) {
    return std::nullopt;
  }
  const auto time = formatted_time(texts[0]);
  const auto id = parse_digits_exact(texts[2], 16);
  const auto data = parse_data_bytes(texts[4]);
  // The limits are those of the record: a 32-bit identifier and 8 data bytes. More data would run
  // past the array in the copy below.
  if (!time || !id || *id > 0xFFFFFFFFLL || !data || data->size() > 8) {
    return std::nullopt;
  }
  record.ts_ms = time->first;
  record.flags |= time->second ? TraceRowRecord::HMS : 0;
  record.can_id = static_cast<uint32_t>(*id);
  // The record keeps the width as one flag, so the text must equal one of the two forms. The
  // narrow form is tried first; where both forms agree, WIDE_ID stays clear.
  if (texts[2] != _format_can_id(record.can_id, false)) {
    if (texts[2] != _format_can_id(record.can_id, true)) {
      return std::nullopt;
    }
    record.flags |= TraceRowRecord::WIDE_ID;
  }
  // Parsing is looser than formatting (commas, signs and 0x prefixes pass), so the texts are
  // compared with what the bytes would produce. A DLC that differs from the number of bytes also
  // keeps the row as texts.
  if (texts[3] != QString::number(data->size()) || texts[4] != format_data_text(*data) ||
      texts[5] != format_ascii_text(*data)) {
    return std::nullopt;
  }
  std::copy(data->cbegin(), data->cend(), record.data);
  record.size = static_cast<uint8_t>(data->size());
  if (!texts[6].isEmpty()) {
    // No sign is accepted, so a count that was read is never negative; record_text takes a
    // negative one as no count.
    const auto count = parse_digits_exact(texts[6], 10);
    if (!count || QString::number(*count) != texts[6]) {
      return std::nullopt;
    }
    record.count = *count;
  }
  return record;
}

}  // namespace

const QString& trace_tx_text() {
  static const QString text = QStringLiteral("TX");
  return text;
}

const QString& trace_rx_text() {
  static const QString text = QStringLiteral("RX");
  return text;
}

QString trace_row_text(int column, int64_t ts_ms, const QString& direction, uint32_t can_id,
                       const QByteArray& data, const QString& time_format, bool extended_id_mode) {
  switch (column) {
    case 0:
      return _format_trace_time(ts_ms, time_format);
    case 1:
      return direction;
    case 2:
      return _format_can_id(can_id, extended_id_mode);
    case 3:
      return QString::number(data.size());
    case 4:
      return format_data_text(data);
    case 5:
      return format_ascii_text(data);
    // A frame gives no text for the remaining columns; record_text handles the count before it
    // calls this.
    default:
      return QString();
  }
}

QStringList trace_row_texts(int64_t ts_ms, const QString& direction, uint32_t can_id, const QByteArray& data,
                            const QString& time_format, bool extended_id_mode) {
  QStringList texts;
  texts.reserve(TRACE_COLUMNS);
  for (int column = 0; column < TRACE_COLUMNS; ++column) {
    texts << trace_row_text(column, ts_ms, direction, can_id, data, time_format, extended_id_mode);
  }
  return texts;
}

void TraceRows::append_frame(int64_t ts_ms, const QString& direction, uint32_t can_id, const QByteArray& data,
                             const QString& time_format, bool extended_id_mode) {
  const bool tx = direction == trace_tx_text();
  // A record has one bit for the direction, so a word other than TX or RX needs the text path, as
  // do data over 8 bytes and negative times.
  if ((!tx && direction != trace_rx_text()) || data.size() > 8 || ts_ms < 0) {
    append_texts(trace_row_texts(ts_ms, direction, can_id, data, time_format, extended_id_mode));
    return;
  }
  TraceRowRecord record;
  record.ts_ms = ts_ms;
  record.can_id = can_id;
  std::copy(data.cbegin(), data.cend(), record.data);
  record.size = static_cast<uint8_t>(data.size());
  // Of time_format just the choice of "hms" is kept. It matters until retime sets a format for the
  // whole table.
  record.flags = static_cast<uint8_t>((tx ? TraceRowRecord::TX : 0) |
                                      (time_format == hms_format() ? TraceRowRecord::HMS : 0) |
                                      (extended_id_mode ? TraceRowRecord::WIDE_ID : 0));
  _records.push_back(record);
}

void TraceRows::append_texts(const QStringList& texts) {
  // Rows given as texts become records where possible, so they too follow a later retime through
  // their milliseconds.
  if (const auto record = record_of_texts(texts)) {
    _records.push_back(*record);
    return;
  }
  TraceRowRecord record;
  record.flags = TraceRowRecord::TEXTS;
  // The key is the position the record is about to take, so this must come before the push_back.
  _texts.insert(static_cast<int>(_records.size()), texts);
  _records.push_back(record);
}

TraceRows TraceRows::from_texts(const std::vector<QStringList>& rows) {
  TraceRows out;
  out.reserve(rows.size());
  for (const QStringList& texts : rows) {
    out.append_texts(texts);
  }
  return out;
}

QString TraceRows::record_text(const TraceRowRecord& record, int column) const {
  // Counts the cell texts made from records; texts read from _texts are not counted.
  ++_texts_made;
  if (column == TRACE_COL_COUNT) {
    return record.count < 0 ? QString() : QString::number(record.count);
  }
  // A format set by retime overrides the flag of each record, including records appended later.
  const QString& format = _time_format                      ? *_time_format
                          : record.has(TraceRowRecord::HMS) ? hms_format()
                                                            : ms_format();
  return trace_row_text(column, record.ts_ms,
                        record.has(TraceRowRecord::TX) ? trace_tx_text() : trace_rx_text(), record.can_id,
                        record.payload(), format, record.has(TraceRowRecord::WIDE_ID));
}

QStringList TraceRows::operator[](std::size_t position) const {
  if (position >= _records.size()) {
    return {};
  }
  const TraceRowRecord& record = _records[position];
  if (record.has(TraceRowRecord::TEXTS)) {
    return _texts.value(static_cast<int>(position));
  }
  QStringList texts;
  texts.reserve(TRACE_COLUMNS);
  for (int column = 0; column < TRACE_COLUMNS; ++column) {
    texts << record_text(record, column);
  }
  return texts;
}

QString TraceRows::text(std::size_t position, int column) const {
  if (position >= _records.size() || column < 0) {
    return QString();
  }
  const TraceRowRecord& record = _records[position];
  if (record.has(TraceRowRecord::TEXTS)) {
    // value() gives an empty string for a column that a short row lacks.
    return _texts.value(static_cast<int>(position)).value(column);
  }
  return column < TRACE_COLUMNS ? record_text(record, column) : QString();
}

QString TraceRows::shown_text(std::size_t position, int column) const {
  // Rows that share a trace index show one count, kept on the last of them. If index 5 stands at
  // rows 2 and 3, one mark(5) after a reset makes both show 1 here, while text() still gives 0 for
  // row 2.
  if (column == TRACE_COL_COUNT && position < _records.size()) {
    const TraceRowRecord& record = _records[position];
    // A text row too short to have a count column shows none, even when its index has been
    // counted.
    const bool has_column =
        !record.has(TraceRowRecord::TEXTS) || _texts.value(static_cast<int>(position)).size() > column;
    if (has_column && record.has(TraceRowRecord::HAS_INDEX)) {
      if (const auto count = replay_count(record.trace_index)) {
        return QString::number(*count);
      }
    }
  }
  return text(position, column);
}

const TraceRowRecord* TraceRows::frame_record(std::size_t position) const {
  if (position >= _records.size() || _records[position].has(TraceRowRecord::TEXTS)) {
    return nullptr;
  }
  // The pointer aims into _records, so use it before the rows change.
  return &_records[position];
}

bool TraceRows::hidden(std::size_t position, const IdSet& ids, bool only_mode) const {
  // A position past the end counts as hidden, so a caller does not show a row that is not there.
  if (position >= _records.size()) {
    return true;
  }
  const TraceRowRecord& record = _records[position];
  if (record.has(TraceRowRecord::TEXTS)) {
    return is_filtered_id(ids, only_mode, _texts.value(static_cast<int>(position)).value(2));
  }
  // The number is compared directly, with no identifier text made or parsed for the row.
  return is_filtered_value(ids, only_mode, record.can_id);
}

void TraceRows::set_trace_indices(const std::vector<std::optional<int>>& indices, bool reset_counts) {
  constexpr auto kIndexFlags = TraceRowRecord::HAS_INDEX | TraceRowRecord::COUNTED;
  _by_index.clear();
  _other_counts.clear();
  // A list whose length differs from the number of rows cannot be matched to them: the old indices
  // and counts are dropped and no new ones are set.
  const bool given = !indices.empty() && indices.size() == _records.size();
  for (std::size_t p = 0; p < _records.size(); ++p) {
    TraceRowRecord& record = _records[p];
    record.flags &= static_cast<uint8_t>(~kIndexFlags);
    if (given && indices[p]) {
      record.trace_index = *indices[p];
      record.flags |= TraceRowRecord::HAS_INDEX;
      _by_index.emplace_back(*indices[p], static_cast<int>(p));
    }
  }
  // A replay hands its indices in ascending order: the sort is for other callers.
  if (!std::is_sorted(_by_index.begin(), _by_index.end())) {
    // Pairs sort by index, then by position, so the last pair of an index is its lowest row in the
    // table. index_position and the count below rely on this.
    std::sort(_by_index.begin(), _by_index.end());
  }
  // Without a reset the rows keep their own counts, but COUNTED is clear, so replay_count has no
  // value for an index until mark sets one.
  if (!reset_counts) {
    return;
  }
  for (std::size_t k = 0; k < _by_index.size(); ++k) {
    const auto position = static_cast<std::size_t>(_by_index[k].second);
    TraceRowRecord& record = _records[position];
    // The rows of a repeated index are zeroed too, although one holds the count: for {7, none, 7}
    // rows 0 and 2 get 0, and row 2 gets COUNTED.
    record.count = 0;
    if (record.has(TraceRowRecord::TEXTS)) {
      QStringList& texts = _texts[static_cast<int>(position)];
      if (texts.size() > TRACE_COL_COUNT) {
        texts[TRACE_COL_COUNT] = QStringLiteral("0");
      }
    }
    // The last row of an index holds its count.
    if (k + 1 == _by_index.size() || _by_index[k + 1].first != _by_index[k].first) {
      record.flags |= TraceRowRecord::COUNTED;
    }
  }
}

std::optional<int> TraceRows::trace_index(std::size_t position) const {
  if (position >= _records.size() || !_records[position].has(TraceRowRecord::HAS_INDEX)) {
    return std::nullopt;
  }
  return _records[position].trace_index;
}

std::optional<std::size_t> TraceRows::index_position(int trace_index) const {
  // INT_MAX as the position puts the search key behind the pairs of this index, so the pair before
  // the bound is its last row, if the index occurs at all.
  const auto end = std::upper_bound(_by_index.begin(), _by_index.end(), std::make_pair(trace_index, INT_MAX));
  if (end == _by_index.begin() || std::prev(end)->first != trace_index) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::prev(end)->second);
}

std::vector<std::size_t> TraceRows::index_rows(int trace_index) const {
  std::vector<std::size_t> out;
  // INT_MIN puts the key before the first pair of the index; the rows then come out in ascending
  // order.
  auto it = std::lower_bound(_by_index.begin(), _by_index.end(), std::make_pair(trace_index, INT_MIN));
  for (; it != _by_index.end() && it->first == trace_index; ++it) {
    out.push_back(static_cast<std::size_t>(it->second));
  }
  return out;
}

std::optional<int64_t> TraceRows::replay_count(int trace_index) const {
  if (const auto position = index_position(trace_index)) {
    const TraceRowRecord& record = _records[*position];
    return record.has(TraceRowRecord::COUNTED) ? std::optional<int64_t>(record.count) : std::nullopt;
  }
  // An index that no row carries has its count in _other_counts, filled by mark and emptied by
  // set_trace_indices.
  const auto other = _other_counts.constFind(trace_index);
  return other != _other_counts.constEnd() ? std::optional<int64_t>(*other) : std::nullopt;
}

int64_t TraceRows::mark(int trace_index) {
  // An index not counted yet starts from 0, so its first mark gives 1.
  const int64_t count = replay_count(trace_index).value_or(0) + 1;
  const auto position = index_position(trace_index);
  if (!position) {
    _other_counts.insert(trace_index, count);
    return count;
  }
  TraceRowRecord& record = _records[*position];
  record.count = count;
  record.flags |= TraceRowRecord::COUNTED;
  // The strings of a text row are what text() returns, so its count cell has to be updated along
  // with the record.
  if (record.has(TraceRowRecord::TEXTS)) {
    QStringList& texts = _texts[static_cast<int>(*position)];
    if (texts.size() > TRACE_COL_COUNT) {
      texts[TRACE_COL_COUNT] = QString::number(count);
    }
  }
  return count;
}

void TraceRows::retime(const QString& time_format,
                       const std::function<QString(const QString&)>& retime_text) {
  // Records keep milliseconds, so storing the format is enough for them. Text rows have just their
  // strings, so their first cell is rewritten here, once; text rows appended later keep the time
  // they came with.
  _time_format = time_format;
  for (auto it = _texts.begin(); it != _texts.end(); ++it) {
    if (!it->isEmpty()) {
      (*it)[0] = retime_text((*it)[0]);
    }
  }
}

}  // namespace tarkvel
