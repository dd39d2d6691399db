// The written forms of integers that the program reads from text, without
// widgets: the literal form of identifiers and flags, bare hexadecimal data
// bytes and plain decimal numbers.
#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

namespace tarkvel {

enum class IntegerStyle {
  // An optional sign, a base prefix (0x, 0o, 0b in either case, else decimal,
  // which must not begin with 0 unless every digit is 0).
  Literal,
  // An optional sign, an optional 0x or 0X, hexadecimal digits; leading zeros allowed.
  Hex,
  // An optional sign and decimal digits; leading zeros allowed.
  Decimal,
};

// What a value beyond the 64-bit range gives.
enum class IntegerOverflow {
  Refuse,    // nothing: for texts whose bits matter (a mode read from a flag)
  Saturate,  // INT64_MAX or INT64_MIN, so a caller's range check refuses or clamps it
};

// Reads the whole of `text` (not trimmed) in `style`. Single underscores may
// stand between digits and directly after a prefix. Only ASCII digits count.
std::optional<int64_t> read_integer(QStringView text, IntegerStyle style, IntegerOverflow overflow);

}  // namespace tarkvel
