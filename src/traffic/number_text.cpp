#include "traffic/number_text.h"

#include <limits>

namespace tarkvel {

namespace {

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

}  // namespace

std::optional<int64_t> parse_digits(QStringView digits, int base) {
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
    value = value > limit || value * base > kMax - d ? kMax : value * base + d;
  }
  return value;
}

std::optional<int64_t> parse_hex_number(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
    negative = text.front() == QLatin1Char('-');
    text = text.mid(1);
  }
  if (text.size() >= 2 && text[0] == QLatin1Char('0') &&
      (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
    text = text.mid(2);
  }
  const auto value = parse_digits(text, 16);
  if (!value) {
    return std::nullopt;
  }
  return negative ? -*value : *value;
}

}  // namespace tarkvel
