// The texts of the data-byte editors as the settings keep them.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace tarkvel {

// The stored form of a data-byte editor's text: trimmed; a hexadecimal number
// (optional sign and 0x prefix) as its low 8 bits in two upper-case digits;
// any other text upper-cased.
QString data_byte_setting(const QString& editor_text);

// The text a data-byte editor gets from a stored entry: the low 8 bits of a
// whole number in two upper-case hexadecimal digits, a text as it is, empty
// for null and for every other kind.
QString data_byte_editor_text(const nlohmann::ordered_json& entry);

}  // namespace tarkvel
