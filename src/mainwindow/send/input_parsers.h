// The input fields of sending, without widgets: how each field's text reads,
// and the refusal text a caller shows when it does not. Numbers beyond 64 bits
// saturate, so each range check below refuses or clamps them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarkvel {

extern const QString INVALID_ID_TEXT;    // "Неверный ID. Пример: 0x7E0"
extern const QString INVALID_DATA_TEXT;  // "Неверные байты данных. Пример: 02 10 01"
extern const QString INVALID_BYTE_TEXT;  // a data-byte editor that is not hexadecimal
extern const QString BYTE_OUT_OF_RANGE_TEXT;  // "Байт вне диапазона (00-FF)."
extern const QString INVALID_SCAN_DELAY_TEXT;  // "Неверная задержка сканирования (мс)."
extern const QString NEGATIVE_SCAN_DELAY_TEXT;  // "Задержка сканирования должна быть >= 0."
extern const QString INVALID_DURATION_TEXT;  // "Неверная длительность сбора."
extern const QString NONPOSITIVE_DURATION_TEXT;  // "Длительность должна быть больше 0."
extern const QString INVALID_STEP_TEXT;          // "Неверный шаг данных."
extern const QString STEP_OUT_OF_RANGE_TEXT;  // "Шаг данных должен быть 1-255."

// The longest time a single-shot timer holds.
constexpr int64_t TIMER_MAX_MS = 2147483647;
// The largest identifier of a CAN frame (29 bits).
constexpr int64_t CAN_ID_MAX = 0x1FFFFFFF;

// A field value, or the text that refuses it.
struct FieldRead {
  std::optional<int64_t> value;
  QString error;
};

// Identifier style: trimmed; sign; 0x, 0o, 0b or decimal without a leading 0.
std::optional<int64_t> read_id_text(const QString& text);
// Data style, one list: commas count as blanks; each piece an optional sign,
// an optional 0x and hexadecimal digits; empty text gives an empty list.
std::optional<std::vector<int64_t>> read_data_text(const QString& text);
// An identifier-style byte 0..255, else `default_value`.
int64_t read_byte_text(const QString& text, int64_t default_value);
// A decimal number within [min_value, max_value]; an empty text reads `default_value`.
std::optional<int64_t> read_int_field(const QString& text, int64_t default_value, int64_t min_value,
                                      int64_t max_value);

// An identifier a CAN frame can carry: 0..0x1FFFFFFF.
std::optional<uint32_t> can_id_in_range(int64_t value);

// The send time-out: 1000 when empty or not decimal, clamped to 100..30000.
int timeout_from_text(const QString& text);
// The scan delay: an empty text is 0; refused below 0 and beyond a timer's
// reach; at least 1.
FieldRead scan_delay_from_text(const QString& text);
// The collection's duration in seconds: an empty text is 5; refused at 0 or
// below and when its milliseconds go beyond a timer's reach.
FieldRead collect_seconds_from_text(const QString& text);
// The increment step: an empty text is 1; 1..255.
FieldRead data_inc_step_from_text(const QString& text);
// One data-byte editor: trimmed, empty is 0, else data style within 0..255.
FieldRead editor_byte_from_text(const QString& text);
// A count cell plus one: unreadable counts as 0; never wraps.
int64_t next_count_from_text(const QString& text);

}  // namespace tarkvel
