/*
 * Splits a formatted traffic line into columns and reads DATA texts back as numbers.
 * for_each_hex_piece does the scanning for the three parsers, which differ in their separators and
 * in what their callback does with a value. A refused piece ends the scan after earlier values
 * were delivered, so the parsers drop their partial result on failure.
 */
#include "traffic/row_text.h"

#include "traffic/number_text.h"

namespace tarkvel {

namespace {

bool is_blank(QChar c) {
  return c.isSpace();
}
bool is_data_separator(QChar c) {
  return c.isSpace() || c == QLatin1Char(',');
}

// Calls f with the hexadecimal value of each piece of text between separators, in
// order; false as soon as a piece is no number (or f refuses its value).
template <typename Sep, typename F>
bool for_each_hex_piece(QStringView text, Sep is_sep, F&& f) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  // A text that is empty or holds just separators never calls f and counts as success.
  while (i < n) {
    while (i < n && is_sep(text[i])) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    const int start = i;
    while (i < n && !is_sep(text[i])) {
      ++i;
    }
    // A sign and a 0x prefix are accepted here, so f can get negative values and must check the
    // range itself if it matters.
    const auto value = parse_hex_number(text.mid(start, i - start));
    if (!value || !f(*value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

QStringList parse_columns(const QString& text) {
  QStringList parts;
  const int n = text.size();
  int i = 0;
  while (parts.size() < 4) {
    while (i < n && text[i].isSpace()) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    const int start = i;
    while (i < n && !text[i].isSpace()) {
      ++i;
    }
    parts.append(text.mid(start, i - start));
  }
  if (parts.size() < 4) {
    // These are eight texts as well, so callers can index the columns without asking which kind of
    // line it was.
    return {QString(),
            QStringLiteral("INFO"),
            QStringLiteral("--------"),
            QStringLiteral("--"),
            text,
            QString(),
            QString(),
            QString()};
  }
  while (i < n && text[i].isSpace()) {
    ++i;
  }
  // The rest of the line stays one column, inner and trailing blanks included: "5 RX 100 2 41 0A"
  // gives the DATA "41 0A" and the ASCII "A.".
  const QString data = text.mid(i);
  parts.append(data);

  // A comma does not separate here: "01,02" is one word and no number.
  QString ascii;
  const bool all_numbers = !data.isEmpty() && for_each_hex_piece(data, is_blank, [&](int64_t v) {
    ascii.append(v >= 32 && v <= 126 ? QChar(static_cast<ushort>(v)) : QLatin1Char('.'));
    return true;
  });
  parts.append(all_numbers ? ascii : QString());
  parts.append(QString());
  parts.append(QString());
  return parts;
}

std::optional<std::vector<int64_t>> parse_hex_data_text(QStringView text) {
  std::vector<int64_t> values;
  if (!for_each_hex_piece(text, is_data_separator, [&](int64_t v) {
        values.push_back(v);
        return true;
      })) {
    return std::nullopt;
  }
  return values;
}

std::optional<QByteArray> parse_data_bytes(QStringView text) {
  QByteArray bytes;
  // Two digits and a separator per byte: "01 02 03" has 8 characters, and (8 + 1) / 3 is 3. This
  // is just a size hint; shorter pieces let the array grow.
  bytes.reserve(static_cast<int>(text.size() + 1) / 3);
  if (!for_each_hex_piece(text, is_data_separator, [&](int64_t v) {
        if (v < 0 || v > 0xFF) {
          return false;
        }
        bytes.append(static_cast<char>(v));
        return true;
      })) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace tarkvel
