/*
 * Turns the current items of the adapter widgets into pin, protocol, baud and flag values, and
 * finds the open channel and its settings for a given pin. Combo reads fall back to a default when
 * there is no usable item, while flag text that does not parse raises InputError. The maps filled
 * at connect, keyed by pin, take precedence over the widgets when protocol and flags are looked up
 * for a pin. The _sync_j2534_ methods adjust the dependent widgets to the pin mode, and rebuilding
 * the bus combo ends by deriving j2534_channel_id again from the selection and the open channels.
 */
#include "adapter/channel_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "adapter/input_error.h"
#include "adapter/j2534_abi.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

namespace {

// The item data of a combo's current item as an integer, when it is one.
std::optional<int64_t> current_int_data(const QComboBox* combo) {
  // A null combo counts as one without a selection, so callers reach their fallback in both cases.
  if (combo == nullptr || combo->currentIndex() < 0) {
    return std::nullopt;
  }
  const QVariant data = combo->currentData();
  bool ok = false;
  const qlonglong value = data.toLongLong(&ok);
  // toLongLong also accepts numeric text: a string "12" would give 12 with ok set. The type check
  // refuses it, so only data stored as a number passes.
  if (!ok || data.type() == QVariant::String) {
    return std::nullopt;
  }
  return value;
}

QString current_text_data(const QComboBox* combo) {
  if (combo == nullptr || combo->currentIndex() < 0) {
    return QString();
  }
  return combo->currentData().toString();
}

}  // namespace

QString MainWindow::_pin_label(std::optional<uint32_t> pin_value) {
  return pin_label(pin_value);
}

QString MainWindow::_flags_id_mode_text(uint32_t flags) {
  return flags_id_mode_text(flags);
}

QString MainWindow::_selected_pin_mode() const {
  const QString mode = current_text_data(j2534_pin_mode_combo);
  return mode.isEmpty() ? QString::fromLatin1(J2534_PIN_MODE_06_14) : mode;
}

QString MainWindow::_selected_bridge_mode() const {
  const QString mode = current_text_data(j2534_bridge_mode_combo);
  return mode.isEmpty() ? QString::fromLatin1(J2534_BRIDGE_OFF) : mode;
}

uint16_t MainWindow::_selected_tx_channel_key() const {
  return selected_tx_channel_key(_selected_pin_mode(), current_int_data(j2534_tx_bus_combo));
}

uint32_t MainWindow::_selected_protocol_id() const {
  const std::optional<int64_t> data = current_int_data(j2534_protocol_combo);
  // _set_protocol looks items up by a signed int. An ID above 0x7FFFFFFF held that way reads back
  // negative, and this cast restores it: -2147483648 becomes 0x80000000.
  return data ? static_cast<uint32_t>(*data) : J2534_PROTOCOL_CAN_RAW;
}

// Picks the combo by pin. A pin other than 3/11 and SW CAN, or no pin, reads the 6/14 combo,
// because an empty optional compares unequal to both constants. Without a usable item the result
// is 33333 for SW CAN and 500000 otherwise.
uint32_t MainWindow::_selected_baud_for_pin(std::optional<uint32_t> pin_value) const {
  const QComboBox* combo = j2534_baud_06_14_combo;
  uint32_t fallback = 500000;
  if (pin_value == J2534_PIN_CAN_03_11) {
    combo = j2534_baud_03_11_combo;
  } else if (pin_value == J2534_PIN_SW_CAN_01) {
    combo = j2534_baud_sw_can_combo;
    fallback = 33333;
  }
  const std::optional<int64_t> data = current_int_data(combo);
  return data ? static_cast<uint32_t>(*data) : fallback;
}

uint32_t MainWindow::_selected_baud() const {
  return _selected_baud_for_pin(_selected_tx_channel_key());
}

// Throws InputError when the text does not parse, so callers need a handler. A missing edit is
// parsed as empty text.
uint32_t MainWindow::_selected_tx_flags() const {
  const std::optional<uint32_t> flags =
      parse_flags_text(j2534_flags_edit != nullptr ? j2534_flags_edit->text() : QString());
  if (!flags) {
    throw InputError(FLAGS_INPUT_ERROR_TEXT);
  }
  return *flags;
}

// The protocol an open channel was connected with wins over the widgets, which may have changed
// since the connect. Only a pin without an open channel has its protocol worked out from the base
// protocol and the pin mode.
uint32_t MainWindow::_protocol_id_for_pin(std::optional<uint32_t> pin_value,
                                          std::optional<uint32_t> base_protocol_id) const {
  // The range check comes before the narrowing to the 16-bit map key: 0x10006 would otherwise
  // shrink to 0x0006 and could match another pin's channel.
  if (pin_value && *pin_value <= 0xFFFF) {
    if (const uint32_t* open = j2534_channel_protocols.get(static_cast<uint16_t>(*pin_value))) {
      return *open;
    }
  }
  return protocol_id_for_pin(pin_value, base_protocol_id.value_or(_selected_protocol_id()),
                             _selected_pin_mode());
}

int MainWindow::_connected_channel_count() const {
  return static_cast<int>(j2534_channels.size());
}

// Reverse lookup by a walk over the map, which is keyed by pin and not by channel ID. No ID, or
// one that is not open, gives nullopt.
std::optional<uint16_t> MainWindow::_channel_key_for_id(std::optional<uint32_t> channel_id) const {
  if (!channel_id) {
    return std::nullopt;
  }
  for (const auto& [key, id] : j2534_channels) {
    if (id == *channel_id) {
      return key;
    }
  }
  return std::nullopt;
}

// An empty result means the pin has no recorded flags or lies outside the 16-bit key range;
// _effective_tx_flags then turns to the flags field.
std::optional<uint32_t> MainWindow::_connected_flags_for_pin(std::optional<uint32_t> pin_value) const {
  if (!pin_value || *pin_value > 0xFFFF) {
    return std::nullopt;
  }
  const uint32_t* flags = j2534_channel_flags.get(static_cast<uint16_t>(*pin_value));
  return flags != nullptr ? std::optional<uint32_t>(*flags) : std::nullopt;
}

namespace {
// The channel a frame goes to: the given key, else the key of the given
// channel id, else the primary selection.
uint32_t frame_channel_key(const MainWindow& w, std::optional<uint32_t> channel_key,
                           std::optional<uint32_t> channel_id) {
  // The key is passed on without a check that a channel is open under it.
  if (channel_key) {
    return *channel_key;
  }
  if (const std::optional<uint16_t> key = w._channel_key_for_id(channel_id)) {
    return *key;
  }
  return w._selected_tx_channel_key();
}
}  // namespace

// The flags a channel was connected with win, so editing the flags field does not change what an
// open channel uses. The field is parsed only when no connected flags are found, and only then can
// this throw for bad text.
uint32_t MainWindow::_effective_tx_flags(std::optional<uint32_t> channel_key,
                                         std::optional<uint32_t> channel_id) const {
  const uint32_t key = frame_channel_key(*this, channel_key, channel_id);
  if (const std::optional<uint32_t> connected = _connected_flags_for_pin(key)) {
    return *connected;
  }
  return _selected_tx_flags();
}

void MainWindow::_validate_tx_can_id_mode(uint32_t can_id, std::optional<uint32_t> channel_key,
                                          std::optional<uint32_t> channel_id) const {
  // Parsed first and unconditionally, so bad flags text throws here even when the target channel
  // is open, unlike in _effective_tx_flags.
  const uint32_t selected = _selected_tx_flags();
  const uint32_t key = frame_channel_key(*this, channel_key, channel_id);
  if (const std::optional<QString> error =
          tx_can_id_mode_error(can_id, selected, _connected_flags_for_pin(key))) {
    throw InputError(*error);
  }
}

QString MainWindow::_display_direction(const QString& direction, std::optional<uint32_t> channel_key) const {
  return display_direction(direction, channel_key, _connected_channel_count());
}

// Rebuilds the bus list from the pin mode. With both pairs in use it offers two buses and keeps
// the earlier choice where it still exists; in the other modes it holds one fixed item, disabled
// but still read as the selected pin.
void MainWindow::_sync_j2534_tx_bus_combo() {
  // Read before clear(), which would lose the choice.
  const std::optional<int64_t> previous = current_int_data(j2534_tx_bus_combo);
  const QString pin_mode = _selected_pin_mode();
  {
    // Keeps slots from running on the half-built list. The block ends with the scope, before the
    // primary channel is refreshed.
    const QSignalBlocker blocker(j2534_tx_bus_combo);
    j2534_tx_bus_combo->clear();
    if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH)) {
      j2534_tx_bus_combo->addItem(QStringLiteral("6/14"), static_cast<int>(J2534_PIN_CAN_06_14));
      j2534_tx_bus_combo->addItem(QStringLiteral("3/11"), static_cast<int>(J2534_PIN_CAN_03_11));
      j2534_tx_bus_combo->setEnabled(true);
      // An earlier 3/11 is found again at index 1. An earlier SW CAN pin is not in this list, so
      // findData gives -1 and 6/14 is selected instead.
      int index = previous ? j2534_tx_bus_combo->findData(static_cast<int>(*previous)) : -1;
      if (index < 0) {
        index = j2534_tx_bus_combo->findData(static_cast<int>(J2534_PIN_CAN_06_14));
      }
      j2534_tx_bus_combo->setCurrentIndex(index >= 0 ? index : 0);
    } else {
      uint16_t pin = J2534_PIN_CAN_06_14;
      if (pin_mode == QLatin1String(J2534_PIN_MODE_03_11)) {
        pin = J2534_PIN_CAN_03_11;
      } else if (pin_mode == QLatin1String(J2534_PIN_MODE_SW_CAN)) {
        pin = J2534_PIN_SW_CAN_01;
      }
      j2534_tx_bus_combo->addItem(_pin_label(pin), static_cast<int>(pin));
      j2534_tx_bus_combo->setCurrentIndex(0);
      j2534_tx_bus_combo->setEnabled(false);
    }
  }
  // Has to follow the rebuild, since it reads the pin now selected in the combo.
  _refresh_primary_channel();
}

// Enables the baud controls of the pins the mode uses: two pairs of controls in the both mode, one
// otherwise, and none for a mode that matches no constant.
void MainWindow::_sync_j2534_baud_controls() {
  const QString mode = _selected_pin_mode();
  const bool both = mode == QLatin1String(J2534_PIN_MODE_BOTH);
  const bool use_06_14 = both || mode == QLatin1String(J2534_PIN_MODE_06_14);
  const bool use_03_11 = both || mode == QLatin1String(J2534_PIN_MODE_03_11);
  const bool use_sw_can = mode == QLatin1String(J2534_PIN_MODE_SW_CAN);
  j2534_baud_06_14_combo->setEnabled(use_06_14);
  j2534_baud_06_14_label->setEnabled(use_06_14);
  j2534_baud_03_11_combo->setEnabled(use_03_11);
  j2534_baud_03_11_label->setEnabled(use_03_11);
  j2534_baud_sw_can_combo->setEnabled(use_sw_can);
  j2534_baud_sw_can_label->setEnabled(use_sw_can);
}

void MainWindow::_sync_j2534_bridge_controls() {
  const bool both = _selected_pin_mode() == QLatin1String(J2534_PIN_MODE_BOTH);
  // A bridge needs both pin pairs, so leaving that mode switches it off. The second condition
  // keeps settings from being saved when the bridge was off already.
  if (!both && _selected_bridge_mode() != QLatin1String(J2534_BRIDGE_OFF)) {
    {
      const QSignalBlocker blocker(j2534_bridge_mode_combo);
      const int off = j2534_bridge_mode_combo->findData(QString::fromLatin1(J2534_BRIDGE_OFF));
      if (off >= 0) {
        j2534_bridge_mode_combo->setCurrentIndex(off);
      }
    }
    _save_user_settings();
  }
  j2534_bridge_mode_combo->setEnabled(both);
}

// Takes the selected pin's channel if it is open, else the first open one, else none. Run it after
// a change to the open channels or the bus selection, or j2534_channel_id goes stale.
void MainWindow::_refresh_primary_channel() {
  const uint16_t selected = _selected_tx_channel_key();
  std::optional<uint32_t> channel;
  if (const uint32_t* id = j2534_channels.get(selected)) {
    channel = *id;
  } else if (!j2534_channels.empty()) {
    const auto& [first_key, first_id] = *j2534_channels.begin();
    channel = first_id;
    const int index = j2534_tx_bus_combo->findData(static_cast<int>(first_key));
    // Moves the combo to the channel actually taken, so that the selected pin and j2534_channel_id
    // agree. A pin missing from the combo leaves the selection as it is.
    if (index >= 0 && index != j2534_tx_bus_combo->currentIndex()) {
      const QSignalBlocker blocker(j2534_tx_bus_combo);
      j2534_tx_bus_combo->setCurrentIndex(index);
    }
  }
  j2534_channel_id = channel;
}

void MainWindow::_sync_flags_from_mode() {
  if (j2534_id_mode->currentIndex() < 0) {
    return;
  }
  const QString data = j2534_id_mode->currentData().toString();
  // An item without data leaves the flags text as typed.
  if (!data.isEmpty()) {
    j2534_flags_edit->setText(data);
  }
}

// Finds the item by its exact data text, "0x100" for 29-bit IDs and "0x00" for 11-bit ones.
// Without such an item neither the combo nor the flags field changes.
void MainWindow::_set_flag_mode(bool is_29bit) {
  const QString text = is_29bit ? QStringLiteral("0x100") : QStringLiteral("0x00");
  const int index = j2534_id_mode->findData(text);
  if (index >= 0) {
    j2534_id_mode->setCurrentIndex(index);
    // Set directly because selecting the item that is already current emits no change signal, and
    // typed flags would then stay.
    j2534_flags_edit->setText(text);
  }
}

void MainWindow::_set_protocol(uint32_t protocol_id) {
  const int index = j2534_protocol_combo->findData(static_cast<int>(protocol_id));
  // A protocol without an item leaves the selection unchanged.
  if (index >= 0) {
    j2534_protocol_combo->setCurrentIndex(index);
  }
}

}  // namespace tarkvel
