#include "mainwindow/send/input_parsers.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "adapter/integer_text.h"

namespace tarkvel {

const QString INVALID_ID_TEXT = QStringLiteral("Неверный ID. Пример: 0x7E0");
const QString INVALID_DATA_TEXT = QStringLiteral("Неверные байты данных. Пример: 02 10 01");
const QString INVALID_BYTE_TEXT = QStringLiteral("Неверный байт данных. Используйте 16-рич., например 0A.");
const QString BYTE_OUT_OF_RANGE_TEXT = QStringLiteral("Байт вне диапазона (00-FF).");
const QString INVALID_SCAN_DELAY_TEXT = QStringLiteral("Неверная задержка сканирования (мс).");
const QString NEGATIVE_SCAN_DELAY_TEXT = QStringLiteral("Задержка сканирования должна быть >= 0.");
const QString INVALID_DURATION_TEXT = QStringLiteral("Неверная длительность сбора.");
const QString NONPOSITIVE_DURATION_TEXT = QStringLiteral("Длительность должна быть больше 0.");
const QString INVALID_STEP_TEXT = QStringLiteral("Неверный шаг данных.");
const QString STEP_OUT_OF_RANGE_TEXT = QStringLiteral("Шаг данных должен быть 1-255.");

namespace {

std::optional<int64_t> read_decimal(const QString& text) {
  return read_integer(text, IntegerStyle::Decimal, IntegerOverflow::Saturate);
}

// A decimal field whose empty text stands for `empty_text`.
std::optional<int64_t> read_decimal_or(const QString& text, const char* empty_text) {
  const QString trimmed = text.trimmed();
  return read_decimal(trimmed.isEmpty() ? QString::fromLatin1(empty_text) : trimmed);
}

}  // namespace

std::optional<int64_t> read_id_text(const QString& text) {
  return read_integer(text.trimmed(), IntegerStyle::Literal, IntegerOverflow::Saturate);
}

std::optional<std::vector<int64_t>> read_data_text(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString spaced = text;
  spaced.replace(QLatin1Char(','), QLatin1Char(' '));
  std::vector<int64_t> values;
  for (const QString& token : spaced.split(blanks, Qt::SkipEmptyParts)) {
    const std::optional<int64_t> value = read_integer(token, IntegerStyle::Hex, IntegerOverflow::Saturate);
    if (!value) {
      return std::nullopt;
    }
    values.push_back(*value);
  }
  return values;
}

int64_t read_byte_text(const QString& text, int64_t default_value) {
  const std::optional<int64_t> value = read_id_text(text);
  return value && *value >= 0 && *value <= 255 ? *value : default_value;
}

std::optional<int64_t> read_int_field(const QString& text, int64_t default_value, int64_t min_value,
                                      int64_t max_value) {
  const QString trimmed = text.trimmed();
  const std::optional<int64_t> value =
      read_decimal(trimmed.isEmpty() ? QString::number(default_value) : trimmed);
  if (!value || *value < min_value || *value > max_value) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> can_id_in_range(int64_t value) {
  if (value < 0 || value > CAN_ID_MAX) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

int timeout_from_text(const QString& text) {
  const int64_t value = read_decimal_or(text, "1000").value_or(1000);
  return static_cast<int>(std::clamp<int64_t>(value, 100, 30000));
}

FieldRead scan_delay_from_text(const QString& text) {
  const std::optional<int64_t> value = read_decimal_or(text, "0");
  if (!value || *value > TIMER_MAX_MS) {
    return {std::nullopt, INVALID_SCAN_DELAY_TEXT};
  }
  if (*value < 0) {
    return {std::nullopt, NEGATIVE_SCAN_DELAY_TEXT};
  }
  return {std::max<int64_t>(*value, 1), QString()};
}

FieldRead collect_seconds_from_text(const QString& text) {
  const std::optional<int64_t> value = read_decimal_or(text, "5");
  if (!value) {
    return {std::nullopt, INVALID_DURATION_TEXT};
  }
  if (*value <= 0) {
    return {std::nullopt, NONPOSITIVE_DURATION_TEXT};
  }
  if (*value > TIMER_MAX_MS / 1000) {
    return {std::nullopt, INVALID_DURATION_TEXT};
  }
  return {value, QString()};
}

FieldRead data_inc_step_from_text(const QString& text) {
  const std::optional<int64_t> value = read_decimal_or(text, "1");
  if (!value) {
    return {std::nullopt, INVALID_STEP_TEXT};
  }
  if (*value < 1 || *value > 255) {
    return {std::nullopt, STEP_OUT_OF_RANGE_TEXT};
  }
  return {value, QString()};
}

FieldRead editor_byte_from_text(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return {0, QString()};
  }
  const std::optional<int64_t> value = read_integer(trimmed, IntegerStyle::Hex, IntegerOverflow::Saturate);
  if (!value) {
    return {std::nullopt, INVALID_BYTE_TEXT};
  }
  if (*value < 0 || *value > 255) {
    return {std::nullopt, BYTE_OUT_OF_RANGE_TEXT};
  }
  return {value, QString()};
}

int64_t next_count_from_text(const QString& text) {
  const int64_t count = read_decimal(text.trimmed()).value_or(0);
  return count < std::numeric_limits<int64_t>::max() ? count + 1 : count;
}

}  // namespace tarkvel
