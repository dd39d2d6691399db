/*
 * Turns a data-byte editor's text into its stored form and a stored entry back into editor text.
 * Both ways use two_hex_digits for numbers, so 0x1A5 becomes "A5" and 5 becomes "05".
 */
#include "mainwindow/settings/data_byte_texts.h"

#include <QRegularExpression>

#include "app/config_values.h"

namespace tarkvel {

namespace {

QString two_hex_digits(uint64_t value) {
  return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString data_byte_setting(const QString& editor_text) {
  const QString text = editor_text.trimmed();
  if (text.isEmpty()) {
    return text;
  }
  QString digits = text;
  bool negative = false;
  if (digits.startsWith('+') || digits.startsWith('-')) {
    negative = digits.startsWith('-');
    digits.remove(0, 1);
  }
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    digits.remove(0, 2);
  }
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
  // A lone "0x" has no digits left here, so it is kept as the text "0X".
  if (!hex.match(digits).hasMatch()) {
    return text.toUpper();
  }
  // Only the low 8 bits count, so the last two digits are enough.
  const uint64_t low = digits.right(2).toULongLong(nullptr, 16);
  // Unsigned subtraction wraps to two's complement: "-1" gives "FF" and "-0x1F0" gives "10".
  return two_hex_digits(negative ? (0 - low) : low);
}

QString data_byte_editor_text(const nlohmann::ordered_json& entry) {
  // The unsigned test comes first because is_number_integer is true for unsigned values too, and
  // those above the int64_t range must not be read as signed.
  if (entry.is_number_unsigned()) {
    return two_hex_digits(entry.get<uint64_t>());
  }
  if (entry.is_number_integer()) {
    return two_hex_digits(static_cast<uint64_t>(entry.get<int64_t>()));
  }
  return config_text(entry).value_or(QString());
}

}  // namespace tarkvel
