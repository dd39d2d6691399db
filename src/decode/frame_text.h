// The texts of CAN and UDS table rows, without widgets: the main window reads
// its selectors and passes what they say.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <utility>

#include "adapter/j2534_abi.h"

namespace tarkvel {

// Identifier and payload of a J2534 CAN record: the first four data bytes are
// the identifier, most significant first. Fewer than four bytes give identifier
// 0 and every byte as payload. Nothing when DataSize lies beyond the data area.
std::optional<std::pair<uint32_t, QByteArray>> _decode_msg(const PASSTHRU_MSG& msg);

// A time text: plain milliseconds for "ms" and any unknown format; for "hms"
// minutes (at least two digits, not wrapped), seconds and milliseconds, 01:05:432.
// A negative time counts as 0.
QString _format_trace_time(int64_t ms, const QString& time_format);

// Upper-case hexadecimal without prefix: 8 digits in 29-bit mode or above
// 0x7FF, as few as needed otherwise.
QString _format_can_id(uint32_t can_id, bool extended_id_mode);

// The identifier-mode selector's item data ("0x00" or "0x100"): true when it
// reads as an integer with bit 0x100; missing or unreadable data is 11-bit.
bool _is_extended_id_mode(const QVariant& id_mode_data);

// Bytes as two upper-case hexadecimal digits joined by single blanks.
QString format_data_text(const QByteArray& payload);
// Bytes 32..126 as their characters, every other byte as ".".
QString format_ascii_text(const QByteArray& payload);

// Time, DIR, ID, DLC, DATA, ASCII, INFO, COUNT (empty).
QStringList _format_can_columns(const QString& time_text, const QString& dir_text, uint32_t can_id,
                                const QByteArray& payload, bool extended_id_mode, const QString& dbc_brief);

// Time, DIR, ID, PCI, LEN, DATA, ASCII, INFO, COUNT (empty).
QStringList _format_uds_columns(const QString& time_text, const QString& dir_text, uint32_t can_id,
                                const QString& pci, const QString& length, const QByteArray& payload,
                                const QString& info, bool extended_id_mode);

// One line describing a UDS request, response or negative response.
QString _decode_uds_message(const QByteArray& payload);

// "<time> INFO -------- --  <text>".
QString _format_info(const QString& time_text, const QString& text);

}  // namespace tarkvel
