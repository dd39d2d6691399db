// Applying the selected request template to the send controls.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "adapter/j2534_abi.h"
#include "mainwindow/main_window.h"
#include "mainwindow/settings/control_values.h"
#include "mainwindow/settings/request_templates.h"

namespace tarkvel {

using Json = nlohmann::ordered_json;

uint32_t MainWindow::_build_j1939_request_id(int64_t da, int64_t sa) {
  return j1939_request_id(da, sa);
}

void MainWindow::apply_request_preset() {
  // Without a current item the value is an invalid QVariant, which fails all three tests below, so
  // no control changes and nothing is saved.
  const QVariant data = request_preset->currentIndex() < 0 ? QVariant() : request_preset->currentData();
  if (const std::optional<Json> record = user_template_of(data)) {
    _apply_user_preset(*record);
    return;
  }
  if (data.type() == QVariant::String && data.toString() == QLatin1String(OBD_VOLTAGE_TEMPLATE)) {
    // The selector offers CAN (RAW) alone, so this protocol is not found and it stays.
    _set_protocol(OBD_VOLTAGE_PROTOCOL_ID);
    msg_id_edit->setText(QString::fromLatin1(OBD_VOLTAGE_REQUEST_ID));
    _set_data_bytes(obd_voltage_request_data());
    _save_user_settings();
    return;
  }
  bool is_pgn = false;
  const qlonglong pgn = data.toLongLong(&is_pgn);
  if (!is_pgn) {
    return;  // no current item
  }
  _set_protocol(J2534_PROTOCOL_CAN_RAW);
  const int64_t da = _parse_hex_byte(request_da_edit->text(), 0xFF);
  const int64_t sa = _parse_hex_byte(request_sa_edit->text(), 0xF9);
  // Only the digits are upper-cased, so the prefix stays "0x": destination 0xFF and source 0xF9
  // give 0x18EAFFF9.
  msg_id_edit->setText(QStringLiteral("0x") + QString::number(_build_j1939_request_id(da, sa), 16).toUpper());
  _set_data_bytes(j1939_request_data(pgn));
  _save_user_settings();
}

// Absent fields leave their controls alone. The order matters where one control can affect
// another: the flags follow the identifier mode and the length follows the data bytes, so the
// template's own values are set last. One save at the end covers all the changes.
void MainWindow::_apply_user_preset(const Json& preset) {
  const UserTemplateFields fields = user_template_fields(preset);
  if (fields.protocol_id) {
    _set_protocol(*fields.protocol_id);
  }
  if (fields.id_mode) {
    select_when_found(j2534_id_mode, *fields.id_mode);
  }
  if (fields.flags) {
    j2534_flags_edit->setText(*fields.flags);
  }
  if (fields.msg_id) {
    msg_id_edit->setText(*fields.msg_id);
  }
  if (fields.data) {
    _set_data_bytes(*fields.data);
  }
  if (fields.dlc) {
    // The length is used as the item index, which relies on the combo listing 0 to 8 in order.
    msg_dlc_combo->setCurrentIndex(*fields.dlc);
  }
  _save_user_settings();
}

}  // namespace tarkvel
