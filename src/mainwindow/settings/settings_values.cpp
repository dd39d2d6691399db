/*
 * Finds values in the settings JSON and converts them to plain types, testing the kind of each
 * value before reading it. A missing key, or a map that is not an object, comes back as a null
 * pointer, which callers check before they pass the value on.
 */
#include "mainwindow/settings/settings_values.h"

#include <cmath>
#include <limits>

namespace tarkvel {

const nlohmann::ordered_json* config_lookup(const nlohmann::ordered_json& config, const char* key) {
  if (!config.is_object()) {
    return nullptr;
  }
  const auto it = config.find(key);
  return it == config.end() ? nullptr : &*it;
}

bool config_value_non_empty(const nlohmann::ordered_json& value) {
  if (value.is_null())
    return false;
  if (value.is_boolean())
    return value.get<bool>();
  // Tested before is_number_integer, which is true for unsigned numbers too: a value above the
  // int64_t maximum would be misread there.
  if (value.is_number_unsigned())
    return value.get<uint64_t>() != 0;
  if (value.is_number_integer())
    return value.get<int64_t>() != 0;
  if (value.is_number_float())
    return value.get<double>() != 0.0;
  if (value.is_string())
    return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object())
    return !value.empty();
  return true;
}

std::optional<int64_t> config_whole_number(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer())
    return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // Casting NaN or a double outside int64_t is undefined. The bounds lie just inside 2^63, about
    // 9.22e18; -2.7 becomes -2.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
      return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (ok)
      return n;
  }
  return std::nullopt;
}

QString config_value_text(const nlohmann::ordered_json& value) {
  if (value.is_string())
    return QString::fromStdString(value.get<std::string>());
  // The replace handler substitutes invalid UTF-8, where the default one throws.
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace tarkvel
