// Reading values of the settings map. Every value read back from the settings
// goes through these checks: a value of the wrong JSON type, not finite or
// outside the range its use allows gives no value, and the caller skips it.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarkvel {

// The value under `key`, or null when the map lacks it.
const nlohmann::ordered_json* config_lookup(const nlohmann::ordered_json& config, const char* key);

// Present (not null) and not false, 0, "", [] or {}.
bool config_value_non_empty(const nlohmann::ordered_json& value);

// A whole number as it is, a number with a fraction without it, a text that
// holds a decimal integer (blanks around it allowed); with `booleans` also
// true as 1 and false as 0. Anything else, or beyond 64 bits, gives nothing.
std::optional<int64_t> config_whole_number(const nlohmann::ordered_json& value, bool booleans = false);

// config_whole_number within [min_value, max_value], else nothing.
std::optional<int> config_int(const nlohmann::ordered_json& value, int min_value, int max_value,
                              bool booleans = false);

// Every entry of a list through config_int; nothing when the value is no
// list or any entry does not convert.
std::optional<QList<int>> config_int_list(const nlohmann::ordered_json& value, int min_value, int max_value,
                                          bool booleans = false);

// A text as it is; any other kind nothing.
std::optional<QString> config_text(const nlohmann::ordered_json& value);

// A text as it is or a whole number (an integer value) in decimal digits;
// any other kind nothing.
std::optional<QString> config_text_or_integer(const nlohmann::ordered_json& value);

}  // namespace tarkvel
