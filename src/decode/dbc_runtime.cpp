/*
 * Turns CAN identifiers and payloads into message names, formatted signal values and short row
 * texts with the help of a loaded DBC database. read_file() builds a complete result without
 * touching an instance, and take() swaps it in. A lookup tries the exact identifier first, then
 * the J1939 PGN through an index made at load time. Full decodes go into a least-recently-used
 * cache and row texts into a memo per identifier. The memos and the index point into the database,
 * so they must be replaced whenever it is.
 */
#include "decode/dbc_runtime.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarkvel {

namespace {

QString hex(uint64_t v) {
  return QString::number(v, 16).toUpper();
}

QString double_text(double d) {
  if (std::isnan(d)) {
    return QStringLiteral("nan");
  }
  if (std::isinf(d)) {
    return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  }
  // The largest double has 309 digits before the point, so the text, a sign and the terminator
  // fit.
  char buf[400];
  if (d == std::trunc(d)) {
    if (d == 0) {
      return QStringLiteral("0");  // also -0.0
    }
    // Below 2^63 the cast is defined and exact; larger whole numbers have to be printed from the
    // double itself.
    if (std::fabs(d) < 9223372036854775808.0) {
      return QString::number(static_cast<int64_t>(d));
    }
    // glibc prints every digit of the integral value.
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return QString::fromLatin1(buf);
  }
  std::snprintf(buf, sizeof buf, "%.6f", d);
  QString text = QString::fromLatin1(buf);
  // The point stops this loop, so zeros of the whole part survive: 2.5 prints as "2.500000" and
  // ends as "2.5", while 10.0000001 prints as "10.000000" and ends as "10".
  while (text.endsWith('0')) {
    text.chop(1);
  }
  if (text.endsWith('.')) {
    text.chop(1);
  }
  // A tiny negative value rounds to zero; it carries no sign on screen.
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

}  // namespace

const DbcDecodePair* DbcRuntime::DecodeCache::find(const CacheKey& key) {
  const auto it = map_.find(key);
  if (it == map_.end()) {
    return nullptr;
  }
  // splice() relinks the node without copying it, so the iterator held by the map stays valid.
  order_.splice(order_.begin(), order_, it->second);
  return &it->second->second;
}

// The key must not be present yet, which callers ensure by calling find() first. With a duplicate,
// the map would keep its old iterator while the list gained a second entry. The returned reference
// lasts until the entry is evicted or the cache is cleared.
const DbcDecodePair& DbcRuntime::DecodeCache::insert(const CacheKey& key, DbcDecodePair pair) {
  if (map_.size() >= DECODE_CACHE_LIMIT) {
    // The map entry goes first, because its key is read from the list node that is removed next.
    map_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(key, std::move(pair));
  map_.emplace(key, order_.begin());
  return order_.front().second;
}

void DbcRuntime::DecodeCache::clear() {
  map_.clear();
  order_.clear();
}

void DbcRuntime::clear() {
  _database.reset();
  _loaded_path.clear();
  _forget_decodes();
  _j1939_pgn_index.clear();
}

void DbcRuntime::_forget_decodes() {
  _decode_cache.clear();
  _briefs.clear();
}

std::pair<bool, QString> DbcRuntime::load_file(const QString& path) {
  return take(read_file(path));
}

DbcRuntime::Loaded DbcRuntime::read_file(const QString& path, int64_t max_bytes,
                                         std::function<bool()> cancelled) {
  // ok stays false until the very end, so each early return is a failure that carries its own
  // message.
  Loaded out;
  if (path.isEmpty()) {
    out.message = QStringLiteral("Путь к DBC не указан.");
    return out;
  }
  out.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!QFileInfo::exists(out.path)) {
    out.message = QStringLiteral("DBC файл не найден: ") + out.path;
    return out;
  }
  dbc::LoadLimits limits;
  limits.max_bytes = max_bytes;
  limits.cancelled = std::move(cancelled);
  dbc::LoadResult loaded = dbc::Database::load_file(out.path, limits);
  if (loaded.too_large) {
    out.too_large = true;
    out.message = QStringLiteral("Ошибка загрузки DBC: файл больше предела в %1 байт").arg(max_bytes);
    return out;
  }
  if (!loaded.database) {
    out.message = QStringLiteral("Ошибка загрузки DBC: ") + loaded.error;
    return out;
  }
  out.ok = true;
  out.message = QStringLiteral("DBC загружен: ") + out.path;
  // The index holds plain pointers to messages. They survive the moves here and in take(), since
  // those move the owning pointer and not the Database itself.
  out.j1939_pgn_index = _build_j1939_pgn_index(*loaded.database);
  out.database = std::move(loaded.database);
  return out;
}

std::pair<bool, QString> DbcRuntime::take(Loaded loaded) {
  if (!loaded.ok) {
    // A failed load also drops the database that was in use before, so the old one doesn't stay
    // active behind an error message.
    clear();
    return {false, loaded.message};
  }
  _database = std::move(loaded.database);
  _loaded_path = loaded.path;
  _j1939_pgn_index = std::move(loaded.j1939_pgn_index);
  // The memos still point to messages of the replaced database and the cached decodes describe it,
  // so neither may outlive the swap.
  _forget_decodes();
  return {true, loaded.message};
}

QString DbcRuntime::brief(uint32_t can_id, const QByteArray& payload) {
  if (!_database) {
    return QString();
  }
  auto it = _briefs.find(can_id);
  if (it == _briefs.end()) {
    if (_briefs.size() >= DECODE_CACHE_LIMIT) {
      _briefs.clear();  // a scan over many identifiers; the ones in use come back at once
    }
    it = _briefs.emplace(can_id, BriefMemo{}).first;
    // A null result is remembered too, so an unknown identifier costs one lookup and not one per
    // frame.
    it->second.message = _find_message(can_id);
  }
  BriefMemo& memo = it->second;
  if (memo.message == nullptr) {
    return QString();
  }
  // has_text is needed because a new memo holds an empty payload: a first frame without data would
  // otherwise match it and return an empty text.
  if (memo.has_text && memo.payload == payload) {
    return memo.text;
  }
  const dbc::Message& message = *memo.message;
  const std::vector<dbc::Signal>& list = message.signal_list();
  // The buffers only grow. Entries past this message's signal count may be left over from another
  // message, so the loop below stops at list.size().
  if (_raw.size() < list.size()) {
    _raw.resize(list.size());
    _active.resize(list.size());
  }
  message.evaluate(payload, _raw.data(), _active.data());
  int shown[2] = {-1, -1};
  uint64_t shown_raw[2] = {0, 0};
  size_t count = 0;
  bool more = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!_active[i]) {
      continue;
    }
    // Only a third active signal sets more. With signals 0, 3 and 5 active, 0 and 3 are shown and
    // the search ends at 5.
    if (count == 2) {
      more = true;
      break;
    }
    shown[count] = static_cast<int>(i);
    shown_raw[count] = _raw[i];
    ++count;
  }
  // Stored before the comparison below, so that a repeat of this payload is caught by the quicker
  // test above even when the text stays the same.
  memo.payload = payload;
  // Indices are compared as well as raw values, because another signal may become active with the
  // same raw value and would need a different name in the text.
  if (memo.has_text && memo.more == more && std::equal(shown, shown + 2, memo.shown) &&
      std::equal(shown_raw, shown_raw + 2, memo.shown_raw)) {
    return memo.text;  // only bytes that are not shown changed
  }
  std::pair<QString, QString> parts[2];
  for (size_t k = 0; k < count; ++k) {
    const dbc::Signal& s = list[static_cast<size_t>(shown[k])];
    parts[k] = {s.name, _format_signal_value(dbc::physical_value(s, shown_raw[k]), s.unit)};
  }
  memo.has_text = true;
  std::copy(shown, shown + 2, memo.shown);
  std::copy(shown_raw, shown_raw + 2, memo.shown_raw);
  memo.more = more;
  memo.text = _brief_text(message.name(), parts, count, more);
  return memo.text;
}

QString DbcRuntime::_brief_text(const QString& message_name, const std::pair<QString, QString>* shown,
                                size_t count, bool more) {
  if (count == 0) {
    return message_name;
  }
  QString text = message_name + QStringLiteral(": ");
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) {
      text += QStringLiteral(", ");
    }
    text += shown[k].first + QLatin1Char('=') + shown[k].second;
  }
  if (more) {
    text += QStringLiteral(", ...");
  }
  // Fewer UTF-16 units than the limit are also fewer characters.
  const QVector<uint> ucs4 = text.size() > 120 ? text.toUcs4() : QVector<uint>();
  // Counted in code points, so the cut can't split a surrogate pair. 117 characters and three dots
  // make 120; spaces removed before the dots make it shorter.
  if (ucs4.size() > 120) {
    QString cut = QString::fromUcs4(ucs4.constData(), 117);
    while (!cut.isEmpty() && cut.back().isSpace()) {
      cut.chop(1);
    }
    text = cut + QStringLiteral("...");
  }
  return text;
}

DbcDecodePair DbcRuntime::decode_frame(uint32_t can_id, const std::vector<int64_t>& payload) {
  QByteArray bytes;
  bytes.reserve(static_cast<int>(payload.size()));
  for (const int64_t v : payload) {
    // The mask also covers negative and oversized values: -1 becomes 0xFF and 256 becomes 0x00.
    bytes.append(static_cast<char>(static_cast<uint8_t>(v & 0xFF)));
  }
  return decode_frame(can_id, bytes);
}

DbcDecodePair DbcRuntime::decode_frame(uint32_t can_id, const QByteArray& payload) {
  if (!_database) {
    // This answer isn't cached, so it can't linger once a database is loaded.
    return {nullptr, QStringLiteral("DBC не загружен.")};
  }
  const CacheKey key{can_id, payload};
  if (const DbcDecodePair* hit = _decode_cache.find(key)) {
    return *hit;
  }
  const dbc::Message* message = _find_message(can_id);
  if (message == nullptr) {
    // Misses are cached like results. Their text depends only on the identifier and the index, and
    // the cache is emptied whenever the index changes.
    return _decode_cache.insert(key, {nullptr, _format_missing_message_error(can_id)});
  }
  std::vector<DbcSignalValue> values;
  for (const dbc::DecodedSignal& d : _decode_message(*message, payload)) {
    values.push_back({d.signal->name, _format_signal_value(d.value, d.signal->unit)});
  }
  // After a match by PGN, the frame_id stored here can differ from the can_id asked for, for
  // example in priority or source address.
  auto result = std::make_shared<const DbcDecodeResult>(
      DbcDecodeResult{message->name(), message->frame_id(), message->length(),
                      static_cast<int>(payload.size()), message->is_extended_frame(), std::move(values)});
  return _decode_cache.insert(key, {std::move(result), std::nullopt});
}

// Needs a loaded database, which brief() and decode_frame() check before calling. The exact match
// comes first, so a PGN shared by several messages doesn't hide one whose identifier fits fully.
const dbc::Message* DbcRuntime::_find_message(uint32_t can_id) const {
  if (const dbc::Message* exact = _database->find_message(can_id)) {
    return exact;
  }
  return _find_j1939_message(can_id);
}

const dbc::Message* DbcRuntime::_find_j1939_message(uint32_t can_id) const {
  if (_j1939_pgn_index.empty()) {
    return nullptr;
  }
  const auto pgn = _extract_j1939_pgn(can_id);
  if (!pgn) {
    return nullptr;
  }
  const auto it = _j1939_pgn_index.find(*pgn);
  if (it == _j1939_pgn_index.end() || it->second.size() != 1) {
    return nullptr;  // an ambiguous PGN never picks a message
  }
  return it->second.front();
}

std::map<uint32_t, std::vector<const dbc::Message*>> DbcRuntime::_build_j1939_pgn_index(
    const dbc::Database& database) {
  std::map<uint32_t, std::vector<const dbc::Message*>> index;
  for (const dbc::Message& m : database.messages()) {
    // Messages of other protocols stay out, so a plain extended identifier is never matched
    // loosely by its PGN bits.
    if (!_is_j1939_message(m)) {
      continue;
    }
    if (const auto pgn = _extract_j1939_pgn(m.frame_id())) {
      index[*pgn].push_back(&m);
    }
  }
  return index;
}

QString DbcRuntime::_format_missing_message_error(uint32_t can_id) const {
  const auto pgn = _extract_j1939_pgn(can_id);
  if (pgn && !_j1939_pgn_index.empty()) {
    const auto it = _j1939_pgn_index.find(*pgn);
    // Two or more candidates are reported as ambiguous, with their number. A single candidate
    // doesn't get here, since _find_j1939_message() would have returned it.
    if (it != _j1939_pgn_index.end() && it->second.size() >= 2) {
      return QStringLiteral("PGN 0x") + hex(*pgn) + QStringLiteral(": нет точного совпадения в DBC (") +
             QString::number(it->second.size()) + QStringLiteral(" кандидата).");
    }
    return QStringLiteral("ID 0x") + hex(can_id) + QStringLiteral(" / PGN 0x") + hex(*pgn) +
           QStringLiteral(" отсутствует в DBC.");
  }
  return QStringLiteral("ID 0x") + hex(can_id) + QStringLiteral(" отсутствует в DBC.");
}

std::vector<dbc::DecodedSignal> DbcRuntime::_decode_message(const dbc::Message& message,
                                                            const QByteArray& payload) {
  return message.decode(payload);
}

bool DbcRuntime::_is_j1939_message(const dbc::Message& message) {
  return message.protocol().trimmed().toLower() == QLatin1String("j1939");
}

std::optional<uint32_t> DbcRuntime::_extract_j1939_pgn(std::optional<int64_t> can_id) {
  // Identifiers in the 11-bit range carry no PGN, and values beyond 29 bits are not CAN
  // identifiers. The wide parameter type lets both limits be tested before the value is narrowed.
  if (!can_id || *can_id <= 0x7FF || *can_id > 0x1FFFFFFF) {
    return std::nullopt;
  }
  const auto id = static_cast<uint32_t>(*can_id);
  const uint32_t dp = (id >> 24) & 1;
  const uint32_t pf = (id >> 16) & 0xFF;
  const uint32_t ps = (id >> 8) & 0xFF;
  const uint32_t pgn = (dp << 16) | (pf << 8);
  // Below 240 the ps byte is a destination address and not part of the PGN: 0x18EAFFFE gives
  // 0xEA00. From 240 on it belongs to it: 0x18FEF100 gives 0xFEF1.
  return pf < 240 ? pgn : pgn | ps;
}

const dbc::Message* DbcRuntime::_select_j1939_candidate(const std::vector<const dbc::Message*>& candidates,
                                                        uint32_t can_id) {
  const uint32_t priority = (can_id >> 26) & 7;
  const uint32_t reserved = (can_id >> 25) & 1;
  const dbc::Message* best = nullptr;
  int best_score = -1;
  for (const dbc::Message* m : candidates) {
    const int score =
        (((m->frame_id() >> 26) & 7) == priority ? 2 : 0) + (((m->frame_id() >> 25) & 1) == reserved);
    if (score > best_score) {  // the first of equal scores stays
      best = m;
      best_score = score;
    }
  }
  return best;
}

QString DbcRuntime::_format_signal_value(const dbc::Value& value, const std::optional<QString>& unit) {
  QString text;
  // Whole numbers have their own branches, so large 64-bit values keep all their digits, which a
  // detour through double could lose.
  if (const auto* d = std::get_if<double>(&value)) {
    text = double_text(*d);
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    text = QString::number(*i);
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    text = QString::number(*u);
  } else {
    text = std::get<QString>(value);
  }
  // A lone dash of either kind counts as no unit. Otherwise 12.5 with unit V becomes "12.5 V", and
  // a text value gets its unit the same way.
  if (unit && !unit->isEmpty() && *unit != QStringLiteral("—") && *unit != QLatin1String("-")) {
    text += ' ' + *unit;
  }
  return text;
}

}  // namespace tarkvel
