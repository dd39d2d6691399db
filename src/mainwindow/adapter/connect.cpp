/*
 * Opens and closes the adapter connection, reads its versions and hands out the channel to send
 * on. Connecting opens the device, then one channel per pin, and starts reception only when all of
 * them are open. Disconnecting ends reception and the running senders first, then closes the
 * channels and last the device. The maps keyed by pin are the shared record of what is open, and
 * j2534_channel_id is derived from them. Failures end up as text on the status label.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "adapter/channel_settings.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_api.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Runs one adapter action; a failure nobody expected ends it with `prefix`
// and the failure's own text on the status label.
template <typename Fn>
void report_failures(StatusLabel* label, const QString& prefix, Fn&& action) {
  // The second handler is for thrown objects not derived from std::exception, which have no what()
  // to show. A throw skips the rest of the action.
  try {
    action();
  } catch (const std::exception& e) {
    label->setText(prefix + QString::fromStdString(e.what()));
  } catch (...) {
    label->setText(prefix + QStringLiteral("неизвестная ошибка"));
  }
}

// The library path of the adapter selector's current item, none without one.
std::optional<QString> selected_library(const QComboBox* combo) {
  if (combo->currentIndex() < 0) {
    return std::nullopt;
  }
  return combo->currentData().toString();
}

}  // namespace

void MainWindow::connect_j2534() {
  // On failure the reason is already on the status label, so returning is enough.
  const std::optional<QString> dll_path = _validated_j2534_dll_path(selected_library(j2534_combo));
  if (!dll_path) {
    return;
  }
  // Either sign of an open connection refuses another one, which would overwrite the device ID and
  // channel maps still needed for closing.
  if (j2534_device_id || !j2534_channels.empty()) {
    j2534_status_label->setText(QStringLiteral("J2534 уже подключен. Нажмите «Отключиться»."));
    return;
  }
  report_failures(j2534_status_label, QStringLiteral("Ошибка J2534: "), [&] {
    j2534_api = create_j2534_api(*dll_path);
    const auto [open_status, device_id] = j2534_api->open();
    if (open_status != J2534Error::STATUS_NOERROR) {
      j2534_status_label->setText(_format_j2534_open_error(open_status));
      return;
    }
    // Set before the channels are opened, so each failure return below has to close the device and
    // reset this.
    j2534_device_id = device_id;
    const uint32_t base_protocol_id = _selected_protocol_id();
    // Parsed directly instead of through _selected_tx_flags, which throws: the device is already
    // open and has to be closed before leaving.
    const std::optional<uint32_t> flags = parse_flags_text(j2534_flags_edit->text());
    if (!flags) {
      j2534_api->close(device_id);
      j2534_device_id.reset();
      j2534_status_label->setText(CONNECT_FLAGS_INPUT_ERROR_TEXT);
      return;
    }
    const QString pin_mode = _selected_pin_mode();
    j2534_channels.clear();
    j2534_channel_protocols.clear();
    j2534_channel_flags.clear();
    j2534_filter_ids.clear();
    for (auto& [key, recent] : bridge_recent_tx) {
      recent.clear();
    }
    // All or nothing: if the second pin fails, the channel already opened for the first is closed
    // too, and then the device.
    for (const uint16_t pin_value : connect_order(pin_mode)) {
      const uint32_t protocol = connect_protocol_for_pin(pin_value, base_protocol_id, pin_mode);
      const uint32_t baud = _selected_baud_for_pin(pin_value);
      ChannelOpenResult opened = _open_j2534_channel(device_id, protocol, *flags, baud, pin_value);
      if (opened.status != J2534Error::STATUS_NOERROR) {
        // Taken before the cleanup, whose own driver calls may replace the text. It is put back
        // before the message is built, so the cause of the failed open is the one left in place.
        const QString preserved_error = j2534_api->last_error_text();
        _disconnect_all_j2534_channels();
        j2534_api->close(device_id);
        if (!preserved_error.isEmpty()) {
          j2534_api->set_last_error_text(preserved_error);
        }
        j2534_device_id.reset();
        j2534_status_label->setText(_format_j2534_connect_error(opened.status, pin_mode, pin_value));
        return;
      }
      // The channel ID is dereferenced only after the status check above. The protocol stored is
      // the one worked out for this pin, not the base one, and later lookups by pin rely on it.
      j2534_channels.insert_or_assign(pin_value, *opened.channel_id);
      j2534_channel_protocols.insert_or_assign(pin_value, protocol);
      j2534_channel_flags.insert_or_assign(pin_value, *flags);
      j2534_filter_ids.insert_or_assign(pin_value, std::move(opened.filter_ids));
    }
    // Needs the filled channel map; before the loop there was no open channel to choose.
    _refresh_primary_channel();

    QStringList channels_text;
    for (const auto& [key, channel_id] : j2534_channels) {
      // Channel ID 3 at 500000 baud adds "=3 @500000" after the pin label.
      channels_text << _pin_label(key) + QStringLiteral("=") + QString::number(channel_id) +
                           QStringLiteral(" @") + QString::number(_selected_baud_for_pin(key));
    }
    QString bridge_text;
    if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH) &&
        _selected_bridge_mode() != QLatin1String(J2534_BRIDGE_OFF)) {
      bridge_text = QStringLiteral(" bridge=") + j2534_bridge_mode_combo->currentText();
    }
    j2534_status_label->setText(QStringLiteral("J2534 подключен: ") + _flags_id_mode_text(*flags) +
                                QStringLiteral(". ID устройства=") + QString::number(device_id) +
                                QStringLiteral(" каналы: ") + channels_text.join(QStringLiteral(", ")) +
                                bridge_text);

    // A running response wait's deadline lies on the time base that restarts here.
    _end_response_wait();
    bus_timer.emplace();
    bus_timer->start();
    // _rx_frame_makes_row shows nothing while traffic_enabled is false, so the flag is set before
    // the workers and the poll timer start.
    _set_traffic_display(true);
    _start_rx_thread();
    traffic_timer->start();
  });
}

void MainWindow::disconnect_j2534() {
  _end_response_wait();
  // Without an API object there is no device to close, but the timer, the workers and the display
  // are still brought to the stopped state. A disconnect keeps the object, and read_j2534_version
  // can use it again.
  if (!j2534_api) {
    j2534_status_label->setText(QStringLiteral("J2534 не подключен."));
    if (traffic_timer != nullptr && traffic_timer->isActive()) {
      traffic_timer->stop();
    }
    _stop_rx_thread();
    _set_traffic_display(false);
    return;
  }
  report_failures(j2534_status_label, QStringLiteral("Ошибка отключения: "), [&] {
    // A running UDS send starts no further write from here on, so reception
    // waits for one bounded try of it at most.
    uds_link->cancel();
    // Reception and the bridge end before any sender, filter or channel; a
    // running UDS send writes nothing once the channels start closing.
    _stop_rx_thread();
    _cancel_uds_send();
    // Cleared after _stop_rx_thread, which still handles the queued frames and passes them to
    // _process_uds_frame.
    uds_sessions.clear();
    // Each job is stopped only if it is active, so idle ones report nothing. They end here while
    // their channels are still open.
    if (scan_active) {
      stop_scan(QStringLiteral("Сканирование остановлено: отключение."));
    }
    if (data_inc_active) {
      stop_data_increment(QStringLiteral("Инкремент остановлен: отключение."));
    }
    if (cycle_active) {
      stop_cycle(QStringLiteral("Цикличность остановлена: отключение."));
    }
    if (active_id_collecting) {
      // Dropped without its finishing line; what was gathered stays for the scan.
      active_id_collecting = false;
      active_id_collect_timer->stop();
    }
    if (!j2534_channels.empty()) {
      _disconnect_all_j2534_channels();
    }
    // The channels belong to the device, so it is closed after them. Connecting again is refused
    // until the ID is reset.
    if (j2534_device_id) {
      j2534_api->close(*j2534_device_id);
      j2534_device_id.reset();
    }
    j2534_status_label->setText(QStringLiteral("J2534 отключен."));
    if (traffic_timer != nullptr && traffic_timer->isActive()) {
      traffic_timer->stop();
    }
    _set_traffic_display(false);
  });
}

// Stops the filters, then disconnects the channels, then forgets both. A throwing driver call does
// not end the walk. The device stays open, and closing it is left to the caller, which may be a
// failed connect or a disconnect.
void MainWindow::_disconnect_all_j2534_channels() {
  // The loop walks a copy, so a change to the member during the driver calls cannot invalidate its
  // iterators.
  const auto filter_ids = j2534_filter_ids;
  for (const auto& [key, ids] : filter_ids) {
    const uint32_t* channel_id = j2534_channels.get(key);
    // A filter is stopped through its channel's ID, so without an open channel there is nothing to
    // call.
    if (channel_id == nullptr || ids.empty() || !j2534_api) {
      continue;
    }
    for (const uint32_t filter_id : ids) {
      try {
        j2534_api->stop_msg_filter(*channel_id, filter_id);
      } catch (const std::exception&) {
        // Every remaining call is still made.
      }
    }
  }
  j2534_filter_ids.clear();
  const auto channels = j2534_channels;
  for (const auto& [key, channel_id] : channels) {
    if (!j2534_api) {
      break;
    }
    try {
      j2534_api->disconnect(channel_id);
    } catch (const std::exception&) {
      // As above.
    }
  }
  // Emptied whatever the driver calls returned, so the window counts no channel as open
  // afterwards.
  j2534_channels.clear();
  j2534_channel_protocols.clear();
  j2534_channel_flags.clear();
  j2534_channel_id.reset();
  for (auto& [key, recent] : bridge_recent_tx) {
    recent.clear();
  }
}

// Uses the open device if there is one, else opens it just for this read and closes it again.
void MainWindow::read_j2534_version() {
  const std::optional<QString> dll_path = _validated_j2534_dll_path(selected_library(j2534_combo));
  if (!dll_path) {
    return;
  }
  report_failures(j2534_status_label, QStringLiteral("Ошибка чтения версий: "), [&] {
    if (!j2534_api) {
      j2534_api = create_j2534_api(*dll_path);
    }
    // Set only when this call opened the device, so that reading versions never closes a running
    // connection.
    bool temporary_open = false;
    if (!j2534_device_id) {
      const auto [open_status, device_id] = j2534_api->open();
      if (open_status != J2534Error::STATUS_NOERROR) {
        j2534_status_label->setText(_format_j2534_open_error(open_status));
        return;
      }
      j2534_device_id = device_id;
      temporary_open = true;
    }
    uint32_t status = 0;
    QString firmware;
    QString library;
    QString api;
    {
      // The reception workers may be reading the same device.
      std::lock_guard<std::mutex> lock(j2534_lock);
      std::tie(status, firmware, library, api) = j2534_api->read_version(*j2534_device_id);
    }
    // A failed read does not return early, because a device opened for it still has to be closed
    // below.
    if (status != J2534Error::STATUS_NOERROR) {
      j2534_status_label->setText(QStringLiteral("Ошибка PassThruReadVersion: ") + j2534_error_name(status));
    } else {
      j2534_status_label->setText(QStringLiteral("Прошивка: ") + firmware + QStringLiteral(" | DLL: ") +
                                  library + QStringLiteral(" | API: ") + api);
    }
    if (temporary_open) {
      j2534_api->close(*j2534_device_id);
      j2534_device_id.reset();
    }
  });
}

// The flag is kept here as well as in the traffic window, which may not exist; frame handling
// tests this one.
void MainWindow::_set_traffic_display(bool on) {
  traffic_enabled = on;
  if (traffic_window != nullptr) {
    traffic_window->set_traffic_enabled(on);
    traffic_window->set_connection_active(on);
  }
}

// Refreshes first, so the ID returned belongs to a channel open now. An empty result has already
// been reported on the label, and the caller just stops.
std::optional<uint32_t> MainWindow::_require_j2534_channel() {
  _refresh_primary_channel();
  if (!j2534_api || !j2534_channel_id) {
    j2534_status_label->setText(QStringLiteral("Сначала подключитесь к J2534."));
    return std::nullopt;
  }
  return j2534_channel_id;
}

// Pairs the channel ID with its pin key, so that the sender uses the same channel for the write
// and for lookups by pin.
std::optional<MainWindow::TxChannel> MainWindow::_require_tx_channel() {
  const std::optional<uint32_t> channel_id = _require_j2534_channel();
  if (!channel_id) {
    return std::nullopt;
  }
  // The primary channel is always one of the open ones.
  const std::optional<uint16_t> key = _channel_key_for_id(*channel_id);
  return TxChannel{*channel_id, key ? *key : _selected_tx_channel_key()};
}

}  // namespace tarkvel
