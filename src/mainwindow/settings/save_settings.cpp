// The main settings writer: the 48 keys it owns, in their fixed order.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"
#include "mainwindow/settings/data_byte_texts.h"
#include "mainwindow/settings/request_templates.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

// Copies the controls into `config` in memory and writes the file once, at the end. It reads
// whatever the controls show, so calling it before the restore has finished would replace stored
// values with the initial ones.
void MainWindow::_save_user_settings() {
  try {
    _save_adapter_settings();
    config["request_da"] = trimmed_text_json(request_da_edit);
    config["request_sa"] = trimmed_text_json(request_sa_edit);
    config["msg_dlc"] = _selected_dlc();
    // Built aside and moved in when complete, so an exception in the loop leaves the former array
    // whole rather than a shortened one.
    Json bytes = Json::array();
    for (const QLineEdit* edit : msg_data_edits) {
      bytes.push_back(data_byte_setting(edit->text()).toStdString());
    }
    config["msg_data_bytes"] = std::move(bytes);
    config["auto_wait"] = auto_wait_checkbox->isChecked();
    config["data_inc_mask"] = _data_inc_mask();
    config["data_inc_all"] = data_inc_all_checkbox->isChecked();
    config["scan_start_id"] = trimmed_text_json(scan_start_edit);
    config["scan_end_id"] = trimmed_text_json(scan_end_edit);
    config["scan_delay_ms"] = trimmed_text_json(scan_delay_edit);
    config["cycle_interval"] = trimmed_text_json(cycle_interval_edit);
    config["cycle_mode"] = current_data_json(cycle_mode_combo);
    config["data_inc_step"] = trimmed_text_json(data_inc_step_edit);
    config["active_id_duration"] = trimmed_text_json(active_id_duration_edit);
    config["use_active_ids"] = use_active_ids_checkbox->isChecked();
    // toStdString gives UTF-8, the encoding the JSON library expects of its strings.
    config["traffic_filter_ids"] = traffic_window->get_filter_text().toStdString();
    config["traffic_filter_only"] = traffic_window->get_filter_only();
    Json hidden = Json::array();
    for (const QString& name : traffic_window->get_hidden_columns()) {
      hidden.push_back(name.toStdString());
    }
    config["hidden_columns"] = std::move(hidden);
    config["column_widths"] = traffic_window->get_column_widths();
    Json details = Json::array();
    for (int size : traffic_window->get_details_splitter_sizes()) {
      details.push_back(size);
    }
    config["traffic_details_splitter_sizes"] = std::move(details);
    // While the flag is set, the stored path belongs to a file that did not load at start-up.
    // Writing the window's path here would lose it.
    if (!_dbc_path_kept) {
      config["dbc_file_path"] = traffic_window->get_dbc_path().toStdString();
    }
    // Both keys are assigned in the same save because the restore looks at the name first: a name
    // left from an earlier choice would hide the built-in template picked since. With no row
    // selected, an invalid QVariant is passed.
    auto [preset_user, preset_data] = template_selection_keys(
        request_preset->currentIndex() < 0 ? QVariant() : request_preset->currentData());
    config["selected_preset_user"] = std::move(preset_user);
    config["selected_preset_data"] = std::move(preset_data);
    config["uds_mode"] = current_data_json(uds_mode_combo);
    config["uds_phy_tx"] = trimmed_text_json(uds_phy_tx_edit);
    config["uds_phy_rx"] = trimmed_text_json(uds_phy_rx_edit);
    config["uds_fun_tx"] = trimmed_text_json(uds_fun_tx_edit);
    config["uds_fun_rx_start"] = trimmed_text_json(uds_fun_rx_start_edit);
    config["uds_fun_rx_end"] = trimmed_text_json(uds_fun_rx_end_edit);
    config["uds_stmin"] = trimmed_text_json(uds_stmin_edit);
    config["uds_bs"] = trimmed_text_json(uds_bs_edit);
    config["uds_pad_enabled"] = uds_padding_checkbox->isChecked();
    config["uds_pad_byte"] = trimmed_text_json(uds_padding_edit);
    config["uds_payload"] = trimmed_text_json(uds_payload_edit);
    config["uds_tp_interval"] = trimmed_text_json(uds_tp_interval_edit);
    config["uds_tp_enabled"] = uds_tp_checkbox->isChecked();
    config["uds_show_reassembled"] = traffic_window->is_uds_show_reassembled();
    config["trace_time_format"] = _trace_time_format().toStdString();
  } catch (const std::exception& e) {
    // The keys assigned so far keep their new values; the next save writes them.
    _log_event(QStringLiteral("Ошибка сохранения настроек: ") + QString::fromStdString(e.what()));
    // Leaves before _write_config, so this call does not write a partly updated map to the file.
    return;
  }
  _write_config();
}

// The argument is ignored: the save asks the traffic window through is_uds_show_reassembled, so
// the checkbox must already hold its new state when this runs.
void MainWindow::_on_uds_view_mode_changed(bool /*checked*/) {
  _save_user_settings();
}

}  // namespace tarkvel
