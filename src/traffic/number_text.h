// Reading numbers out of the texts of table cells and user fields.
#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

namespace tarkvel {

// A non-empty run of digits of the base (16 or 10), nothing else. A value too
// large for 64 bits is held at INT64_MAX, so it stays a number outside every range.
std::optional<int64_t> parse_digits(QStringView digits, int base);

// The same run of digits read for a file: a value too large for 64 bits is no value.
std::optional<int64_t> parse_digits_exact(QStringView digits, int base);

// An optional sign and decimal digits, the whole text ("+12", "-007").
std::optional<int64_t> parse_signed_decimal(QStringView text);

// An optional sign, an optional 0x or 0X prefix and hexadecimal digits, the whole
// text and nothing but it ("-1F", "0x7e8", "+0XAB").
std::optional<int64_t> parse_hex_number(QStringView text);

}  // namespace tarkvel
