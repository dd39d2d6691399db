/*
 * Builds the list of PassThru drivers from folders of JSON files. One function names the folders;
 * the other reads a single folder, parses each file within a size limit and keeps the entries that
 * have both a name and a library path.
 */
#include "platform/passthru_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/json_read.h"

namespace tarkvel {

namespace {

constexpr qint64 kMaxEntryBytes = 1 << 20;  // a driver entry is a few lines

// The text form of one value: texts as stored, numbers and booleans as their
// JSON text; anything else (missing, null, arrays, objects) reads as empty.
QString value_text(const nlohmann::ordered_json& v) {
  if (v.is_string()) {
    return QString::fromStdString(v.get<std::string>());
  }
  if (v.is_number() || v.is_boolean()) {
    return QString::fromStdString(v.dump());
  }
  return QString();
}

// "Name" and the like, or the upper-case spelling of other Linux drivers.
QString read_value(const nlohmann::ordered_json& entry, const char* name, const char* other_spelling) {
  // The first key with a non-empty text wins, so an empty "Name" still falls through to "NAME".
  for (const char* key : {name, other_spelling}) {
    const auto it = entry.find(key);
    if (it != entry.end()) {
      const QString text = value_text(*it);
      if (!text.isEmpty()) {
        return text;
      }
    }
  }
  return QString();
}

}  // namespace

QStringList passthru_registry_dirs() {
  const QString configured = qEnvironmentVariable("TARKVEL_PASSTHRU_DIRS");
  if (!configured.isEmpty()) {
    QStringList dirs;
    // A value of only ":" splits into empty parts and gives an empty list, not the default
    // folders.
    for (const QString& dir : configured.split(QLatin1Char(':'))) {
      if (!dir.isEmpty()) {
        dirs << dir;
      }
    }
    return dirs;
  }
  return {QStringLiteral("/etc/passthru"), QDir::homePath() + QStringLiteral("/.passthru")};
}

std::vector<J2534Device> read_passthru_registry_dir(const QString& dir) {
  std::vector<J2534Device> devices;
  QDir folder(dir);
  // QDir takes an empty path as the current directory, so that case is turned away here.
  if (dir.isEmpty() || !folder.exists()) {
    return devices;
  }
  QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable);
  // Plain QString comparison makes the order case-sensitive: "B.json" comes before "a.json".
  std::sort(names.begin(), names.end());
  for (const QString& name : names) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes) {
      continue;
    }
    const QByteArray bytes = file.read(kMaxEntryBytes);
    const auto entry = parse_json_limited(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (entry.is_discarded() || !entry.is_object()) {
      continue;
    }
    J2534Device device{read_value(entry, "Name", "NAME"),
                       read_value(entry, "FunctionLibrary", "FUNCTION_LIB"),
                       read_value(entry, "Vendor", "VENDOR"), read_value(entry, "Version", "VERSION")};
    // Vendor and version may stay empty; only the name and the library path are required.
    if (!device.name.isEmpty() && !device.dll_path.isEmpty()) {
      devices.push_back(std::move(device));
    }
  }
  return devices;
}

}  // namespace tarkvel
