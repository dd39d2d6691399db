/*
 * Reads whole texts as 64-bit numbers, with no blanks or trailing characters allowed. The readers
 * share digits_value, which reports overflow apart from bad digits, so parse_digits can keep the
 * held value and parse_digits_exact can refuse it. The signed readers strip the sign first, parse
 * the rest as a magnitude and apply the sign last.
 */
#include "traffic/number_text.h"

#include <limits>

namespace tarkvel {

namespace {

// Matches ASCII alone, so digits of other scripts give -1. Letters are accepted here whatever the
// base; digits_value refuses those too large for it.
int digit_value(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') {
    return u - '0';
  }
  if (u >= 'a' && u <= 'f') {
    return u - 'a' + 10;
  }
  if (u >= 'A' && u <= 'F') {
    return u - 'A' + 10;
  }
  return -1;
}

// The value of the digits, held at INT64_MAX with `overflow` set when it does not fit.
std::optional<int64_t> digits_value(QStringView digits, int base, bool& overflow) {
  overflow = false;
  if (digits.isEmpty()) {
    return std::nullopt;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t limit = kMax / base;
  int64_t value = 0;
  for (QChar c : digits) {
    const int d = digit_value(c);
    if (d < 0 || d >= base) {
      return std::nullopt;
    }
    // The first test keeps value * base from overflowing in the second. In decimal,
    // 922337203685477580 may still take a 7 but not an 8.
    if (value > limit || value * base > kMax - d) {
      overflow = true;
      // The loop goes on, since a bad digit further along must still make the text no number. The
      // held value exceeds limit, so later digits leave it as it is.
      value = kMax;
    } else {
      value = value * base + d;
    }
  }
  return value;
}

}  // namespace

std::optional<int64_t> parse_digits(QStringView digits, int base) {
  bool overflow = false;
  return digits_value(digits, base, overflow);
}

std::optional<int64_t> parse_digits_exact(QStringView digits, int base) {
  bool overflow = false;
  const auto value = digits_value(digits, base, overflow);
  if (overflow) {
    return std::nullopt;
  }
  return value;
}

namespace {

// Strips a leading sign; true when it was a minus.
bool take_sign(QStringView& text) {
  if (text.isEmpty() || (text.front() != QLatin1Char('+') && text.front() != QLatin1Char('-'))) {
    return false;
  }
  const bool negative = text.front() == QLatin1Char('-');
  text = text.mid(1);
  return negative;
}

std::optional<int64_t> signed_value(bool negative, std::optional<int64_t> value) {
  if (!value) {
    return std::nullopt;
  }
  // The magnitude lies in 0..INT64_MAX, so negating it cannot overflow.
  return negative ? -*value : *value;
}

}  // namespace

std::optional<int64_t> parse_signed_decimal(QStringView text) {
  const bool negative = take_sign(text);
  return signed_value(negative, parse_digits(text, 10));
}

std::optional<int64_t> parse_hex_number(QStringView text) {
  const bool negative = take_sign(text);
  if (text.size() >= 2 && text[0] == QLatin1Char('0') &&
      (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
    text = text.mid(2);
  }
  return signed_value(negative, parse_digits(text, 16));
}

}  // namespace tarkvel
