#include <QComboBox>
#include <QLineEdit>

#include "adapter/j2534_abi.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/settings_values.h"

namespace tarkvel {

namespace {

// A combo's current item data in its JSON form; no current item gives null.
nlohmann::ordered_json current_data_json(const QComboBox* combo) {
  if (combo->currentIndex() < 0) {
    return nullptr;
  }
  const QVariant data = combo->currentData();
  if (data.type() == QVariant::String) {
    return data.toString().toStdString();
  }
  bool ok = false;
  const qlonglong value = data.toLongLong(&ok);
  return ok ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

void select_when_found(QComboBox* combo, const QVariant& data) {
  const int index = combo->findData(data);
  if (index >= 0) {
    combo->setCurrentIndex(index);
  }
}

// A text value selects the item whose text data equals it.
void select_text_when_non_empty(QComboBox* combo, const nlohmann::ordered_json* value) {
  if (value != nullptr && config_value_non_empty(*value) && value->is_string()) {
    select_when_found(combo, QString::fromStdString(value->get<std::string>()));
  }
}

// A number (or a decimal text) selects the item whose integer data equals it.
void select_number_when_present(QComboBox* combo, const nlohmann::ordered_json* value) {
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (const std::optional<int64_t> number = config_whole_number(*value)) {
    if (*number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) {
      select_when_found(combo, static_cast<int>(*number));
    }
  }
}

}  // namespace

void MainWindow::_save_adapter_settings() {
  config["j2534_id_mode"] = current_data_json(j2534_id_mode);
  config["j2534_protocol_id"] = _selected_protocol_id();
  config["j2534_baud"] = _selected_baud();
  config["j2534_baud_6_14"] = _selected_baud_for_pin(J2534_PIN_CAN_06_14);
  config["j2534_baud_3_11"] = _selected_baud_for_pin(J2534_PIN_CAN_03_11);
  config["j2534_baud_sw_can"] = _selected_baud_for_pin(J2534_PIN_SW_CAN_01);
  config["j2534_flags"] = j2534_flags_edit->text().trimmed().toStdString();
  config["j2534_pin_mode"] = current_data_json(j2534_pin_mode_combo);
  config["j2534_tx_bus"] = current_data_json(j2534_tx_bus_combo);
  config["j2534_bridge_mode"] = current_data_json(j2534_bridge_mode_combo);
}

void MainWindow::_save_user_settings() {
  try {
    _save_adapter_settings();
  } catch (const std::exception& e) {
    _log_event(QStringLiteral("Ошибка сохранения настроек: ") + QString::fromStdString(e.what()));
    return;
  }
  _write_config();
}

void MainWindow::_apply_saved_adapter_settings() {
  select_text_when_non_empty(j2534_id_mode, config_lookup(config, "j2534_id_mode"));
  select_number_when_present(j2534_protocol_combo, config_lookup(config, "j2534_protocol_id"));
  // The older single-rate key stands in for a per-pin key that is missing
  // (but not for one that is there with a null value).
  const nlohmann::ordered_json* shared_baud = config_lookup(config, "j2534_baud");
  for (const auto& [combo, key] : {std::pair{j2534_baud_06_14_combo, "j2534_baud_6_14"},
                                   std::pair{j2534_baud_03_11_combo, "j2534_baud_3_11"}}) {
    const nlohmann::ordered_json* own = config_lookup(config, key);
    select_number_when_present(combo, own != nullptr ? own : shared_baud);
  }
  select_number_when_present(j2534_baud_sw_can_combo, config_lookup(config, "j2534_baud_sw_can"));
  select_text_when_non_empty(j2534_pin_mode_combo, config_lookup(config, "j2534_pin_mode"));
  _sync_j2534_tx_bus_combo();
  _sync_j2534_baud_controls();
  const nlohmann::ordered_json* tx_bus = config_lookup(config, "j2534_tx_bus");
  if (tx_bus != nullptr && tx_bus->is_number_integer()) {
    const auto key = tx_bus->get<int64_t>();
    if (key >= 0 && key <= 0xFFFF) {
      select_when_found(j2534_tx_bus_combo, static_cast<int>(key));
    }
  }
  const nlohmann::ordered_json* bridge = config_lookup(config, "j2534_bridge_mode");
  if (bridge != nullptr && config_value_non_empty(*bridge) &&
      _selected_pin_mode() == QLatin1String(J2534_PIN_MODE_BOTH)) {
    select_text_when_non_empty(j2534_bridge_mode_combo, bridge);
  } else {
    _sync_j2534_bridge_controls();
  }
}

void MainWindow::_apply_saved_flags_setting() {
  const nlohmann::ordered_json* flags = config_lookup(config, "j2534_flags");
  const std::optional<QString> text =
      flags != nullptr && config_value_non_empty(*flags) ? config_text(*flags) : std::nullopt;
  if (text) {
    j2534_flags_edit->setText(*text);
  } else {
    _sync_flags_from_mode();
  }
}

void MainWindow::_apply_saved_settings() {
  _apply_saved_adapter_settings();
  _apply_saved_flags_setting();
}

}  // namespace tarkvel
