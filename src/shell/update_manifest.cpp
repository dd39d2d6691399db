#include "shell/update_manifest.h"

#include <algorithm>
#include <array>

#include "app/constants.h"
#include "app/json_read.h"

namespace tarkvel {

namespace {

// Python's truth test, which the manifest rules follow: null, false, zero
// and empty texts and containers count as absent.
bool is_present(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
      return false;
    case nlohmann::ordered_json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
      return value.get<int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned:
      return value.get<uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float:
      return value.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string:
      // empty() of a JSON string is always false: it counts containers only.
      return !value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
    case nlohmann::ordered_json::value_t::binary:
      return !value.empty();
  }
  return false;
}

template <size_t N>
std::optional<nlohmann::ordered_json> first_present(const nlohmann::ordered_json& entry,
                                                    const std::array<const char*, N>& names) {
  for (const char* name : names) {
    const auto it = entry.find(name);
    if (it != entry.end() && is_present(*it)) {
      return *it;
    }
  }
  return std::nullopt;
}

bool is_disguising_control(char16_t c) {
  return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

std::vector<QString> _parse_version(const std::optional<QString>& value) {
  std::vector<QString> parts;
  if (!value) {
    return parts;
  }
  QString run;
  const auto close_run = [&] {
    if (run.isEmpty()) {
      return;
    }
    int first = 0;
    while (first < run.size() - 1 && run[first] == QLatin1Char('0')) {
      ++first;
    }
    parts.push_back(run.mid(first));
    run.clear();
  };
  for (const QChar c : *value) {
    // Any script's decimal digit counts, kept as its ASCII digit.
    if (c.isDigit()) {
      run.append(QLatin1Char(static_cast<char>('0' + c.digitValue())));
    } else {
      close_run();
    }
  }
  close_run();
  return parts;
}

bool _is_version_newer(const QString& current, const QString& latest) {
  const std::vector<QString> current_parts = _parse_version(current);
  const std::vector<QString> latest_parts = _parse_version(latest);
  if (latest_parts.empty()) {
    return false;
  }
  if (current_parts.empty()) {
    return true;
  }
  const size_t length = std::max(current_parts.size(), latest_parts.size());
  const QString zero = QStringLiteral("0");
  for (size_t i = 0; i < length; ++i) {
    const QString& a = i < current_parts.size() ? current_parts[i] : zero;
    const QString& b = i < latest_parts.size() ? latest_parts[i] : zero;
    // Without leading zeros the longer run is the larger number.
    if (a.size() != b.size()) {
      return b.size() > a.size();
    }
    const int order = QString::compare(a, b);
    if (order != 0) {
      return order < 0;
    }
  }
  return false;
}

UpdateInfo _extract_update_info(const nlohmann::ordered_json& payload) {
  // Arrays nest without limit in principle; walk down without recursion.
  const nlohmann::ordered_json* entry = &payload;
  while (entry->is_array() && !entry->empty()) {
    entry = &entry->front();
  }
  UpdateInfo info;
  if (entry->is_object()) {
    const auto inner = entry->find(APP_ID.toStdString());
    if (inner != entry->end() && inner->is_object()) {
      entry = &*inner;
    }
    static const std::array<const char*, 4> version_names = {"latest_version", "version", "latest",
                                                             "app_version"};
    static const std::array<const char*, 4> url_names = {"download_url", "url", "download", "link"};
    static const std::array<const char*, 3> notes_names = {"notes", "changelog", "message"};
    info.version = first_present(*entry, version_names);
    info.download_url = first_present(*entry, url_names);
    info.notes = first_present(*entry, notes_names);
  } else if (entry->is_string()) {
    info.version = *entry;
  }
  return info;
}

QString update_value_text(const nlohmann::ordered_json& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  // dump gives the shortest form that reads back the same number: 1.40 is 1.4.
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString clean_update_text(const QString& text, int max_chars, bool keep_line_feeds) {
  QString normalised = text;
  if (keep_line_feeds) {
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  QString cleaned;
  cleaned.reserve(std::min(normalised.size(), max_chars + 1));
  for (const QChar c : normalised) {
    if (cleaned.size() >= max_chars) {
      cleaned.append(QChar(0x2026));
      break;
    }
    const char16_t code = c.unicode();
    const bool control = c.category() == QChar::Other_Control || is_disguising_control(code);
    if (control && !(keep_line_feeds && code == u'\n')) {
      cleaned.append(QChar(0xFFFD));
    } else {
      cleaned.append(c);
    }
  }
  return cleaned;
}

ManifestReading read_update_manifest(const QByteArray& body) {
  ManifestReading reading;
  // nlohmann accepts a byte-order mark; a manifest must not carry one.
  if (body.size() > UPDATE_MANIFEST_MAX_BYTES || body.startsWith("\xEF\xBB\xBF")) {
    return reading;
  }
  // Too deep a document does not read either.
  const nlohmann::ordered_json payload =
      parse_json_limited(body.constData(), static_cast<std::size_t>(body.size()));
  if (payload.is_discarded()) {
    return reading;
  }
  const UpdateInfo info = _extract_update_info(payload);
  if (!info.version) {
    reading.outcome = ManifestReading::Outcome::NoVersion;
    return reading;
  }
  reading.outcome = ManifestReading::Outcome::Version;
  reading.version = clean_update_text(update_value_text(*info.version), UPDATE_VERSION_MAX_CHARS, false);
  if (info.download_url) {
    reading.download_url = update_value_text(*info.download_url);
  }
  if (info.notes) {
    reading.notes = clean_update_text(update_value_text(*info.notes), UPDATE_NOTES_MAX_CHARS, true);
  }
  return reading;
}

}  // namespace tarkvel
