// The restore at start-up: every saved value into its control, in a fixed
// order, before the controls' signals are connected.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>
#include <limits>

#include "app/config_values.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"
#include "mainwindow/settings/data_byte_texts.h"
#include "mainwindow/settings/request_templates.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

namespace {

// One step of the restore: an error in it skips that step alone, so nothing
// leaves the window's construction.
template <typename Step>
void restore_step(Step&& step) {
  try {
    // Whatever the step changed before it threw stays changed; there is no rollback.
    step();
  } catch (const std::exception&) {
  }
}

// The sizes the font dialog offers. A stored size beyond them, in points or in
// pixels, would make painting ask for buffers that cannot be allocated.
constexpr double APP_FONT_MIN_SIZE = 1;
constexpr double APP_FONT_MAX_SIZE = 512;

// A QFont holds its size in one unit, and the other reads as -1, so pixels are looked at only when
// there is no positive point size. 600 points is refused, 12 pixels passes, and a font with
// neither size set passes as well.
bool font_size_in_range(const QFont& font) {
  const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
  return size <= 0 || (size >= APP_FONT_MIN_SIZE && size <= APP_FONT_MAX_SIZE);
}

}  // namespace

// Each step looks up its own key and, when the value is missing or of the wrong kind, mostly
// leaves the control as construction set it. The order matters where steps build on each other:
// the template is picked before it is applied. Steps that could save are told not to, so that a
// half-restored window is not written back over the stored settings.
void MainWindow::_apply_saved_settings() {
  // The pointer leads into `config` itself. An ordered_json object keeps its members in a vector,
  // so adding or erasing a key can invalidate it. That is why every step looks its value up anew
  // and must not hold a pointer across a change of the map.
  const auto value = [this](const char* key) { return config_lookup(config, key); };
  const auto text = [&value](const char* key) -> std::optional<QString> {
    const Json* v = value(key);
    // A stored "", 0 or false counts as absent here, just like a missing key or a null.
    return v != nullptr && config_value_non_empty(*v) ? config_text(*v) : std::nullopt;
  };

  restore_step([&] {
    // A font text Qt cannot read, or of a size out of range, changes nothing.
    QFont font;
    const std::optional<QString> description = text("app_font");
    if (description && font.fromString(*description) && font_size_in_range(font)) {
      _set_app_font(font, /*save=*/false);
    } else if (!description) {
      // Nothing is stored, so only the label is brought in line with the font the application
      // already has. A text that was stored but refused reaches neither branch.
      _update_font_label(QApplication::font());
    }
  });
  restore_step([&] { select_text_when_non_empty(time_format_combo, value("trace_time_format")); });
  restore_step([&] { _apply_saved_adapter_settings(); });
  restore_step([&] {
    if (const std::optional<QString> filter = text("traffic_filter_ids")) {
      traffic_window->set_filter_text(*filter);
    }
  });
  restore_step([&] {
    if (const std::optional<bool> only = stored_check_state(value("traffic_filter_only"))) {
      traffic_window->set_filter_only(*only);
    }
  });
  restore_step([&] {
    // Only the kind of the container is checked here; its entries are passed on as stored.
    if (const Json* hidden = value("hidden_columns"); hidden != nullptr && hidden->is_array()) {
      traffic_window->apply_hidden_columns(*hidden);
    }
  });
  restore_step([&] {
    if (const Json* widths = value("column_widths"); widths != nullptr && widths->is_object()) {
      traffic_window->apply_column_widths(*widths);
    }
  });
  restore_step([&] {
    if (const Json* sizes = value("traffic_details_splitter_sizes"); sizes != nullptr && sizes->is_array()) {
      traffic_window->apply_details_splitter_sizes(*sizes);
    }
  });
  restore_step([&] {
    // A file that does not load says so in the DBC panel; the restore goes
    // on, and the path stays stored (a share not mounted yet, say).
    if (const std::optional<QString> path = text("dbc_file_path")) {
      // Set before the call because a throw skips the assignment below. The flag would then keep
      // its former value, and the next _save_user_settings could replace the stored path.
      _dbc_path_kept = true;  // also when the load throws
      // A failed load leaves the flag true, and _save_user_settings then does not touch
      // `dbc_file_path`. A successful load clears it, and saves take the path from the traffic
      // window again.
      _dbc_path_kept = !traffic_window->load_dbc_file(*path, /*emit_signal=*/false);
    }
  });
  restore_step([&] { _apply_saved_flags_setting(); });
  restore_step([&] { set_text_when_non_empty(request_da_edit, value("request_da")); });
  restore_step([&] { set_text_when_non_empty(request_sa_edit, value("request_sa")); });
  restore_step([&] {
    const Json* dlc = value("msg_dlc");
    if (dlc == nullptr || dlc->is_null()) {
      return;
    }
    if (const std::optional<int> length = config_int(*dlc, 0, std::numeric_limits<int>::max())) {
      // The length serves directly as the row, capped at 8: 5 picks row 5, 64 picks row 8.
      msg_dlc_combo->setCurrentIndex(std::min(*length, 8));
    }
  });
  restore_step([&] {
    const Json* bytes = value("msg_data_bytes");
    if (bytes == nullptr || !bytes->is_array()) {
      return;
    }
    // Every editor is written, not only those with a stored byte: with three entries the first
    // three are filled and the rest emptied, and entries beyond the last editor are ignored. The
    // size test must come first, since indexing a const array past its end is not checked.
    for (std::size_t i = 0; i < msg_data_edits.size(); ++i) {
      msg_data_edits[i]->setText(i < bytes->size() ? data_byte_editor_text((*bytes)[i]) : QString());
    }
  });
  restore_step([&] { check_when_present(auto_wait_checkbox, value("auto_wait")); });
  restore_step([&] {
    const Json* mask = value("data_inc_mask");
    if (mask == nullptr || mask->is_null()) {
      return;
    }
    // One byte of mask bits. A stored 0 is a real value and is applied, whereas null leaves the
    // mask alone.
    if (const std::optional<int> bits = config_int(*mask, 0, 0xFF)) {
      _set_data_inc_mask(*bits);
    }
  });
  restore_step([&] { check_when_present(data_inc_all_checkbox, value("data_inc_all")); });
  restore_step([&] { set_text_when_non_empty(scan_start_edit, value("scan_start_id")); });
  restore_step([&] { set_text_when_non_empty(scan_end_edit, value("scan_end_id")); });
  restore_step([&] { set_value_text(scan_delay_edit, value("scan_delay_ms"), /*when_present=*/false); });
  restore_step([&] { set_value_text(cycle_interval_edit, value("cycle_interval"), false); });
  restore_step([&] { select_text_when_non_empty(cycle_mode_combo, value("cycle_mode")); });
  restore_step([&] { set_value_text(data_inc_step_edit, value("data_inc_step"), false); });
  restore_step([&] { set_value_text(active_id_duration_edit, value("active_id_duration"), false); });
  restore_step([&] { check_when_present(use_active_ids_checkbox, value("use_active_ids")); });
  restore_step([&] { select_text_when_non_empty(uds_mode_combo, value("uds_mode")); });
  restore_step([&] { set_text_when_non_empty(uds_phy_tx_edit, value("uds_phy_tx")); });
  restore_step([&] { set_text_when_non_empty(uds_phy_rx_edit, value("uds_phy_rx")); });
  restore_step([&] { set_text_when_non_empty(uds_fun_tx_edit, value("uds_fun_tx")); });
  restore_step([&] { set_text_when_non_empty(uds_fun_rx_start_edit, value("uds_fun_rx_start")); });
  restore_step([&] { set_text_when_non_empty(uds_fun_rx_end_edit, value("uds_fun_rx_end")); });
  restore_step([&] { set_value_text(uds_stmin_edit, value("uds_stmin"), /*when_present=*/true); });
  restore_step([&] { set_value_text(uds_bs_edit, value("uds_bs"), true); });
  restore_step([&] { check_when_present(uds_padding_checkbox, value("uds_pad_enabled")); });
  restore_step([&] { set_text_when_non_empty(uds_padding_edit, value("uds_pad_byte")); });
  restore_step([&] { set_text_when_non_empty(uds_payload_edit, value("uds_payload")); });
  restore_step([&] { set_value_text(uds_tp_interval_edit, value("uds_tp_interval"), true); });
  restore_step([&] { check_when_present(uds_tp_checkbox, value("uds_tp_enabled")); });
  restore_step([&] {
    check_when_present(traffic_window->uds_show_reassembled_checkbox, value("uds_show_reassembled"));
  });
  restore_step([&] {
    // A user template by name, else a built-in one by its data.
    if (const std::optional<QString> name = text("selected_preset_user")) {
      // The user's templates must already be in the selector, or the name finds nothing. Starting
      // at user_preset_index_start keeps built-in items out of the search, and the first of
      // several equal names wins.
      for (int i = user_preset_index_start; i < request_preset->count(); ++i) {
        const std::optional<Json> record = user_template_of(request_preset->itemData(i));
        if (record && template_name(*record) == *name) {
          request_preset->setCurrentIndex(i);
          return;
        }
      }
      // A stored name that matches no template ends the step: `selected_preset_data` is not tried,
      // and the selection stays as it was.
      return;
    }
    const Json* data = value("selected_preset_data");
    if (data != nullptr && !data->is_null()) {
      if (const std::optional<QVariant> item = builtin_item_data_of(*data)) {
        select_when_found(request_preset, *item);
      }
    }
  });
  // With the signals not yet connected, picking the item above has not run _on_preset_changed, so
  // the template is applied explicitly. This has to follow the step that picks it.
  restore_step([&] { apply_request_preset(); });
  restore_step([&] { _apply_time_format(); });
  restore_step([&] { _restore_window_state(); });
  restore_step([&] {
    const Json* last = value("left_panel_last_sizes");
    if (last == nullptr) {
      return;
    }
    // Only the first two count; the one being shown must have a width.
    const std::optional<QList<int>> sizes = config_int_list(*last, 0, QWIDGETSIZE_MAX);
    if (sizes && sizes->size() >= 2 && (*sizes)[0] > 0) {
      // [240, 900, 5] is kept as [240, 900]; [0, 900] and [240] leave the field as it was.
      _left_panel_last_sizes = sizes->mid(0, 2);
    }
  });
  restore_step([&] {
    if (const std::optional<bool> collapsed = stored_check_state(value("left_panel_collapsed"))) {
      _set_left_panel_collapsed(*collapsed, /*save=*/false);
    } else {
      _update_left_panel_toggle_action();
    }
  });
  restore_step([&] {
    const Json* theme = value("ui_theme");
    // Only a missing key falls back to "classic". A value that gives no text, or a name the combo
    // does not hold, keeps the current entry.
    const std::optional<QString> name = theme == nullptr ? QStringLiteral("classic") : config_text(*theme);
    const int index = name ? theme_combo->findData(*name) : -1;
    if (index >= 0) {
      // Keeps the index change from running a theme handler through the signal, as
      // _on_theme_changed is called once below in any case.
      const QSignalBlocker blocker(theme_combo);
      theme_combo->setCurrentIndex(index);
    }
    // Runs even when no entry matched, so the theme the combo shows is the one handled.
    _on_theme_changed();
  });
}

}  // namespace tarkvel
