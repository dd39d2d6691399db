/*
 * Turns one line of trace text into a frame and a frame back into a line, and makes events of
 * frames or table rows. read_trace_line tries the tab form first, then the exact layout of
 * trace_entry_line, then commas, then blanks. The exact form checks its line itself; the others
 * only find their fields and leave the checks to finish_line. A frame is written only when its
 * whole line has passed, so a failed attempt leaves nothing behind for the next one. Times and
 * identifiers go through parse_trace_time and parse_trace_can_id in each form and in the table
 * rows.
 */
#include "mainwindow/trace/trace_line.h"

#include <QLatin1String>
#include <cmath>
#include <limits>

#include "decode/frame_text.h"
#include "traffic/number_text.h"
#include "traffic/row_text.h"

namespace tarkvel {

namespace {

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool is_digit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

bool is_upper_hex(QChar c) {
  return is_digit(c) || (c.unicode() >= 'A' && c.unicode() <= 'F');
}

bool is_blank(QChar c) {
  return c.isSpace();
}

bool all_digits(QStringView text) {
  for (QChar c : text) {
    if (!is_digit(c)) {
      return false;
    }
  }
  // An empty text does not count as digits.
  return !text.isEmpty();
}

// A decimal integer with an optional sign; nothing when it does not read or
// does not fit 64 bits.
std::optional<int64_t> parse_signed_exact(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
    negative = text.front() == QLatin1Char('-');
    text = text.mid(1);
  }
  const auto value = parse_digits_exact(text, 10);
  if (!value) {
    return std::nullopt;
  }
  return negative ? -*value : *value;
}

// Seconds with a fraction: sign, digits with exactly one point (or comma),
// optional exponent.
bool is_decimal_seconds(QStringView text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    ++i;
  }
  int digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if ((text[i] == QLatin1Char('.') || text[i] == QLatin1Char(',')) && !point) {
      point = true;
    } else {
      break;
    }
  }
  // The point is required: "1.5", ".5" and "5." pass, while "15", "1e5", "1.2.3" and "1.5e" do
  // not.
  if (digits == 0 || !point) {
    return false;
  }
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
      ++i;
    }
    const int start = i;
    while (i < n && is_digit(text[i])) {
      ++i;
    }
    if (i == start) {
      return false;
    }
  }
  return i == n;
}

std::optional<int64_t> parse_seconds(QStringView text) {
  if (!is_decimal_seconds(text)) {
    return std::nullopt;
  }
  QByteArray latin = text.toLatin1();
  latin.replace(',', '.');
  bool ok = false;
  const double seconds = latin.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < 0) {
    return std::nullopt;
  }
  // Rounded in the current (nearest, ties to even) mode.
  const double ms = std::nearbyint(seconds * 1000.0);
  // 2^63 is the first double too large for int64_t; converting it would be undefined.
  if (!std::isfinite(ms) || ms >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(ms);
}

std::optional<int64_t> parse_minutes_seconds(QStringView text) {
  int64_t parts[3] = {0, 0, 0};
  int count = 0;
  int start = 0;
  const int n = static_cast<int>(text.size());
  // Runs one step past the end, so that the last part is closed like those before a colon.
  for (int i = 0; i <= n; ++i) {
    if (i < n && text[i] != QLatin1Char(':')) {
      continue;
    }
    if (count == 3) {
      return std::nullopt;
    }
    const auto value = parse_signed_exact(text.mid(start, i - start).trimmed());
    if (!value || *value < 0) {
      return std::nullopt;
    }
    parts[count++] = *value;
    start = i + 1;
  }
  if (count != 3) {
    return std::nullopt;
  }
  // The parts are minutes, seconds and milliseconds: "1:02:003" gives (1 * 60 + 2) * 1000 + 3 =
  // 62003. They have no upper range, so "0:75:0" is 75000; only a sum beyond 64 bits is refused.
  int64_t total = 0;
  if (__builtin_mul_overflow(parts[0], int64_t{60}, &total) ||
      __builtin_add_overflow(total, parts[1], &total) ||
      __builtin_mul_overflow(total, int64_t{1000}, &total) ||
      __builtin_add_overflow(total, parts[2], &total)) {
    return std::nullopt;
  }
  return total;
}

// Pads but does not cut: a text as long as `width` gets no blank after it, so the caller picks a
// width that keeps the fields apart.
void append_padded(QByteArray& line, const QByteArray& text, int width) {
  line.append(text);
  for (int i = static_cast<int>(text.size()); i < width; ++i) {
    line.append(' ');
  }
}

// A DLC field: absent when it is no decimal number; `refused` for one that
// does not fit or is negative, which makes the line unreadable.
struct Dlc {
  std::optional<int64_t> value;
  bool refused = false;
};

Dlc read_dlc(QStringView text) {
  const auto value = parse_signed_exact(text.trimmed());
  if (value) {
    return {value, *value < 0};
  }
  // Digits that do not fit are a number too large, not a missing DLC.
  QStringView digits = text.trimmed();
  // The sign is passed over as well, so a negative number too long for 64 bits is refused too,
  // while a word such as "abc" merely counts as no DLC.
  if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
    digits = digits.mid(1);
  }
  return {std::nullopt, all_digits(digits)};
}

// The first `count` blank-separated pieces of `text` (the separators kept, which
// the byte reader treats alike).
QStringView first_pieces(QStringView text, int64_t count) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  int start = -1;
  int end = 0;
  // Stops when the text runs out, so a huge count costs no more than the text is long. "01 02 03"
  // with a count of 2 gives "01 02".
  for (int64_t taken = 0; taken < count; ++taken) {
    while (i < n && is_blank(text[i])) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    if (start < 0) {
      start = i;
    }
    while (i < n && !is_blank(text[i])) {
      ++i;
    }
    end = i;
  }
  return start < 0 ? QStringView() : text.mid(start, end - start);
}

// The steps every form shares: time, identifier, the cut to the DLC, the data.
TraceLineResult finish_line(QStringView time, const QString& direction, QStringView can_id, const Dlc& dlc,
                            QStringView data, TraceFrame& frame) {
  // Time and identifier come before the data, so a remark or a heading that is no frame counts as
  // skipped and does not raise the bad data mark.
  const auto ts = parse_trace_time(time);
  if (!ts) {
    return TraceLineResult::Skipped;
  }
  const auto id = parse_trace_can_id(can_id);
  if (!id || *id > 0xFFFFFFFFLL || dlc.refused) {
    return TraceLineResult::Skipped;
  }
  // The DLC is only an upper bound: pieces after it, such as the ASCII text, do not reach the byte
  // reader, and a line with fewer bytes than its DLC keeps those it has.
  if (dlc.value) {
    data = first_pieces(data, *dlc.value);
  }
  auto bytes = parse_data_bytes(data);
  if (!bytes) {
    return TraceLineResult::BadData;
  }
  frame.ts_ms = *ts;
  frame.direction = direction;
  frame.can_id = static_cast<uint32_t>(*id);
  frame.data = std::move(*bytes);
  return TraceLineResult::Frame;
}

const QString& tx_text() {
  return trace_tx_text();
}

const QString& rx_text() {
  return trace_rx_text();
}

// TX and RX share one text each, so a million frames hold no copies of them.
QString direction_text(QStringView word) {
  // The four spellings are compared directly, which spares the usual directions a new string for
  // each line; another word is kept in upper case.
  if (word == QLatin1String("TX") || word == QLatin1String("tx") || word == QLatin1String("Tx") ||
      word == QLatin1String("tX")) {
    return tx_text();
  }
  if (word == QLatin1String("RX") || word == QLatin1String("rx") || word == QLatin1String("Rx") ||
      word == QLatin1String("rX")) {
    return rx_text();
  }
  return word.toString().toUpper();
}

// Skips exactly `count` blanks at `i`; false when there are more or fewer.
bool skip_blanks(QStringView line, int& i, int count) {
  const int n = static_cast<int>(line.size());
  for (int k = 0; k < count; ++k, ++i) {
    if (i >= n || line[i] != QLatin1Char(' ')) {
      return false;
    }
  }
  // `i` moves on even when the answer is false, so the caller has to give up the line then.
  return i >= n || line[i] != QLatin1Char(' ');
}

// An entry exactly as the writer lays it out, its ASCII text matching its
// bytes; then nothing in it (a comma of the ASCII text) can mislead the reader.
bool read_own_entry(QStringView line, TraceFrame& frame) {
  const int n = static_cast<int>(line.size());
  int i = 0;
  while (i < n && (is_digit(line[i]) || line[i] == QLatin1Char(':'))) {
    ++i;
  }
  const QStringView time = line.left(i);
  // The time column is 12 wide with at least one blank after it: "1500" needs 8 blanks, a time of
  // 12 characters or more needs 1.
  if (time.isEmpty() || !skip_blanks(line, i, std::max(1, 12 - static_cast<int>(time.size())))) {
    return false;
  }
  if (i + 2 > n) {
    return false;
  }
  const QStringView direction = line.mid(i, 2);
  if (direction != QLatin1String("TX") && direction != QLatin1String("RX")) {
    return false;
  }
  i += 2;
  if (!skip_blanks(line, i, 2) || i + 2 > n || line[i] != QLatin1Char('0') ||
      line[i + 1] != QLatin1Char('x')) {
    return false;
  }
  const int id_start = i;
  i += 2;
  while (i < n && is_upper_hex(line[i])) {
    ++i;
  }
  const int id_length = i - id_start;
  // A length of 2 is a bare "0x". The column is 9 wide, so "0x123" needs 4 blanks, and a longer
  // identifier such as "0x12345678" needs 1.
  if (id_length == 2 || !skip_blanks(line, i, id_length <= 9 ? 9 - id_length : 1)) {
    return false;
  }
  const int dlc_start = i;
  while (i < n && is_digit(line[i])) {
    ++i;
  }
  const int dlc_length = i - dlc_start;
  // Four digits at most keep toInt in range and leave at least one blank in the column of 5.
  if (dlc_length == 0 || dlc_length > 4) {
    return false;
  }
  const int dlc = line.mid(dlc_start, dlc_length).toInt();
  QByteArray data;
  // An empty frame's line ends right after its DLC, because trimming took the padding away; text
  // after a DLC of 0 means another form.
  if (i < n) {
    if (dlc == 0 || !skip_blanks(line, i, 5 - dlc_length)) {
      return false;
    }
    data.reserve(dlc);
    for (int b = 0; b < dlc; ++b) {
      if (b > 0 && (i >= n || line[i++] != QLatin1Char(' '))) {
        return false;
      }
      if (i + 2 > n || !is_upper_hex(line[i]) || !is_upper_hex(line[i + 1])) {
        return false;
      }
      data.append(static_cast<char>(line.mid(i, 2).toUInt(nullptr, 16)));
      i += 2;
    }
    // The ASCII text is made again from the bytes and loses its blanks at the end, as the trimmed
    // line did. With 2 bytes the data takes 5 characters, so 18 blanks fill its column of 23 and 2
    // more separate the ASCII text. If nothing of that text is left, the line has to end with the
    // last byte.
    QString ascii = format_ascii_text(data);
    while (!ascii.isEmpty() && ascii.back() == QLatin1Char(' ')) {
      ascii.chop(1);
    }
    if (ascii.isEmpty()
            ? i != n
            : line.mid(i) != QString(std::max(0, 23 - (3 * dlc - 1)) + 2, QLatin1Char(' ')) + ascii) {
      return false;
    }
  } else if (dlc != 0) {
    return false;
  }
  const auto ts = parse_trace_time(time);
  const auto id = parse_trace_can_id(line.mid(id_start, id_length));
  if (!ts || !id || *id > 0xFFFFFFFFLL) {
    return false;
  }
  frame.ts_ms = *ts;
  frame.direction = direction_text(direction);
  frame.can_id = static_cast<uint32_t>(*id);
  frame.data = std::move(data);
  return true;
}

// The line split at every `separator`, each field without blanks at its ends.
std::vector<QStringView> split_fields(QStringView line, QChar separator) {
  std::vector<QStringView> fields;
  int start = 0;
  const int n = static_cast<int>(line.size());
  // An empty field is kept, so the fields after it hold their positions; a line without a
  // separator gives one field. The fields are views and live no longer than the text of `line`.
  for (int i = 0; i <= n; ++i) {
    if (i == n || line[i] == separator) {
      fields.push_back(line.mid(start, i - start).trimmed());
      start = i + 1;
    }
  }
  return fields;
}

TraceLineResult read_comma_line(QStringView line, TraceFrame& frame) {
  const std::vector<QStringView> fields = split_fields(line, QLatin1Char(','));
  if (fields.size() >= 6) {
    // The third field is not used. Commas in the ASCII text have split it, so the pieces are
    // joined again and the DLC cuts them off: "5,RX,1,0x10,2,01 02 a,b" gives "01 02 a,b", of
    // which "01 02" is read.
    QString data = fields[5].toString();
    for (std::size_t k = 6; k < fields.size(); ++k) {
      data += QLatin1Char(',');
      data += fields[k];
    }
    return finish_line(fields[0], direction_text(fields[1]), fields[3], read_dlc(fields[4]), data.trimmed(),
                       frame);
  }
  if (fields.size() == 5) {
    return finish_line(fields[0], direction_text(fields[1]), fields[2], read_dlc(fields[3]), fields[4],
                       frame);
  }
  // The short form is time, identifier and data, without a direction or a DLC: it counts as TX and
  // its data is not cut. A fourth field is ignored.
  if (fields.size() >= 3) {
    return finish_line(fields[0], tx_text(), fields[1], Dlc{}, fields[2], frame);
  }
  return TraceLineResult::Skipped;
}

TraceLineResult read_token_line(QStringView line, TraceFrame& frame) {
  struct Token {
    int start;
    int end;
  };
  std::vector<Token> tokens;
  tokens.reserve(16);
  const int n = static_cast<int>(line.size());
  int i = 0;
  while (i < n) {
    while (i < n && is_blank(line[i])) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    const int start = i;
    while (i < n && !is_blank(line[i])) {
      ++i;
    }
    tokens.push_back({start, i});
  }
  // Time, direction, identifier and DLC are required; the data may be missing.
  if (tokens.size() < 4) {
    return TraceLineResult::Skipped;
  }
  const auto token = [&](std::size_t k) {
    return line.mid(tokens[k].start, tokens[k].end - tokens[k].start);
  };
  const Dlc dlc = read_dlc(token(3));
  std::size_t last = tokens.size();
  if (dlc.value && *dlc.value >= 0) {
    // A line of n characters has no more than n tokens, so the bound loses nothing and keeps a
    // huge DLC within std::size_t. "10 RX 123 2 AA BB .." has 7 tokens, `last` becomes 6 and the
    // data is "AA BB". A fourth token that is no number leaves every token after it as data.
    last = std::min<std::size_t>(last, 4 + static_cast<std::size_t>(std::min<int64_t>(*dlc.value, n)));
  }
  const QStringView data =
      last > 4 ? line.mid(tokens[4].start, tokens[last - 1].end - tokens[4].start) : QStringView();
  return finish_line(token(0), direction_text(token(1)), token(2), dlc, data, frame);
}

}  // namespace

// ---- Time texts

std::optional<int64_t> parse_trace_time(QStringView text) {
  text = text.trimmed();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  // The point decides the unit: "5" is 5 ms, but "5.0" is 5000 ms.
  if (all_digits(text)) {
    return parse_digits_exact(text, 10);
  }
  const bool has_colon = text.contains(QLatin1Char(':'));
  if (!has_colon && (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('.')))) {
    return parse_seconds(text);
  }
  // Also takes what fits no other form, such as "-5" or a word; without two colons it gives
  // nothing.
  return parse_minutes_seconds(text);
}

// ---- Writing

QByteArray trace_header_line() {
  // Begins with "Time,", by which read_trace_line knows the heading and skips it.
  return QByteArray("Time,     Tx/Rx, CAN ID,DLC,DataBytes,ASCII") + kTraceLineEnd;
}

// read_own_entry checks these same widths, so a change here needs one there. With a short time and
// "0x123", the direction starts at 12, the identifier at 16, the DLC at 25 and the data at 30; for
// up to 8 bytes the ASCII text starts at 55.
QByteArray trace_entry_line(const QString& time_text, const QString& direction, uint32_t can_id,
                            const QByteArray& payload, bool extended_id_mode) {
  QByteArray line;
  line.reserve(64 + 4 * payload.size());
  const QByteArray time = time_text.toLatin1();
  // At least one blank, so a time of 12 characters or more stays a field of its own.
  append_padded(line, time, std::max(12, static_cast<int>(time.size()) + 1));
  append_padded(line, direction.toLatin1(), 4);
  const QByteArray id = "0x" + _format_can_id(can_id, extended_id_mode).toLatin1();
  append_padded(line, id, id.size() <= 9 ? 9 : id.size() + 1);
  append_padded(line, QByteArray::number(payload.size()), 5);
  append_padded(line, format_data_text(payload).toLatin1(), 23);
  if (!payload.isEmpty()) {
    line.append("  ");
    line.append(format_ascii_text(payload).toLatin1());
  }
  line.append(kTraceLineEnd);
  return line;
}

// ---- Reading

std::optional<int64_t> parse_trace_can_id(QStringView text) {
  // Always hexadecimal, with or without the prefix: "100" is 256. The 32-bit range is not checked
  // here, so a caller has to compare with 0xFFFFFFFF before it narrows the value.
  text = text.trimmed();
  if (text.size() >= 2 && text[0] == QLatin1Char('0') &&
      (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
    text = text.mid(2);
  }
  return parse_digits_exact(text, 16);
}

// Nothing means only that the line is not of this form: read_trace_line goes on, and since a tab
// is a blank, the token reader may still take it. The second field must be digits but is not
// passed on, the third is not looked at, and the direction is RX for each line.
std::optional<TraceLineFields> parse_korvane_trace_line(QStringView line) {
  if (!line.contains(QLatin1Char('\t'))) {
    return std::nullopt;
  }
  const std::vector<QStringView> fields = split_fields(line, QLatin1Char('\t'));
  // A frame without data ends in a tab that the line's trimming took away, so
  // five fields with DLC 0 are that frame, not a line of another form.
  const bool empty_frame = fields.size() == 5 && parse_signed_exact(fields[4]) == int64_t{0};
  if ((fields.size() < 6 && !empty_frame) || !parse_trace_time(fields[0]) || !all_digits(fields[1]) ||
      !parse_trace_can_id(fields[3])) {
    return std::nullopt;
  }
  const auto dlc = parse_signed_exact(fields[4]);
  if (!dlc || *dlc < 0) {
    return std::nullopt;
  }
  return TraceLineFields{fields[0].toString(), rx_text(), fields[3].toString(), dlc,
                         empty_frame ? QString() : fields[5].toString()};
}

TraceLineResult read_trace_line(QStringView line, TraceFrame& frame) {
  // The empty test comes first because front() needs a character.
  if (line.isEmpty() || line.startsWith(QLatin1String("time,"), Qt::CaseInsensitive) ||
      line.front() == QLatin1Char('@') || line.front() == QLatin1Char('#')) {
    return TraceLineResult::Skipped;
  }
  if (const auto tab = parse_korvane_trace_line(line)) {
    return finish_line(tab->time, tab->direction, tab->can_id, Dlc{tab->dlc, false}, tab->data, frame);
  }
  // Goes before the comma test, because a comma in the ASCII text would send a written entry to
  // the comma reader and split it in the wrong places.
  if (read_own_entry(line, frame)) {
    return TraceLineResult::Frame;
  }
  if (line.contains(QLatin1Char(','))) {
    return read_comma_line(line, frame);
  }
  return read_token_line(line, frame);
}

// ---- Rows and events

std::vector<TraceEvent> trace_frame_events(const std::vector<TraceFrame>& frames, const QString& direction) {
  std::vector<TraceEvent> events;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].direction == direction) {
      // The index is the frame's place among all frames, not among the events, so it still points
      // to its row when other directions lie between.
      events.push_back(TraceEvent{frames[k].ts_ms, frames[k].can_id, frames[k].data, static_cast<int>(k)});
    }
  }
  return events;
}

std::vector<TraceEvent> trace_replay_events(const std::vector<TraceFrame>& frames) {
  std::vector<TraceEvent> events = trace_frame_events(frames, tx_text());
  // RX frames are taken only when there is no TX frame at all; the two are not mixed.
  if (events.empty()) {
    events = trace_frame_events(frames, rx_text());
  }
  return events;
}

TraceRowResult trace_row_event(const QStringList& row, int index, const QString& direction,
                               TraceEvent& event) {
  if (row.size() < 5 || row[1].trimmed().toUpper() != direction.trimmed().toUpper()) {
    return TraceRowResult::Skipped;
  }
  const auto ts = parse_trace_time(row[0]);
  const auto id = parse_trace_can_id(row[2]);
  // Unlike in finish_line, bad data is reported before the time and the identifier are judged, so
  // a row with faults in both is BadData. The fourth column is not read, so no DLC cuts the data.
  auto data = parse_data_bytes(row[4]);
  if (!data) {
    return TraceRowResult::BadData;
  }
  if (!ts || !id || *id > 0xFFFFFFFFLL) {
    return TraceRowResult::Skipped;
  }
  event = TraceEvent{*ts, static_cast<uint32_t>(*id), std::move(*data), index};
  return TraceRowResult::Event;
}

}  // namespace tarkvel
