/*
 * Turns filter text into identifier ranges and tests rows against them. parse_filter_ids cuts the
 * text into pieces, reads their bounds with parse_can_id_token and hands the ranges to IdSet,
 * which sorts and merges them once so that contains can bisect. Row tests enter through
 * is_filtered_id for a text or is_filtered_value for a number.
 */
#include "traffic/id_filter.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <limits>

#include "traffic/number_text.h"

namespace tarkvel {

std::optional<int64_t> parse_can_id_token(QStringView token) {
  token = token.trimmed();
  if (token.isEmpty()) {
    return std::nullopt;
  }
  if (token.size() >= 2 && token[0] == QLatin1Char('0') &&
      (token[1] == QLatin1Char('x') || token[1] == QLatin1Char('X'))) {
    return parse_digits(token.mid(2), 16);
  }
  // Hexadecimal goes first, so "12" is 18. Decimal digits are hexadecimal digits too, so the
  // decimal reading below succeeds just for signed texts such as "+12".
  if (const auto hex = parse_digits(token, 16)) {
    return hex;
  }
  return parse_signed_decimal(token);
}

IdSet::IdSet(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  // In order of start, a range can join only the last one kept: {1,3} and {4,6} become {1,6}, as 4
  // <= 3 + 1. The maximum is tested first because adding 1 to it would overflow.
  for (const Range& r : ranges) {
    // Ranges that overlap or touch become one.
    if (!ranges_.empty() && (ranges_.back().second == std::numeric_limits<int64_t>::max() ||
                             r.first <= ranges_.back().second + 1)) {
      ranges_.back().second = std::max(ranges_.back().second, r.second);
    } else {
      ranges_.push_back(r);
    }
  }
}

bool IdSet::contains(int64_t value) const {
  // The first range that starts above the value; the one before it may hold it.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), value,
                             [](int64_t v, const Range& r) { return v < r.first; });
  return it != ranges_.begin() && value <= std::prev(it)->second;
}

IdSet parse_filter_ids(const QString& text) {
  std::vector<IdSet::Range> ranges;
  const QString trimmed = text.trimmed();
  const auto pieces = trimmed.splitRef(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
  for (const QStringRef& piece : pieces) {
    const int dash = piece.indexOf(QLatin1Char('-'));
    // A leading dash leaves an empty start text, so "-5" is skipped, not read as a negative
    // number.
    if (dash >= 0) {
      const auto start = parse_can_id_token(piece.left(dash));
      const auto end = parse_can_id_token(piece.mid(dash + 1));
      if (start && end && *start <= *end) {
        ranges.emplace_back(*start, *end);
      }
      continue;
    }
    if (const auto value = parse_can_id_token(piece)) {
      ranges.emplace_back(*value, *value);
    }
  }
  return IdSet(std::move(ranges));
}

bool is_filtered_value(const IdSet& ids, bool only_mode, int64_t value) {
  if (only_mode) {
    return ids.empty() || !ids.contains(value);
  }
  return !ids.empty() && ids.contains(value);
}

bool is_filtered_id(const IdSet& ids, bool only_mode, QStringView id_text) {
  // Nothing can be hidden here, so the text is not parsed.
  if (!only_mode && ids.empty()) {
    return false;
  }
  const auto value = parse_can_id_token(id_text);
  return value && is_filtered_value(ids, only_mode, *value);
}

}  // namespace tarkvel
