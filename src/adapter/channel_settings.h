// Channel settings without widgets: integer texts, transmit flags, the
// protocol of a channel, the 11/29-bit check and the texts of channel opening.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarkvel {

// An integer text: blanks around it, an optional sign, a base prefix (0x, 0o,
// 0b in either case, else decimal without a leading 0 unless every digit is
// 0) and single underscores between digits, also right after the prefix.
// A value outside the 64-bit range does not read.
std::optional<int64_t> parse_int_literal(const QString& text);

// The flags field: trimmed, empty reads as 0; a text that does not read or
// lies outside 0..0xFFFFFFFF gives nothing.
std::optional<uint32_t> parse_flags_text(const QString& text);

extern const QString FLAGS_INPUT_ERROR_TEXT;          // sends
extern const QString CONNECT_FLAGS_INPUT_ERROR_TEXT;  // connect

// "6/14", "3/11", "1", else "CAN".
QString pin_label(std::optional<uint32_t> pin_value);
// "29-bit" when bit 0x100 is set, else "11-bit".
QString flags_id_mode_text(uint32_t flags);

// The channel key the controls name for sending.
uint16_t selected_tx_channel_key(const QString& pin_mode, std::optional<int64_t> tx_bus_data);

// The protocol of a channel that is not open, from the base protocol.
uint32_t protocol_id_for_pin(std::optional<uint32_t> pin_value, uint32_t base_protocol_id,
                             const QString& pin_mode);

// The channels a connect opens, in order.
std::vector<uint16_t> connect_order(const QString& pin_mode);
// The protocol a connect opens `pin_value` with (no channel being open yet).
uint32_t connect_protocol_for_pin(uint16_t pin_value, uint32_t base_protocol_id, const QString& pin_mode);

// The refusal text of the 11/29-bit check, or nothing when the frame may go.
// `connected_flags` are those of the open channel the frame goes to.
std::optional<QString> tx_can_id_mode_error(uint32_t can_id, uint32_t selected_flags,
                                            std::optional<uint32_t> connected_flags);

// The DIR text: with more than one channel open it carries the pin.
QString display_direction(const QString& direction, std::optional<uint32_t> channel_key,
                          int open_channel_count);

// The driver step a channel open attempts.
QString connect_stage_text(uint32_t protocol_id, uint32_t flags, uint32_t baud);
QString pin_select_stage_text(uint32_t pin_value);
QString filter_stage_text(uint32_t protocol_id, uint32_t flags);

// The status text of a channel that did not open.
QString format_j2534_connect_error(uint32_t result, const QString& pin_mode, uint32_t pin_value,
                                   const QString& driver_text, const QString& stage);
// The status text of a refused PassThruOpen; `device_text` is the selector's text.
QString format_j2534_open_error(uint32_t result, const QString& device_text);

}  // namespace tarkvel
