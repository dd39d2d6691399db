#include "shell/update_manifest.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/constants.h"
#include "app/json_read.h"  // JSON_MAX_DEPTH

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

using Json = nlohmann::ordered_json;

// What a value of the manifest is to the reader, which decides what of it is
// kept: everything of a candidate member, only the members that name the
// program's entry or a candidate, or nothing.
enum class Role {
  Entry,     // the document, or the first element of an array that is one
  AppEntry,  // the APP_ID member of an entry object
  Whole,     // a version, address or notes candidate: kept as it is
  Skipped,
};

constexpr std::array<const char*, 4> kVersionNames = {"latest_version", "version", "latest", "app_version"};
constexpr std::array<const char*, 4> kUrlNames = {"download_url", "url", "download", "link"};
constexpr std::array<const char*, 3> kNotesNames = {"notes", "changelog", "message"};

bool is_candidate_name(const std::string& key) {
  const auto matches = [&key](const char* name) { return key == name; };
  return std::any_of(kVersionNames.begin(), kVersionNames.end(), matches) ||
         std::any_of(kUrlNames.begin(), kUrlNames.end(), matches) ||
         std::any_of(kNotesNames.begin(), kNotesNames.end(), matches);
}

// Reads a manifest in one pass into a value that holds only what
// _extract_update_info looks at. An ordered object finds its keys by a linear
// search, so building the whole document would take time quadratic in its
// members; here every kept object has a key index of its own while it is
// read, members that the reader never looks at are dropped as they come, and
// a stop request ends the reading between two tokens.
class ManifestSax {
 public:
  explicit ManifestSax(const std::function<bool()>& stop) : stop_(stop), app_id_(APP_ID.toStdString()) {}

  bool stopped() const { return stopped_; }
  Json& result() { return root_; }

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
  bool string(std::string& v) { return value(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    if (!go_on()) {
      return false;
    }
    Level& level = levels_.back();
    level.slot = nullptr;
    level.slot_role = Role::Skipped;
    const Role role = member_role(level.role, key);
    if (level.container == nullptr || role == Role::Skipped) {
      return true;
    }
    // A repeated key keeps its first place and takes the last value, as the
    // ordered object's own insert does.
    auto& members = level.container->get_ref<Json::object_t&>();
    const auto [it, added] = level.index.try_emplace(key, members.size());
    if (added) {
      members.Container::emplace_back(std::move(key), Json());
    }
    level.slot = &members.Container::operator[](it->second).second;
    level.slot_role = role;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Level {
    Json* container = nullptr;  // nullptr: skipped
    Role role = Role::Skipped;
    std::unordered_map<std::string, std::size_t> index;  // objects: key to place
    Json* slot = nullptr;                                // objects: where the next value goes
    Role slot_role = Role::Skipped;
    std::size_t elements = 0;  // arrays: elements seen
  };

  Role member_role(Role parent, const std::string& key) const {
    switch (parent) {
      case Role::Whole:
        return Role::Whole;
      case Role::Entry:
        if (key == app_id_) {
          return Role::AppEntry;
        }
        return is_candidate_name(key) ? Role::Whole : Role::Skipped;
      case Role::AppEntry:
        return is_candidate_name(key) ? Role::Whole : Role::Skipped;
      case Role::Skipped:
        break;
    }
    return Role::Skipped;
  }

  static Role element_role(Role parent, std::size_t position) {
    switch (parent) {
      case Role::Whole:
        return Role::Whole;
      case Role::Entry:
        // Only the first element can be the entry.
        return position == 0 ? Role::Entry : Role::Skipped;
      case Role::AppEntry:  // only whether it is an object counts
      case Role::Skipped:
        break;
    }
    return Role::Skipped;
  }

  bool go_on() {
    if (stop_ && stop_()) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  // Where a new value goes and what it is to the reader; nullptr: dropped.
  std::pair<Json*, Role> place(Json&& v) {
    if (levels_.empty()) {
      root_ = std::move(v);
      return {&root_, Role::Entry};
    }
    Level& level = levels_.back();
    if (level.container == nullptr) {
      return {nullptr, Role::Skipped};
    }
    if (level.container->is_object()) {
      Json* slot = std::exchange(level.slot, nullptr);
      if (slot == nullptr) {
        return {nullptr, Role::Skipped};
      }
      *slot = std::move(v);
      return {slot, level.slot_role};
    }
    const Role role = element_role(level.role, level.elements++);
    if (role == Role::Skipped) {
      return {nullptr, Role::Skipped};
    }
    auto& elements = level.container->get_ref<Json::array_t&>();
    elements.push_back(std::move(v));
    return {&elements.back(), role};
  }

  bool value(Json&& v) {
    if (!go_on()) {
      return false;
    }
    place(std::move(v));
    return true;
  }

  bool open(Json&& empty) {
    // Deeper documents do not read, as with parse_json_limited.
    if (!go_on() || levels_.size() >= static_cast<std::size_t>(JSON_MAX_DEPTH)) {
      return false;
    }
    const auto [container, role] = place(std::move(empty));
    Level level;
    level.container = role == Role::Skipped ? nullptr : container;
    level.role = role;
    levels_.push_back(std::move(level));
    return true;
  }

  bool close() {
    if (!go_on()) {
      return false;
    }
    levels_.pop_back();
    return true;
  }

  const std::function<bool()>& stop_;
  const std::string app_id_;
  Json root_;
  std::vector<Level> levels_;
  bool stopped_ = false;
};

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
    info.version = first_present(*entry, kVersionNames);
    info.download_url = first_present(*entry, kUrlNames);
    info.notes = first_present(*entry, kNotesNames);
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

ManifestReading read_update_manifest(const QByteArray& body, const std::function<bool()>& stop) {
  ManifestReading reading;
  // nlohmann accepts a byte-order mark; a manifest must not carry one.
  if (body.size() > UPDATE_MANIFEST_MAX_BYTES || body.startsWith("\xEF\xBB\xBF")) {
    return reading;
  }
  ManifestSax sax(stop);
  const bool parsed = Json::sax_parse(body.constData(), body.constData() + body.size(), &sax);
  if (sax.stopped()) {
    reading.outcome = ManifestReading::Outcome::Stopped;
    return reading;
  }
  // Malformed, or too deep a document.
  if (!parsed) {
    return reading;
  }
  return manifest_reading(_extract_update_info(sax.result()));
}

ManifestReading manifest_reading(const UpdateInfo& info) {
  ManifestReading reading;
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
