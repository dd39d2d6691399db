/*
 * Turns adapter records and parsed values into the strings of CAN and UDS table rows. _decode_msg
 * splits a record into identifier and payload. The two column builders take such values together
 * with ready time and direction texts and pass them through the shared identifier, hexadecimal and
 * ASCII formatters, while _decode_uds_message puts a payload into words. No function here keeps
 * state between calls, so they can be called in any order.
 */
#include "decode/frame_text.h"

#include <algorithm>

#include "adapter/channel_settings.h"
#include "app/constants.h"

namespace tarkvel {

namespace {

// Two digits are a minimum, not a limit: 0x0A gives "0A", but a value above 0xFF would give more
// digits, so callers pass single bytes.
QString hex2(uint32_t v) {
  return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper();
}

}  // namespace

std::optional<std::pair<uint32_t, QByteArray>> _decode_msg(const PASSTHRU_MSG& msg) {
  // DataSize comes from the record itself, so it is checked before it bounds any read of Data.
  if (msg.DataSize > PASSTHRU_MSG_DATA_SIZE) {
    return std::nullopt;
  }
  const auto size = static_cast<int>(msg.DataSize);
  const auto* data = reinterpret_cast<const char*>(msg.Data);
  if (size < 4) {
    return std::make_pair(uint32_t{0}, QByteArray(data, size));
  }
  // Each byte is widened to 32 bits before the shift, because a shift by 24 in plain int could run
  // into the sign bit. Bytes 00 00 07 E8 give 0x7E8.
  const uint32_t id = (uint32_t{msg.Data[0]} << 24) | (uint32_t{msg.Data[1]} << 16) |
                      (uint32_t{msg.Data[2]} << 8) | uint32_t{msg.Data[3]};
  // QByteArray copies the bytes, so the result outlives the record. A size of exactly 4 gives an
  // empty payload.
  return std::make_pair(id, QByteArray(data + 4, size - 4));
}

QString _format_trace_time(int64_t ms, const QString& time_format) {
  ms = std::max<int64_t>(ms, 0);
  if (time_format != QLatin1String("hms")) {
    return QString::number(ms);
  }
  // 3725042 ms gives 62 minutes, 3725 % 60 = 5 seconds and 42 milliseconds, so the text is
  // 62:05:042.
  return QStringLiteral("%1:%2:%3")
      .arg(ms / 60000, 2, 10, QChar('0'))
      .arg(ms / 1000 % 60, 2, 10, QChar('0'))
      .arg(ms % 1000, 3, 10, QChar('0'));
}

QString _format_can_id(uint32_t can_id, bool extended_id_mode) {
  // A value above 0x7FF cannot be an 11-bit identifier, so it gets the long form whatever the mode
  // says. 0x7E8 becomes "7E8" in 11-bit mode and "000007E8" in 29-bit mode.
  if (extended_id_mode || can_id > 0x7FF) {
    return QStringLiteral("%1").arg(can_id, 8, 16, QChar('0')).toUpper();
  }
  return QString::number(can_id, 16).toUpper();
}

bool _is_extended_id_mode(const QVariant& id_mode_data) {
  if (!id_mode_data.isValid() || id_mode_data.isNull()) {
    return false;
  }
  const QString text = id_mode_data.toString();
  if (text.isEmpty()) {
    return false;
  }
  const auto value = parse_int_literal(text);
  return value && (*value & J2534_CAN_29BIT_ID) != 0;
}

QString format_data_text(const QByteArray& payload) {
  QString out;
  out.reserve(payload.size() * 3);
  for (int i = 0; i < payload.size(); ++i) {
    if (i > 0) {
      out += ' ';
    }
    // The cast matters where char is signed: 0xF0 would otherwise be sign-extended to 0xFFFFFFF0
    // and print eight digits.
    out += hex2(static_cast<uint8_t>(payload[i]));
  }
  return out;
}

QString format_ascii_text(const QByteArray& payload) {
  QString out;
  out.reserve(payload.size());
  for (const char c : payload) {
    const auto b = static_cast<uint8_t>(c);
    out += (b >= 32 && b <= 126) ? QChar(b) : QChar('.');
  }
  return out;
}

QStringList _format_can_columns(const QString& time_text, const QString& dir_text, uint32_t can_id,
                                const QByteArray& payload, bool extended_id_mode, const QString& dbc_brief) {
  // The length column is counted from the payload passed in.
  return {time_text,
          dir_text,
          _format_can_id(can_id, extended_id_mode),
          QString::number(payload.size()),
          format_data_text(payload),
          format_ascii_text(payload),
          dbc_brief,
          QString()};
}

QStringList _format_uds_columns(const QString& time_text, const QString& dir_text, uint32_t can_id,
                                const QString& pci, const QString& length, const QByteArray& payload,
                                const QString& info, bool extended_id_mode) {
  // Here the length text comes from the caller along with the PCI text, so it need not equal
  // payload.size().
  return {time_text,
          dir_text,
          _format_can_id(can_id, extended_id_mode),
          pci,
          length,
          format_data_text(payload),
          format_ascii_text(payload),
          info,
          QString()};
}

QString _decode_uds_message(const QByteArray& payload) {
  if (payload.isEmpty()) {
    return QString();
  }
  auto byte = [&payload](int i) { return static_cast<uint8_t>(payload[i]); };
  const uint8_t sid = byte(0);
  // The size test keeps byte(1) and byte(2) in range. 7F 22 31 reads as code 0x31 for service
  // 0x22.
  if (sid == 0x7F && payload.size() >= 3) {
    const uint8_t service = byte(1);
    const uint8_t code = byte(2);
    QStringList details;
    // A name missing from its table is left out, and with neither name known the parentheses are
    // omitted too; the numbers are shown in any case.
    if (const auto name = lookup_code_name(UDS_NRC_NAMES, code)) {
      details << *name;
    }
    if (const auto name = lookup_code_name(UDS_SERVICE_NAMES, service)) {
      details << QStringLiteral("на ") + *name;
    }
    QString text = QStringLiteral("NRC 0x") + hex2(code) + QStringLiteral(" на 0x") + hex2(service);
    if (!details.isEmpty()) {
      text += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + ')';
    }
    return text;
  }
  // A positive response carries the request's service identifier plus 0x40, so clearing that bit
  // finds the service name: 0x62 & 0xBF = 0x22.
  const bool response = (sid & 0x40) != 0;
  const uint8_t base = response ? (sid & 0xBF) : sid;
  QString text = response ? QStringLiteral("Ответ ") : QStringLiteral("Запрос ");
  if (const auto name = lookup_code_name(UDS_SERVICE_NAMES, base)) {
    text += *name + ' ';
  }
  text += QStringLiteral("0x") + hex2(base);
  // The data identifier follows high byte first: 62 F1 90 gives 0xF1 * 256 + 0x90 = 0xF190.
  if ((base == 0x22 || base == 0x2E) && payload.size() >= 3) {
    text += QStringLiteral(" DID 0x") +
            QStringLiteral("%1").arg(byte(1) * 256 + byte(2), 4, 16, QChar('0')).toUpper();
  } else if ((base == 0x10 || base == 0x11 || base == 0x27 || base == 0x3E || base == 0x19 || base == 0x31) &&
             payload.size() >= 2) {
    text += QStringLiteral(" Sub 0x") + hex2(byte(1));
  }
  return text.trimmed();
}

QString _format_info(const QString& time_text, const QString& text) {
  return time_text + QStringLiteral(" INFO -------- --  ") + text;
}

}  // namespace tarkvel
