/*
 * Splits 29-bit identifiers into their J1939 fields, derives PGNs from them, and writes two kinds
 * of payload as text. It also loads the user's PGN names from a JSON object into a PgnNameMap,
 * which keeps the entries in order and an index beside them for lookup. Identifiers out of range
 * and payloads that are too short give an empty result.
 */
#include "decode/j1939.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "adapter/channel_settings.h"
#include "app/constants.h"
#include "app/file_util.h"
#include "app/json_read.h"

namespace tarkvel {

std::optional<J1939CanIdInfo> parse_j1939_can_id(std::optional<uint32_t> can_id) {
  // A value up to 0x7FF is taken for an 11-bit identifier, even if it was sent as a 29-bit one,
  // because the number alone cannot tell them apart.
  if (!can_id || *can_id <= 0x7FF || *can_id > 0x1FFFFFFF) {
    return std::nullopt;
  }
  const uint32_t id = *can_id;
  // 0x18FEF700 splits into priority 6, reserved 0, data page 0, PF 0xFE, PS 0xF7 and source
  // address 0.
  const int priority = static_cast<int>((id >> 26) & 7);
  const int reserved = static_cast<int>((id >> 25) & 1);
  const int data_page = static_cast<int>((id >> 24) & 1);
  const int pf = static_cast<int>((id >> 16) & 0xFF);
  const int ps = static_cast<int>((id >> 8) & 0xFF);
  const int sa = static_cast<int>(id & 0xFF);
  // Priority, the reserved bit and the source address do not enter the PGN; data page 1 adds
  // 0x10000.
  const uint32_t base = static_cast<uint32_t>(data_page) * 0x10000 + static_cast<uint32_t>(pf) * 0x100;
  // Below 240 PS is a destination address and stays out of the PGN: 0x18EA00F9 gives 0xEA00 with
  // destination 0. From 240 on PS extends the group and is added: PF 0xFE and PS 0xF7 give 0xFEF7.
  if (pf < 240) {
    return J1939CanIdInfo{id, priority,    reserved, data_page, pf, ps, sa, base, QStringLiteral("PDU1"),
                          ps, std::nullopt};
  }
  return J1939CanIdInfo{id,
                        priority,
                        reserved,
                        data_page,
                        pf,
                        ps,
                        sa,
                        base + static_cast<uint32_t>(ps),
                        QStringLiteral("PDU2"),
                        std::nullopt,
                        ps};
}

uint32_t _j1939_pgn(uint32_t can_id) {
  if (const auto info = parse_j1939_can_id(can_id)) {
    return info->pgn;
  }
  const uint32_t pf = (can_id >> 16) & 0xFF;
  const uint32_t ps = (can_id >> 8) & 0xFF;
  return pf < 240 ? pf * 0x100 : pf * 0x100 + ps;
}

QString _runtime_dir() {
  // applicationDirPath needs an application object. Before one exists, the folder is taken from
  // the link that Linux keeps to the running executable.
  if (QCoreApplication::instance() != nullptr) {
    return QCoreApplication::applicationDirPath();
  }
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

void PgnNameMap::insert_or_assign(int64_t pgn, const QString& name) {
  // index_ maps a PGN to its position in entries_. Entries are only appended or renamed in place,
  // so stored positions stay valid; removing or sorting entries would break them.
  const auto it = index_.find(pgn);
  if (it != index_.end()) {
    entries_[it->second].second = name;
    return;
  }
  // The size is read before the append, when it equals the position the new entry is about to get.
  index_.emplace(pgn, entries_.size());
  entries_.emplace_back(pgn, name);
}

std::optional<QString> PgnNameMap::find(int64_t pgn) const {
  const auto it = index_.find(pgn);
  if (it == index_.end()) {
    return std::nullopt;
  }
  return entries_[it->second].second;
}

namespace {

// A string is taken without its quotes and null becomes empty; other values are written as compact
// JSON, so the number 12 gives "12". The replace handler substitutes invalid UTF-8 where dump
// would otherwise throw.
QString json_text(const nlohmann::ordered_json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  if (value.is_null()) {
    return QString();
  }
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

PgnNameMap load_j1939_pgn_map(const QString& path) {
  const QString file_path = path.isEmpty() ? QDir(_runtime_dir()).filePath(J1939_PGN_MAP_NAME) : path;
  PgnNameMap names;
  // Only a regular file is read: a pipe or a device could block or never end.
  QFile file(file_path);
  if (!open_regular_file(file, QIODevice::ReadOnly).ok()) {
    return names;
  }
  // readAll reports a failure only through error(), so that is checked before the bytes are used.
  const QByteArray bytes = file.readAll();
  // nlohmann skips a byte-order mark; the map file must not have one.
  if (file.error() != QFileDevice::NoError || bytes.startsWith("\xEF\xBB\xBF")) {
    return names;
  }
  const auto doc = parse_json_limited(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!doc.is_object()) {
    return names;
  }
  for (const auto& [key, value] : doc.items()) {
    // A key that is no integer skips its own entry and leaves the others in place.
    const auto pgn = parse_int_literal(QString::fromStdString(key));
    if (!pgn) {
      continue;
    }
    QString name;
    if (value.is_object()) {
      const auto member = value.find("name");
      name = member != value.end() ? json_text(*member) : QString();
    } else {
      name = json_text(value);
    }
    name = name.trimmed();
    // A blank name is not stored, so it cannot overwrite an earlier name of the same PGN.
    if (!name.isEmpty()) {
      names.insert_or_assign(*pgn, name);
    }
  }
  return names;
}

QString _format_j1939_name(const QByteArray& payload) {
  if (payload.size() < 8) {
    return QString();
  }
  uint64_t v = 0;
  // The NAME is sent least significant byte first, so the loop starts at payload[7], which ends up
  // in bits 56 to 63. Bytes after the eighth are ignored.
  for (int i = 7; i >= 0; --i) {
    v = (v << 8) | static_cast<uint8_t>(payload[i]);
  }
  // Takes width bits starting at bit first: field(21, 11) reads bits 21 to 31. The width must stay
  // below 64 for the mask shift to be defined.
  auto field = [v](int first, int width) {
    return QString::number((v >> first) & ((uint64_t{1} << width) - 1));
  };
  return QStringLiteral("ИМЯ: Произв=") + field(21, 11) + QStringLiteral(" ID=") + field(0, 21) +
         QStringLiteral(" Функц=") + field(40, 8) + QStringLiteral(" ЭкзЭБУ=") + field(32, 3) +
         QStringLiteral(" ЭкзФунк=") + field(35, 5) + QStringLiteral(" СистТС=") + field(49, 7) +
         QStringLiteral(" ЭкзСистТС=") + field(56, 4) + QStringLiteral(" ГрИндустр=") + field(60, 3) +
         QStringLiteral(" ПроизвАдрес=") + field(63, 1);
}

QString _format_fef7_voltage(const QByteArray& payload) {
  if (payload.size() < 6) {
    return QString();
  }
  const int lo = static_cast<uint8_t>(payload[4]);
  const int hi = static_cast<uint8_t>(payload[5]);
  // Both bytes 0xFF mean that the value is not available, so no voltage is shown.
  if (lo == 0xFF && hi == 0xFF) {
    return QString();
  }
  // One step is 0.05 V, low byte first: F0 00 gives 240 * 0.05 = 12.00.
  const double volts = (lo + hi * 256) * 0.05;
  return QStringLiteral("Напряжение: ") + QString::number(volts, 'f', 2) + QStringLiteral(" В");
}

}  // namespace tarkvel
