// The identifier filter: its grammar, the set it names and the hide/only test.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarkvel {

// One identifier text: "0x"/"0X" and hexadecimal digits; else a text of hexadecimal
// digits only ("100" is 0x100); else a decimal number with an optional sign ("+12").
// Surrounding blanks are ignored; anything else has no value.
std::optional<int64_t> parse_can_id_token(QStringView token);

// A set of identifiers held as sorted, disjoint, non-adjacent closed ranges, so a
// range as wide as the whole 29-bit space costs one entry and a test is a bisection.
class IdSet {
 public:
  using Range = std::pair<int64_t, int64_t>;

  IdSet() = default;
  // Any ranges with first <= second, in any order, overlapping or not.
  explicit IdSet(std::vector<Range> ranges);

  bool empty() const { return ranges_.empty(); }
  bool contains(int64_t value) const;
  const std::vector<Range>& ranges() const { return ranges_; }

  bool operator==(const IdSet& o) const { return ranges_ == o.ranges_; }
  bool operator!=(const IdSet& o) const { return !(*this == o); }

 private:
  std::vector<Range> ranges_;
};

// The filter text: pieces split at blanks, commas and semicolons; a piece with "-"
// is a range from its start to its end text (both included), skipped when a bound
// has no value or the start is above the end; unreadable pieces are skipped.
IdSet parse_filter_ids(const QString& text);

// True when the filter hides the identifier. Only mode shows only the set (and
// nothing when it is empty); hide mode hides the set.
bool is_filtered_value(const IdSet& ids, bool only_mode, int64_t value);

// The same test for a row's ID text; a text that is no identifier is never hidden.
bool is_filtered_id(const IdSet& ids, bool only_mode, QStringView id_text);

}  // namespace tarkvel
