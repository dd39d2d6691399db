// The ten keys of the adapter group, both ways.
#include <QComboBox>
#include <QLineEdit>
#include <limits>

#include "adapter/j2534_abi.h"
#include "app/config_values.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"

namespace tarkvel {

// Choices are stored as item data, not as visible text, because the restore finds an item by its
// data. The shared rate is written next to the per-pin rates and serves as their fallback when a
// key is missing.
void MainWindow::_save_adapter_settings() {
  config["j2534_id_mode"] = current_data_json(j2534_id_mode);
  config["j2534_protocol_id"] = _selected_protocol_id();
  config["j2534_baud"] = _selected_baud();
  config["j2534_baud_6_14"] = _selected_baud_for_pin(J2534_PIN_CAN_06_14);
  config["j2534_baud_3_11"] = _selected_baud_for_pin(J2534_PIN_CAN_03_11);
  config["j2534_baud_sw_can"] = _selected_baud_for_pin(J2534_PIN_SW_CAN_01);
  config["j2534_flags"] = trimmed_text_json(j2534_flags_edit);
  config["j2534_pin_mode"] = current_data_json(j2534_pin_mode_combo);
  config["j2534_tx_bus"] = current_data_json(j2534_tx_bus_combo);
  config["j2534_bridge_mode"] = current_data_json(j2534_bridge_mode_combo);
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
    // With a shared rate of 250000 and no own key, 250000 is selected; with an own null value the
    // combo keeps its current item.
    select_number_when_present(combo, own != nullptr ? own : shared_baud);
  }
  // The single-wire rate has no fallback, so without its key the combo stays as it is.
  select_number_when_present(j2534_baud_sw_can_combo, config_lookup(config, "j2534_baud_sw_can"));
  select_text_when_non_empty(j2534_pin_mode_combo, config_lookup(config, "j2534_pin_mode"));
  // Both sync steps follow the restored pin mode and precede the saved bus, since a bus can be
  // selected only if the combo lists it at that moment.
  _sync_j2534_tx_bus_combo();
  _sync_j2534_baud_controls();
  select_number_when_present(j2534_tx_bus_combo, config_lookup(config, "j2534_tx_bus"));
  const nlohmann::ordered_json* bridge = config_lookup(config, "j2534_bridge_mode");
  // A saved bridge mode counts only while both pin pairs are selected; otherwise the bridge
  // controls are set from the current state.
  if (bridge != nullptr && config_value_non_empty(*bridge) &&
      _selected_pin_mode() == QLatin1String(J2534_PIN_MODE_BOTH)) {
    select_text_when_non_empty(j2534_bridge_mode_combo, bridge);
  } else {
    _sync_j2534_bridge_controls();
  }
}

// Must run after the adapter settings are restored, because the fallback depends on the identifier
// mode selected there.
void MainWindow::_apply_saved_flags_setting() {
  const nlohmann::ordered_json* flags = config_lookup(config, "j2534_flags");
  const std::optional<QString> text =
      flags != nullptr && config_value_non_empty(*flags) ? config_text(*flags) : std::nullopt;
  if (text) {
    j2534_flags_edit->setText(*text);
  } else {
    // Empty, or no text at all: the flags of the restored identifier mode.
    _sync_flags_from_mode();
  }
}

}  // namespace tarkvel
