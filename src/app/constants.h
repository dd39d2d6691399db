// Module-level constants and display tables shared by every subsystem.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarkvel {

inline const QString CONFIG_NAME = QStringLiteral("config.json");
inline const QString APP_VERSION = QStringLiteral("1.36");
inline const QString APP_ID = QStringLiteral("MOXTREL_CAN");
inline const QString APP_DATA_DIR_NAME = QStringLiteral("TARKVEL_APP");
inline const QStringList LEGACY_APP_DATA_DIR_NAMES = {QStringLiteral("MOXTREL_CAN")};
// Empty when the build sets no update host: the check then makes no request.
extern const QString UPDATE_INFO_URL;
constexpr int UPDATE_CHECK_TIMEOUT = 8;  // seconds
inline const QString J1939_PGN_MAP_NAME = QStringLiteral("j1939_pgn_map.json");
inline const QString EVENT_LOG_NAME = QStringLiteral("moxtrel.log");

// Ordered tables: (code, display name) in the order they are listed.
using CodeNameTable = std::vector<std::pair<uint8_t, QString>>;
extern const CodeNameTable UDS_SERVICE_NAMES;
extern const CodeNameTable UDS_NRC_NAMES;

// Name of a code in one of the tables above, or nothing.
std::optional<QString> lookup_code_name(const CodeNameTable& table, uint8_t code);

}  // namespace tarkvel
