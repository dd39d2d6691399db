/*
 * Checks the JSON type before reading a value, so a wrong kind ends as nullopt and not as an
 * exception. Numbers pass through one chain: config_int_list calls config_int for its entries, and
 * config_int narrows what config_whole_number returns. A form accepted or refused there therefore
 * changes all three.
 */
#include "app/config_values.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace tarkvel {

// The pointer refers into config and lasts only until the map changes: ordered_json keeps members
// in a vector, so adding a key can move them.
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

std::optional<int64_t> config_whole_number(const nlohmann::ordered_json& value, bool booleans) {
  if (value.is_boolean()) {
    if (!booleans)
      return std::nullopt;
    return value.get<bool>() ? 1 : 0;
  }
  // Unsigned is tested first because is_number_integer is also true for unsigned values; 2^63 read
  // as signed would turn negative.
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
    // 2^63 is the first value that does not fit.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // Text is held to digits, unlike JSON numbers: "2.5" gives nothing, while the number 2.5 gives
    // 2.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch()) {
      return std::nullopt;
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (ok)
      return n;
  }
  return std::nullopt;
}

std::optional<int> config_int(const nlohmann::ordered_json& value, int min_value, int max_value,
                              bool booleans) {
  const std::optional<int64_t> number = config_whole_number(value, booleans);
  // Compared in 64 bits before the cast, so 4294967297 is refused and not cut to 1.
  if (!number || *number < min_value || *number > max_value) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

std::optional<QList<int>> config_int_list(const nlohmann::ordered_json& value, int min_value, int max_value,
                                          bool booleans) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  QList<int> numbers;
  // One bad entry drops the whole list: for 0 to 255, [1, 300] gives nothing, but [] gives an
  // empty list.
  for (const auto& entry : value) {
    const std::optional<int> number = config_int(entry, min_value, max_value, booleans);
    if (!number) {
      return std::nullopt;
    }
    numbers.append(*number);
  }
  return numbers;
}

std::optional<QString> config_text(const nlohmann::ordered_json& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> config_text_or_integer(const nlohmann::ordered_json& value) {
  // Read as uint64_t so that values above the int64_t limit keep their digits; 7.0 is a float and
  // gives nothing.
  if (value.is_number_unsigned()) {
    return QString::number(value.get<uint64_t>());
  }
  if (value.is_number_integer()) {
    return QString::number(value.get<int64_t>());
  }
  return config_text(value);
}

}  // namespace tarkvel
