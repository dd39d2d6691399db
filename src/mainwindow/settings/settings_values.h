// Reading values of the settings map the way the restore at start-up does.
#pragma once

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
// holds a decimal integer (blanks around it allowed); anything else nothing.
std::optional<int64_t> config_whole_number(const nlohmann::ordered_json& value);

// A text as it is, a whole number in decimal digits, anything else its JSON text.
QString config_value_text(const nlohmann::ordered_json& value);

}  // namespace tarkvel
