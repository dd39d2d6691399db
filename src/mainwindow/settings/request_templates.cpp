/*
 * Builds the built-in requests and converts user templates between stored records, selector item
 * data and checked fields. A stored list is filtered by loadable_user_templates, each record is
 * marked by user_template_item_data, and user_template_of recognises it again by its type and
 * mark. Before a record reaches the controls, user_template_fields checks each field on its own,
 * so one bad field does not block the others. The functions share no state and work on copies of
 * the records.
 */
#include "mainwindow/settings/request_templates.h"

#include <algorithm>
#include <limits>

#include "adapter/j2534_abi.h"
#include "app/config_values.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

QByteArray obd_voltage_request_data() {
  return QByteArray::fromHex("0201420000000000");
}

uint32_t j1939_request_id(int64_t da, int64_t sa) {
  // The mask keeps an address from spilling into its neighbours: destination 0x100 counts as 0x00,
  // and with source 0xF9 the result is 0x18EA00F9.
  return 0x18EA0000u | (static_cast<uint32_t>(da & 0xFF) << 8) | static_cast<uint32_t>(sa & 0xFF);
}

QByteArray j1939_request_data(int64_t pgn) {
  QByteArray data(8, '\xFF');
  // PGN 65262 is 0xFEEE, so the bytes become EE FE 00 and the five 0xFF of the fill remain.
  data[0] = static_cast<char>(pgn & 0xFF);
  data[1] = static_cast<char>((pgn >> 8) & 0xFF);
  data[2] = static_cast<char>((pgn >> 16) & 0xFF);
  return data;
}

Json make_template_record(const QString& name, int64_t protocol_id, const Json& id_mode, const QString& flags,
                          const QString& msg_id, const QByteArray& data, int dlc) {
  Json record = Json::object();
  record["name"] = name.toStdString();
  record["protocol_id"] = protocol_id;
  record["id_mode"] = id_mode;
  record["flags"] = flags.toStdString();
  record["msg_id"] = msg_id.toStdString();
  Json bytes = Json::array();
  for (const char byte : data) {
    // Stored as 0 to 255: without the cast, a byte 0xFF could be stored as -1 where char is
    // signed.
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  record["data"] = std::move(bytes);
  record["dlc"] = dlc;
  return record;
}

std::optional<QString> template_name(const Json& record) {
  const Json* name = config_lookup(record, "name");
  return name == nullptr ? std::nullopt : config_text(*name);
}

std::vector<Json> loadable_user_templates(const Json* value) {
  std::vector<Json> records;
  if (value == nullptr || !value->is_array()) {
    return records;
  }
  for (const Json& entry : *value) {
    // The object test comes before the name lookup, and an entry that fails is skipped without
    // dropping the rest of the list.
    const std::optional<QString> name = entry.is_object() ? template_name(entry) : std::nullopt;
    if (name && !name->isEmpty()) {
      records.push_back(entry);
    }
  }
  return records;
}

QVariant user_template_item_data(const Json& record) {
  // The mark goes on a copy, so the caller's record stays as stored. The record that
  // user_template_of returns still carries it.
  Json data = record;
  data["user_preset"] = true;
  return QVariant::fromValue(data);
}

std::optional<Json> user_template_of(const QVariant& item_data) {
  // Built-in items hold a text or a number, so the type alone tells them apart before the record
  // is read.
  if (item_data.userType() != qMetaTypeId<Json>()) {
    return std::nullopt;
  }
  const Json record = item_data.value<Json>();
  const Json* flag = config_lookup(record, "user_preset");
  if (!record.is_object() || flag == nullptr || !config_value_non_empty(*flag)) {
    return std::nullopt;
  }
  return record;
}

// At most one half of the pair is set: a user item fills the first with its name, a built-in item
// fills the second with its text or number, and no item leaves both null.
std::pair<Json, Json> template_selection_keys(const QVariant& item_data) {
  if (const std::optional<Json> record = user_template_of(item_data)) {
    const Json* name = config_lookup(*record, "name");
    return {name == nullptr ? Json(nullptr) : *name, nullptr};
  }
  if (item_data.type() == QVariant::String) {
    return {nullptr, item_data.toString().toStdString()};
  }
  bool ok = false;
  const qlonglong number = item_data.toLongLong(&ok);
  return {nullptr, ok ? Json(number) : Json(nullptr)};
}

std::optional<QVariant> builtin_item_data_of(const Json& value) {
  if (value.is_string()) {
    return QVariant(QString::fromStdString(value.get<std::string>()));
  }
  if (value.is_number_integer()) {
    if (const std::optional<int> number =
            config_int(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())) {
      // Returned as an int variant, since a combo lookup that compares types would not match a
      // wider integer.
      return QVariant(*number);
    }
  }
  return std::nullopt;
}

UserTemplateFields user_template_fields(const Json& record) {
  UserTemplateFields fields;
  const Json* protocol = config_lookup(record, "protocol_id");
  // A record without the key gets raw CAN, while a key that is present but out of range, such as
  // -1, leaves the protocol unset.
  if (protocol == nullptr) {
    fields.protocol_id = J2534_PROTOCOL_CAN_RAW;
  } else if (const std::optional<int> id = config_int(*protocol, 0, std::numeric_limits<int>::max())) {
    fields.protocol_id = static_cast<uint32_t>(*id);
  }
  const auto non_empty_text = [&record](const char* key) -> std::optional<QString> {
    const Json* value = config_lookup(record, key);
    if (value == nullptr || !config_value_non_empty(*value)) {
      return std::nullopt;
    }
    return config_text(*value);
  };
  fields.id_mode = non_empty_text("id_mode");
  fields.flags = non_empty_text("flags");
  fields.msg_id = non_empty_text("msg_id");
  if (const Json* data = config_lookup(record, "data"); data != nullptr && data->is_array()) {
    QByteArray bytes;
    bool readable = true;
    for (const Json& entry : *data) {
      const std::optional<int64_t> value = config_whole_number(entry);
      if (!value) {
        // One entry that does not convert discards the whole list, so the bytes after it cannot
        // move to wrong positions. An empty list is readable and yields an empty array, which
        // still counts as present.
        readable = false;
        break;
      }
      // The low 8 bits, also of a negative value (two's complement, as stored).
      bytes.append(static_cast<char>(static_cast<uint64_t>(*value) & 0xFF));
    }
    if (readable) {
      fields.data = std::move(bytes);
    }
  }
  if (const Json* dlc = config_lookup(record, "dlc"); dlc != nullptr && !dlc->is_null()) {
    if (const std::optional<int64_t> value = config_whole_number(*dlc); value && *value >= 0) {
      // Limited before the cast: 12 becomes 8, and 4294967297 also becomes 8 instead of being cut
      // to 1 by the narrower type. A negative length leaves the field unset.
      fields.dlc = static_cast<int>(std::min<int64_t>(*value, 8));
    }
  }
  return fields;
}

}  // namespace tarkvel
