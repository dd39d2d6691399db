// The update manifest: reading the JSON document that announces the newest
// version, and comparing version texts. Pure functions, usable on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tarkvel {

// A manifest body above this size is not read.
constexpr int UPDATE_MANIFEST_MAX_BYTES = 1024 * 1024;
// Texts from the manifest are cut to these lengths before they are shown or logged.
constexpr int UPDATE_VERSION_MAX_CHARS = 100;
constexpr int UPDATE_NOTES_MAX_CHARS = 2000;

// Version, download address and notes as the manifest holds them; each value
// keeps its JSON type, none when the manifest gives none.
struct UpdateInfo {
  std::optional<nlohmann::ordered_json> version;
  std::optional<nlohmann::ordered_json> download_url;
  std::optional<nlohmann::ordered_json> notes;
};

// The runs of decimal digits of a version text, left to right, each without
// its leading zeros ("05" gives "5", "000" gives "0"). Kept as digit strings,
// so numbers of any length compare exactly.
std::vector<QString> _parse_version(const std::optional<QString>& value);

// `latest` announces a later version than `current`: the digit runs compared
// as numbers from the first, the shorter list padded with zeros. A `latest`
// without digits is never newer; any `latest` with digits is newer than a
// `current` without.
bool _is_version_newer(const QString& current, const QString& latest);

// The entry for this program in a decoded manifest: an object (its APP_ID
// member when that is an object), the first element of a non-empty array
// (however deeply arrays nest), or a bare string as the version.
UpdateInfo _extract_update_info(const nlohmann::ordered_json& payload);

// A string unchanged, a number in its shortest decimal form, anything else
// as compact JSON.
QString update_value_text(const nlohmann::ordered_json& value);

// Control characters (and the line and bidirectional controls that could
// disguise a text) replaced by U+FFFD, line feeds kept when asked; cut to
// `max_chars` with "…" at the end.
QString clean_update_text(const QString& text, int max_chars, bool keep_line_feeds);

// A manifest body read as the update check reads it.
struct ManifestReading {
  enum class Outcome {
    InvalidJson,  // too large, a byte-order mark, nested too deeply or not JSON
    NoVersion,
    Version,
    Stopped,  // `stop` asked for it before the reading ended
  };
  Outcome outcome = Outcome::InvalidJson;
  QString version;        // cleaned text form, with Outcome::Version
  QVariant download_url;  // a non-empty QString, or null
  QVariant notes;         // a cleaned QString, or null
};
// Linear in the body's size, however many members it holds. `stop` (when
// given) is asked between tokens; true ends the reading as Stopped.
ManifestReading read_update_manifest(const QByteArray& body, const std::function<bool()>& stop = {});

// What the check takes of a manifest's update information: NoVersion or
// Version, with the texts cleaned and cut.
ManifestReading manifest_reading(const UpdateInfo& info);

}  // namespace tarkvel
