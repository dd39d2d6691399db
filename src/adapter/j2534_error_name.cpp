/*
 * Turns a status code into Russian text by a linear search of a constant table. The first entry
 * with an equal code supplies the text, and a code that matches none is shown by its number, so
 * the caller gets readable text either way.
 */
#include "adapter/j2534_error_name.h"

#include <array>
#include <utility>

#include "adapter/j2534_abi.h"

namespace tarkvel {

namespace {
using E = J2534Error;
// The size is written out and must follow the list: an extra entry does not compile, while a
// missing one leaves a zero code with a null text at the end.
const std::array<std::pair<uint32_t, const char*>, 28> kNames = {{
    {E::STATUS_NOERROR, "ОК"},
    {E::ERR_NOT_SUPPORTED, "НЕ ПОДДЕРЖИВАЕТСЯ"},
    {E::ERR_INVALID_CHANNEL_ID, "НЕВЕРНЫЙ ID КАНАЛА"},
    {E::ERR_INVALID_PROTOCOL_ID, "НЕВЕРНЫЙ ID ПРОТОКОЛА"},
    {E::ERR_NULL_PARAMETER, "ПУСТОЙ ПАРАМЕТР"},
    {E::ERR_INVALID_IOCTL_VALUE, "НЕВЕРНОЕ ЗНАЧЕНИЕ IOCTL"},
    {E::ERR_INVALID_FLAGS, "НЕВЕРНЫЕ ФЛАГИ"},
    {E::ERR_FAILED, "ОШИБКА ВЫПОЛНЕНИЯ"},
    {E::ERR_DEVICE_NOT_CONNECTED, "УСТРОЙСТВО НЕ ПОДКЛЮЧЕНО"},
    {E::ERR_TIMEOUT, "ТАЙМАУТ"},
    {E::ERR_INVALID_MSG, "НЕВЕРНОЕ СООБЩЕНИЕ"},
    {E::ERR_INVALID_TIME_INTERVAL, "НЕВЕРНЫЙ ИНТЕРВАЛ ВРЕМЕНИ"},
    {E::ERR_EXCEEDED_LIMIT, "ПРЕВЫШЕН ЛИМИТ"},
    {E::ERR_INVALID_MSG_ID, "НЕВЕРНЫЙ ID СООБЩЕНИЯ"},
    {E::ERR_DEVICE_IN_USE, "УСТРОЙСТВО ЗАНЯТО"},
    {E::ERR_INVALID_IOCTL_ID, "НЕВЕРНЫЙ ID IOCTL"},
    {E::ERR_BUFFER_EMPTY, "БУФЕР ПУСТ"},
    {E::ERR_BUFFER_FULL, "БУФЕР ПОЛОН"},
    {E::ERR_BUFFER_OVERFLOW, "ПЕРЕПОЛНЕНИЕ БУФЕРА"},
    {E::ERR_PIN_INVALID, "НЕВЕРНЫЙ ПИН"},
    {E::ERR_CHANNEL_IN_USE, "КАНАЛ ЗАНЯТ"},
    {E::ERR_MSG_PROTOCOL_ID, "НЕВЕРНЫЙ ID ПРОТОКОЛА СООБЩЕНИЯ"},
    {E::ERR_INVALID_FILTER_ID, "НЕВЕРНЫЙ ID ФИЛЬТРА"},
    {E::ERR_NO_FLOW_CONTROL, "НЕТ УПРАВЛЕНИЯ ПОТОКОМ"},
    {E::ERR_NOT_UNIQUE, "НЕ УНИКАЛЬНО"},
    {E::ERR_INVALID_BAUDRATE, "НЕВЕРНАЯ СКОРОСТЬ"},
    {E::ERR_INVALID_DEVICE_ID, "НЕВЕРНЫЙ ID УСТРОЙСТВА"},
    {E::ERR_PIN_IN_USE, "ПИНЫ УЖЕ ИСПОЛЬЗУЮТСЯ"},
}};
}  // namespace

QString j2534_error_name(uint32_t code) {
  for (const auto& [value, text] : kNames) {
    if (value == code) {
      return QString::fromUtf8(text);
    }
  }
  // Only the digits are upper-cased, so the prefix keeps its small x. Two is a minimum width: 300
  // gives 0x12C, uncut.
  return QStringLiteral("Неизвестная ошибка 0x") +
         QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace tarkvel
