// Moving values between the settings map and the controls: the shared steps
// of the save and of the restore at start-up.
#pragma once

#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLineEdit;

namespace tarkvel {

// A combo's current item data in its JSON form: a text, an integer, or null
// without a current item.
nlohmann::ordered_json current_data_json(const QComboBox* combo);
// A line edit's text without surrounding blanks, as JSON text.
nlohmann::ordered_json trimmed_text_json(const QLineEdit* edit);

// The first item whose data has the kind and value of `data` becomes current;
// nothing when no item has it.
void select_when_found(QComboBox* combo, const QVariant& data);
// A non-empty text selects the item with that text as its data.
void select_text_when_non_empty(QComboBox* combo, const nlohmann::ordered_json* value);
// A present value that converts to a 32-bit whole number selects the item
// with that integer as its data.
void select_number_when_present(QComboBox* combo, const nlohmann::ordered_json* value);

// A non-empty text is set into the field.
void set_text_when_non_empty(QLineEdit* edit, const nlohmann::ordered_json* value);
// A non-empty text or whole number is set as text (`when_present`: also an
// empty text, which empties the field).
void set_value_text(QLineEdit* edit, const nlohmann::ordered_json* value, bool when_present);
// A present boolean or integer checks the box when it is true or not 0.
void check_when_present(QAbstractButton* box, const nlohmann::ordered_json* value);
// The checked state a present boolean or integer stands for; nothing else.
std::optional<bool> stored_check_state(const nlohmann::ordered_json* value);

}  // namespace tarkvel
