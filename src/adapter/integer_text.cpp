/*
 * Reads an integer in one pass from left to right: an optional sign, a base prefix where the style
 * has one, then digits with single underscores between them. The digits gather in an unsigned
 * magnitude, and the sign joins only at the end, so INT64_MIN can be read although its positive
 * twin does not exist. Malformed text gives nothing under either overflow choice; that choice
 * matters only for well-formed text out of range.
 */
#include "adapter/integer_text.h"

#include <limits>

namespace tarkvel {

namespace {

// 99 lies above every base, so the caller's `d >= base` test refuses foreign characters and digits
// too large for the base alike.
int digit_value(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'z')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'Z')
    return u - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<int64_t> read_integer(QStringView text, IntegerStyle style, IntegerOverflow overflow) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  bool negative = false;
  if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
    negative = text.at(i) == QLatin1Char('-');
    ++i;
  }
  int base = style == IntegerStyle::Decimal ? 10 : 16;
  bool prefixed = false;
  // Hex style knows only the x prefix, since b is a digit there: "0b1" reads as 0xB1, 177.
  if (style != IntegerStyle::Decimal && i + 1 < n && text.at(i) == QLatin1Char('0')) {
    const QChar p = text.at(i + 1).toLower();
    if (p == QLatin1Char('x')) {
      prefixed = true;
    } else if (style == IntegerStyle::Literal && (p == QLatin1Char('o') || p == QLatin1Char('b'))) {
      base = p == QLatin1Char('o') ? 8 : 2;
      prefixed = true;
    }
  }
  if (prefixed) {
    i += 2;
    if (i < n && text.at(i) == QLatin1Char('_')) {
      ++i;  // one underscore may follow the prefix
    }
  } else if (style == IntegerStyle::Literal) {
    base = 10;
  }
  const int first_digit = i;
  uint64_t magnitude = 0;
  bool too_big = false;
  bool nonzero = false;
  bool expect_digit = true;  // at the start and after an underscore
  for (; i < n; ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('_') && !expect_digit) {
      expect_digit = true;
      continue;
    }
    const int d = digit_value(c);
    if (d >= base) {
      return std::nullopt;
    }
    expect_digit = false;
    nonzero = nonzero || d != 0;
    const auto b = static_cast<uint64_t>(base);
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After an
    // overflow the scan still goes on, so a bad character later refuses the text even when
    // saturating.
    if (too_big || magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / b) {
      too_big = true;
    } else {
      magnitude = magnitude * b + static_cast<uint64_t>(d);
    }
  }
  if (expect_digit) {
    return std::nullopt;  // no digit at all, or a trailing underscore
  }
  if (style == IntegerStyle::Literal && !prefixed && nonzero && text.at(first_digit) == QLatin1Char('0')) {
    return std::nullopt;  // no implicit octal
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (too_big || magnitude > kMax + (negative ? 1u : 0u)) {
    if (overflow == IntegerOverflow::Refuse) {
      return std::nullopt;
    }
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // Only a negative text gets here with 2^63; negating it as int64_t would overflow.
  if (magnitude == kMax + 1u) {
    return std::numeric_limits<int64_t>::min();
  }
  const auto value = static_cast<int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace tarkvel
