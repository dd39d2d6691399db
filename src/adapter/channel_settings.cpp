/*
 * Turns the pin mode, base protocol and flags chosen by the user into channel keys, protocol
 * numbers and status texts. connect_order gives the pins to open and connect_protocol_for_pin the
 * protocol for each one. tx_can_id_mode_error compares a frame with the flags its channel was
 * connected with. The functions keep no state and call no driver, so the caller supplies what is
 * open and what the driver reported.
 */
#include "adapter/channel_settings.h"

#include "adapter/integer_text.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_error_name.h"

namespace tarkvel {

const QString FLAGS_INPUT_ERROR_TEXT = QStringLiteral("Неверные флаги отправки. Пример: 0x100");
const QString CONNECT_FLAGS_INPUT_ERROR_TEXT = QStringLiteral("Неверные флаги. Пример: 0x100");

namespace {

// Gives digits without a prefix; callers write the "0x" themselves.
QString hex(uint32_t value) {
  return QString::number(value, 16).toUpper();
}

}  // namespace

std::optional<int64_t> parse_int_literal(const QString& raw) {
  // A value beyond 64 bits does not read: a clamped stand-in would carry bits
  // (such as 0x100) that the text itself does not have.
  return read_integer(raw.trimmed(), IntegerStyle::Literal, IntegerOverflow::Refuse);
}

std::optional<uint32_t> parse_flags_text(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return 0u;
  }
  const std::optional<int64_t> value = parse_int_literal(trimmed);
  // The range is checked before the cast, which would turn -1 into 0xFFFFFFFF and so set every
  // flag.
  if (!value || *value < 0 || *value > 0xFFFFFFFFLL) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

QString pin_label(std::optional<uint32_t> pin_value) {
  // An empty optional equals none of these pins, so an unknown channel falls through to "CAN".
  if (pin_value == J2534_PIN_CAN_06_14)
    return QStringLiteral("6/14");
  if (pin_value == J2534_PIN_CAN_03_11)
    return QStringLiteral("3/11");
  if (pin_value == J2534_PIN_SW_CAN_01)
    return QStringLiteral("1");
  return QStringLiteral("CAN");
}

QString flags_id_mode_text(uint32_t flags) {
  return (flags & J2534_CAN_29BIT_ID) != 0 ? QStringLiteral("29-bit") : QStringLiteral("11-bit");
}

uint16_t selected_tx_channel_key(const QString& pin_mode, std::optional<int64_t> tx_bus_data) {
  if (pin_mode == QLatin1String(J2534_PIN_MODE_03_11))
    return J2534_PIN_CAN_03_11;
  if (pin_mode == QLatin1String(J2534_PIN_MODE_SW_CAN))
    return J2534_PIN_SW_CAN_01;
  // The selector's value counts only when two channels are in use, and only if it fits a 16-bit
  // key. Without the upper check 0x10000 would be cut to 0. A missing or unfit value falls back to
  // 6/14 below.
  if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH) && tx_bus_data && *tx_bus_data >= 0 &&
      *tx_bus_data <= 0xFFFF) {
    return static_cast<uint16_t>(*tx_bus_data);
  }
  return J2534_PIN_CAN_06_14;
}

uint32_t protocol_id_for_pin(std::optional<uint32_t> pin_value, uint32_t base_protocol_id,
                             const QString& pin_mode) {
  // Only raw CAN is remapped by pin; another base protocol is used unchanged on whichever pin is
  // asked for.
  if (base_protocol_id != J2534_PROTOCOL_CAN_RAW) {
    return base_protocol_id;
  }
  // With both pairs in use, 6/14 also takes the pin-select protocol. Alone it keeps the base
  // protocol, as the last return shows.
  if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH) &&
      (pin_value == J2534_PIN_CAN_06_14 || pin_value == J2534_PIN_CAN_03_11)) {
    return J2534_PROTOCOL_MOXTREL_CAN_PS;
  }
  if (pin_value == J2534_PIN_CAN_03_11)
    return J2534_PROTOCOL_MOXTREL_CAN_PS;
  if (pin_value == J2534_PIN_SW_CAN_01)
    return J2534_PROTOCOL_MOXTREL_SW_CAN_PS;
  return base_protocol_id;
}

std::vector<uint16_t> connect_order(const QString& pin_mode) {
  // The order matters to callers that open the channels in sequence: 3/11 comes before 6/14.
  if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH))
    return {J2534_PIN_CAN_03_11, J2534_PIN_CAN_06_14};
  if (pin_mode == QLatin1String(J2534_PIN_MODE_03_11))
    return {J2534_PIN_CAN_03_11};
  if (pin_mode == QLatin1String(J2534_PIN_MODE_SW_CAN))
    return {J2534_PIN_SW_CAN_01};
  return {J2534_PIN_CAN_06_14};
}

uint32_t connect_protocol_for_pin(uint16_t pin_value, uint32_t base_protocol_id, const QString& pin_mode) {
  // In this mode the raw CAN base gives the same protocol for whichever pin is passed; other cases
  // follow the rule for a channel that is not open.
  if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH) && base_protocol_id == J2534_PROTOCOL_CAN_RAW) {
    return J2534_PROTOCOL_MOXTREL_CAN_PS;
  }
  return protocol_id_for_pin(pin_value, base_protocol_id, pin_mode);
}

std::optional<QString> tx_can_id_mode_error(uint32_t can_id, uint32_t selected_flags,
                                            std::optional<uint32_t> connected_flags) {
  const QString selected_mode = flags_id_mode_text(selected_flags);
  const bool selected_29 = (selected_flags & J2534_CAN_29BIT_ID) != 0;
  // Without connected flags there is nothing to compare, so only the identifier's range is
  // checked. This test comes first, so a frame of the wrong mode gets the advice to reconnect even
  // if its identifier is also too large.
  if (connected_flags && selected_29 != ((*connected_flags & J2534_CAN_29BIT_ID) != 0)) {
    return QStringLiteral("Нельзя отправить ") + selected_mode + QStringLiteral(" сообщение 0x") +
           hex(can_id) + QStringLiteral(": канал подключен как ") + flags_id_mode_text(*connected_flags) +
           QStringLiteral(". Переподключитесь в режиме ") + selected_mode + QStringLiteral(".");
  }
  // 0x7FF is the largest 11-bit identifier, so 0x800 is refused. A 29-bit identifier is not
  // range-checked here.
  if (!selected_29 && can_id > 0x7FF) {
    return QStringLiteral("ID 0x") + hex(can_id) +
           QStringLiteral(" не помещается в 11-bit. Выберите 29-bit и переподключитесь.");
  }
  return std::nullopt;
}

QString display_direction(const QString& direction, std::optional<uint32_t> channel_key,
                          int open_channel_count) {
  // The pin is added only where it tells channels apart: "RX" stays "RX" with one channel open and
  // becomes "RX[6/14]" with two.
  if (!channel_key || open_channel_count <= 1) {
    return direction;
  }
  return direction + QStringLiteral("[") + pin_label(channel_key) + QStringLiteral("]");
}

QString connect_stage_text(uint32_t protocol_id, uint32_t flags, uint32_t baud) {
  return QStringLiteral("PassThruConnect(protocol=0x") + hex(protocol_id) + QStringLiteral(", flags=0x") +
         hex(flags) + QStringLiteral(", baud=") + QString::number(baud) + QStringLiteral(")");
}

QString pin_select_stage_text(uint32_t pin_value) {
  return QStringLiteral("SET_CONFIG PIN_SELECT(pin=0x") + hex(pin_value) + QStringLiteral(")");
}

QString filter_stage_text(uint32_t protocol_id, uint32_t flags) {
  return QStringLiteral("PassThruStartMsgFilter(protocol=0x") + hex(protocol_id) +
         QStringLiteral(", flags=0x") + hex(flags) + QStringLiteral(")");
}

QString format_j2534_connect_error(uint32_t result, const QString& pin_mode, uint32_t pin_value,
                                   const QString& driver_text, const QString& stage) {
  QString detail;
  // Each part brings its own leading space and label, so either may be missing without leaving a
  // gap in the text.
  if (!driver_text.isEmpty()) {
    detail = QStringLiteral(" Детали: ") + driver_text;
  }
  if (!stage.isEmpty()) {
    detail += QStringLiteral(" Этап: ") + stage;
  }
  const QString head = QStringLiteral("Ошибка подключения ") + pin_label(pin_value) + QStringLiteral(": ") +
                       j2534_error_name(result);
  // The pin conflict has its own explanation only when both pairs were requested; in a single-pin
  // mode the same status gets the general text below.
  if (pin_mode == QLatin1String(J2534_PIN_MODE_BOTH) && result == J2534Error::ERR_PIN_IN_USE) {
    return head +
           QStringLiteral(
               ". Драйвер не дал открыть 6/14 и 3/11 одновременно. На MX3 это работает, на MX2 без PRO "
               "обычно нет.") +
           detail;
  }
  return head + QStringLiteral(".") + detail;
}

QString format_j2534_open_error(uint32_t result, const QString& device_text) {
  QString device = device_text.trimmed();
  // Keeps the message readable when the selector has no text.
  if (device.isEmpty()) {
    device = QStringLiteral("Выбранный прибор");
  }
  switch (result) {
    // These three statuses share one text because for the user each means that the device cannot
    // be reached.
    case J2534Error::ERR_FAILED:
    case J2534Error::ERR_DEVICE_NOT_CONNECTED:
    case J2534Error::ERR_INVALID_DEVICE_ID:
      return QStringLiteral("Ошибка PassThruOpen: ") + device +
             QStringLiteral(" не подключен или недоступен.");
    case J2534Error::ERR_DEVICE_IN_USE:
      return QStringLiteral("Ошибка PassThruOpen: ") + device +
             QStringLiteral(" уже используется другой программой.");
    default:
      return QStringLiteral("Ошибка PassThruOpen: ") + j2534_error_name(result) + QStringLiteral(".");
  }
}

}  // namespace tarkvel
