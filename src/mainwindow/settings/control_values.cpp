/*
 * Converts the state of combos and line edits to JSON for saving, and applies stored values back
 * to the controls. The restoring functions take a pointer that is null for a missing key, and a
 * value that is missing or does not convert leaves the control as it was. Combo selections end in
 * select_when_found, so the type written at save time matters as much as the value.
 */
#include "mainwindow/settings/control_values.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <limits>

#include "app/config_values.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

Json current_data_json(const QComboBox* combo) {
  if (combo->currentIndex() < 0) {
    return nullptr;
  }
  const QVariant data = combo->currentData();
  // Text is tested first because toLongLong would also accept the text "5" and store it as a
  // number, which would no longer match the text item on restore.
  if (data.type() == QVariant::String) {
    return data.toString().toStdString();
  }
  bool ok = false;
  const qlonglong value = data.toLongLong(&ok);
  return ok ? Json(value) : Json(nullptr);
}

Json trimmed_text_json(const QLineEdit* edit) {
  return edit->text().trimmed().toStdString();
}

void select_when_found(QComboBox* combo, const QVariant& data) {
  // Compared by kind as well: a stored text "5" is no match for the integer 5.
  for (int i = 0; i < combo->count(); ++i) {
    const QVariant item = combo->itemData(i);
    if (item.userType() == data.userType() && item == data) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

void select_text_when_non_empty(QComboBox* combo, const Json* value) {
  if (value != nullptr && config_value_non_empty(*value)) {
    if (const std::optional<QString> text = config_text(*value)) {
      select_when_found(combo, *text);
    }
  }
}

void select_number_when_present(QComboBox* combo, const Json* value) {
  // Tests for null and not for emptiness, so a stored 0 can still select the item whose data is 0.
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (const std::optional<int> number =
          config_int(*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())) {
    // The number is passed as an int, so items must hold int data; one added as a qlonglong would
    // not match.
    select_when_found(combo, *number);
  }
}

void set_text_when_non_empty(QLineEdit* edit, const Json* value) {
  if (value != nullptr && config_value_non_empty(*value)) {
    if (const std::optional<QString> text = config_text(*value)) {
      edit->setText(*text);
    }
  }
}

void set_value_text(QLineEdit* edit, const Json* value, bool when_present) {
  // Without when_present, a stored 0 is skipped like an empty text; with it, 0 is written as "0".
  if (value == nullptr || value->is_null() || (!when_present && !config_value_non_empty(*value))) {
    return;
  }
  if (const std::optional<QString> text = config_text_or_integer(*value)) {
    edit->setText(*text);
  }
}

std::optional<bool> stored_check_state(const Json* value) {
  // Other kinds, such as the text "true", give no state, so the box keeps its own.
  if (value == nullptr || !(value->is_boolean() || value->is_number_integer())) {
    return std::nullopt;
  }
  return config_value_non_empty(*value);
}

void check_when_present(QAbstractButton* box, const Json* value) {
  if (const std::optional<bool> checked = stored_check_state(value)) {
    box->setChecked(*checked);
  }
}

}  // namespace tarkvel
