/*
 * Turns the values of a DATA cell into the hexadecimal and character texts shown in the cyclic
 * table.
 */
#include "mainwindow/cycle/cycle_text.h"

#include <QStringList>

namespace tarkvel {

QString cycle_data_text(const std::vector<int64_t>& values) {
  QStringList parts;
  for (const int64_t value : values) {
    // The magnitude as unsigned, so the most negative value has one too.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    QString digits = QString::number(magnitude, 16).toUpper();
    // Pads a single digit: 10 gives "A" and then "0A", while 300 stays "12C".
    if (value >= 0 && digits.size() < 2) {
      digits.prepend(QLatin1Char('0'));
    }
    parts << (value < 0 ? QStringLiteral("-") + digits : digits);
  }
  return parts.join(QLatin1Char(' '));
}

QString cycle_ascii_text(const std::vector<int64_t>& values) {
  QString text;
  text.reserve(static_cast<int>(values.size()));
  for (const int64_t value : values) {
    // The range is tested before the cast to 16 bits; otherwise 65601 would be cut to 65 and show
    // as "A".
    text += value >= 32 && value <= 126 ? QChar(static_cast<ushort>(value)) : QLatin1Char('.');
  }
  return text;
}

}  // namespace tarkvel
