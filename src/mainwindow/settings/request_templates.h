// Request templates without widgets: the built-in J1939 and OBD-II requests,
// the records of user templates and the checks their stored fields pass
// before they reach a control.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The template selector keeps a user template's record as its item data.
Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace tarkvel {

// Item data of the OBD-II built-in, and what applying it writes.
inline constexpr const char* OBD_VOLTAGE_TEMPLATE = "obd_voltage";
inline constexpr uint32_t OBD_VOLTAGE_PROTOCOL_ID = 6;
inline constexpr const char* OBD_VOLTAGE_REQUEST_ID = "0x7DF";
QByteArray obd_voltage_request_data();

// The J1939 Request (PGN 0xEA00) from source `sa` to destination `da`; only
// the low 8 bits of each address count.
uint32_t j1939_request_id(int64_t da, int64_t sa);
// The requested PGN in three bytes, least significant first, then five 0xFF.
QByteArray j1939_request_data(int64_t pgn);

// A user template's record, with its seven keys in their stored order.
nlohmann::ordered_json make_template_record(const QString& name, int64_t protocol_id,
                                            const nlohmann::ordered_json& id_mode, const QString& flags,
                                            const QString& msg_id, const QByteArray& data, int dlc);

// The records of a stored `user_presets` value that load, each unchanged:
// objects whose `name` is a non-empty text. Nothing for a value that is no list.
std::vector<nlohmann::ordered_json> loadable_user_templates(const nlohmann::ordered_json* value);

// The selector's item data of a user template: its record with `user_preset` true.
QVariant user_template_item_data(const nlohmann::ordered_json& record);
// The record of a user item, or nothing for a built-in item or no item.
std::optional<nlohmann::ordered_json> user_template_of(const QVariant& item_data);
// A record's `name` when it is a text, else nothing.
std::optional<QString> template_name(const nlohmann::ordered_json& record);

// The stored selection, `selected_preset_user` and `selected_preset_data`, of
// the current item data (an invalid QVariant when there is no item).
std::pair<nlohmann::ordered_json, nlohmann::ordered_json> template_selection_keys(const QVariant& item_data);
// The built-in item data a stored `selected_preset_data` names: a 32-bit
// integer or a text; nothing for other kinds.
std::optional<QVariant> builtin_item_data_of(const nlohmann::ordered_json& value);

// The fields of a stored user template that reach a control; a field that is
// missing, empty or of a form that does not convert leaves its control alone.
struct UserTemplateFields {
  std::optional<uint32_t> protocol_id;  // 5 when the record has none
  std::optional<QString> id_mode;
  std::optional<QString> flags;
  std::optional<QString> msg_id;
  std::optional<QByteArray> data;  // the low 8 bits of each value
  std::optional<int> dlc;                // 0..8
};
UserTemplateFields user_template_fields(const nlohmann::ordered_json& record);

}  // namespace tarkvel
