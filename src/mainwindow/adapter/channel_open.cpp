#include <QComboBox>
#include <QLineEdit>

#include "adapter/channel_settings.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

namespace {

constexpr uint32_t kPassFilter = 1;

// A frame record with four zero identifier bytes and no payload: as mask and
// pattern it lets every frame of the channel through.
PASSTHRU_MSG pass_all_record(uint32_t protocol_id, uint32_t flags) {
  PASSTHRU_MSG msg{};
  msg.ProtocolID = protocol_id;
  msg.TxFlags = flags;
  msg.DataSize = 4;
  return msg;
}

// Disconnects a half-opened channel and keeps the driver's text of the step
// that failed, whatever the clean-up call leaves behind.
void release_channel(J2534Api& api, uint32_t channel_id) {
  const QString noted = api.last_error_text();
  try {
    api.disconnect(channel_id);
  } catch (const std::exception&) {
    // The clean-up result is not reported.
  }
  if (!noted.isEmpty()) {
    api.set_last_error_text(noted);
  }
}

}  // namespace

MainWindow::ChannelOpenResult MainWindow::_open_j2534_channel(uint32_t device_id, uint32_t protocol_id,
                                                              uint32_t flags, uint32_t baud,
                                                              uint32_t pin_value) {
  _last_j2534_connect_stage = connect_stage_text(protocol_id, flags, baud);
  const auto [status, channel_id] = j2534_api->connect(device_id, protocol_id, flags, baud);
  if (status != J2534Error::STATUS_NOERROR) {
    return {status, std::nullopt, {}};
  }
  // The channel is recorded nowhere yet: a fault in a later step must not
  // leave it open behind the caller, who could never close it.
  try {
    if (protocol_id == J2534_PROTOCOL_MOXTREL_CAN_PS || protocol_id == J2534_PROTOCOL_MOXTREL_SW_CAN_PS) {
      _last_j2534_connect_stage = pin_select_stage_text(pin_value);
      const uint32_t pins = j2534_api->set_channel_pins(channel_id, pin_value);
      if (pins != J2534Error::STATUS_NOERROR) {
        release_channel(*j2534_api, channel_id);
        return {pins, std::nullopt, {}};
      }
    }
    _last_j2534_connect_stage = filter_stage_text(protocol_id, flags);
    auto [filter_status, filter_ids] = _setup_pass_filters(channel_id, protocol_id);
    if (filter_status != J2534Error::STATUS_NOERROR) {
      release_channel(*j2534_api, channel_id);
      return {filter_status, std::nullopt, {}};
    }
    return {J2534Error::STATUS_NOERROR, channel_id, std::move(filter_ids)};
  } catch (...) {
    release_channel(*j2534_api, channel_id);
    throw;
  }
}

std::pair<uint32_t, std::vector<uint32_t>> MainWindow::_setup_pass_filters(uint32_t channel_id,
                                                                           uint32_t protocol_id) {
  if (!j2534_api) {
    return {J2534Error::ERR_FAILED, {}};
  }
  // The connect flags come from the same field, so filter and channel agree.
  const uint32_t flags = parse_flags_text(j2534_flags_edit->text()).value_or(0);
  std::vector<uint32_t> filter_ids;
  uint32_t last_error = J2534Error::ERR_FAILED;
  for (const uint32_t value : {flags}) {
    PASSTHRU_MSG mask = pass_all_record(protocol_id, value);
    PASSTHRU_MSG pattern = pass_all_record(protocol_id, value);
    const auto [status, filter_id] =
        j2534_api->start_msg_filter(channel_id, kPassFilter, &mask, &pattern, nullptr);
    if (status == J2534Error::STATUS_NOERROR) {
      filter_ids.push_back(filter_id);
    } else {
      last_error = status;
    }
  }
  if (!filter_ids.empty()) {
    return {J2534Error::STATUS_NOERROR, filter_ids};
  }
  j2534_status_label->setText(QStringLiteral("Ошибка PassThruStartMsgFilter: ") +
                              j2534_error_name(last_error));
  return {last_error, {}};
}

QString MainWindow::_format_j2534_connect_error(uint32_t result, const QString& pin_mode,
                                                uint32_t pin_value) const {
  const QString driver_text = j2534_api ? j2534_api->last_error_text() : QString();
  return format_j2534_connect_error(result, pin_mode, pin_value, driver_text, _last_j2534_connect_stage);
}

QString MainWindow::_format_j2534_open_error(uint32_t result) const {
  return format_j2534_open_error(result, j2534_combo->currentText());
}

}  // namespace tarkvel
