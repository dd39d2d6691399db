/*
 * Builds the update address from a compile-time host and holds the display names of UDS services
 * and negative response codes, which lookup_code_name searches. These objects are filled during
 * static initialization, so static initializers in other source files must not rely on them.
 */
#include "app/constants.h"

namespace tarkvel {

#ifndef TARKVEL_UPDATE_HOST
#define TARKVEL_UPDATE_HOST ""
#endif

// The scheme and the slash are added here, so the macro must be a quoted host name without either.
const QString UPDATE_INFO_URL =
    QStringLiteral(TARKVEL_UPDATE_HOST).isEmpty()
        ? QString()
        : QStringLiteral("https://") + QStringLiteral(TARKVEL_UPDATE_HOST) + QStringLiteral("/Tarkv2.json");

const CodeNameTable UDS_SERVICE_NAMES = {
    {0x10, QStringLiteral("Диагностическая сессия")},
    {0x11, QStringLiteral("Сброс ЭБУ")},
    {0x14, QStringLiteral("Очистка DTC")},
    {0x19, QStringLiteral("Чтение DTC")},
    {0x22, QStringLiteral("Чтение DID")},
    {0x27, QStringLiteral("Security Access")},
    {0x2E, QStringLiteral("Запись DID")},
    {0x31, QStringLiteral("Routine Control")},
    {0x3E, QStringLiteral("Tester Present")},
};

const CodeNameTable UDS_NRC_NAMES = {
    {0x10, QStringLiteral("Общий отказ")},
    {0x11, QStringLiteral("Сервис не поддерживается")},
    {0x12, QStringLiteral("Подсервис не поддерживается")},
    {0x13, QStringLiteral("Неверный формат")},
    {0x31, QStringLiteral("Выход за пределы")},
    {0x33, QStringLiteral("Доступ запрещен")},
    {0x35, QStringLiteral("Неверный ключ")},
    {0x36, QStringLiteral("Превышено число попыток")},
    {0x37, QStringLiteral("Требуется пауза")},
    {0x78, QStringLiteral("Ответ ожидается")},
};

// The caller's table decides the meaning: 0x31 is "Routine Control" among the services but "Выход
// за пределы" among the response codes.
std::optional<QString> lookup_code_name(const CodeNameTable& table, uint8_t code) {
  for (const auto& [key, name] : table) {
    if (key == code) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace tarkvel
