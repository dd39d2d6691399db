// The loaded DBC database of the traffic window: load texts, a bounded decode
// cache, the J1939 fallback by PGN and the texts of decoded values.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbc/dbc_database.h"

namespace tarkvel {

struct DbcSignalValue {
  const QString name;
  const QString value;  // with the unit

  bool operator==(const DbcSignalValue& o) const { return name == o.name && value == o.value; }
  bool operator!=(const DbcSignalValue& o) const { return !(*this == o); }
};

struct DbcDecodeResult {
  const QString message_name;
  const uint32_t frame_id;  // the database message's own identifier
  const int expected_dlc;
  const int actual_dlc;
  const bool is_extended_frame;
  // Named so because Qt reserves `signals` as a keyword.
  const std::vector<DbcSignalValue> decoded_signals;

  bool operator==(const DbcDecodeResult& o) const {
    return message_name == o.message_name && frame_id == o.frame_id && expected_dlc == o.expected_dlc &&
           actual_dlc == o.actual_dlc && is_extended_frame == o.is_extended_frame &&
           decoded_signals == o.decoded_signals;
  }
  bool operator!=(const DbcDecodeResult& o) const { return !(*this == o); }
};

// Exactly one of the two is present. Repeated decodes of a cached frame share
// the one result.
using DbcDecodePair = std::pair<std::shared_ptr<const DbcDecodeResult>, std::optional<QString>>;

class DbcRuntime {
 public:
  static constexpr size_t DECODE_CACHE_LIMIT = 65536;
  // A larger DBC file is refused unread, as a trace is: the text and the parse
  // of one take several times its size.
  static constexpr int64_t DBC_MAX_BYTES = int64_t{128} * 1024 * 1024;

  // A file read and indexed, or why it could not be: made on any thread, then
  // taken in whole by take(), so nothing but the swap happens where it is shown.
  struct Loaded {
    bool ok = false;
    bool too_large = false;  // refused for its size
    QString message;         // the text load_file returns
    QString path;            // absolute
    std::shared_ptr<const dbc::Database> database;
    std::map<uint32_t, std::vector<const dbc::Message*>> j1939_pgn_index;
  };

  DbcRuntime() = default;

  void clear();
  QString get_loaded_path() const { return _loaded_path; }
  bool has_database() const { return _database != nullptr; }
  std::shared_ptr<const dbc::Database> database() const { return _database; }
  std::pair<bool, QString> load_file(const QString& path);
  // `cancelled` is asked on the way; true stops the read, which then fails.
  static Loaded read_file(const QString& path, int64_t max_bytes = DBC_MAX_BYTES,
                          std::function<bool()> cancelled = {});
  // What load_file does once the file is read: a success replaces the database,
  // the path, the caches and the index; a failure clears.
  std::pair<bool, QString> take(Loaded loaded);

  // The INFO text of a CAN row: the message name and its first two decoded
  // signals (empty without a database or a message). Remembered per identifier:
  // the same bytes, or bytes that leave the shown signals' raw values and the
  // count of decoded signals as they were, give the same text without a decode.
  QString brief(uint32_t can_id, const QByteArray& payload);
  // The message name, then `count` (at most two) name=value items and "..." for
  // more, cut to 120 characters.
  static QString _brief_text(const QString& message_name, const std::pair<QString, QString>* shown,
                             size_t count, bool more);

  DbcDecodePair decode_frame(uint32_t can_id, const QByteArray& payload = QByteArray());
  // Payload values are reduced to their low 8 bits.
  DbcDecodePair decode_frame(uint32_t can_id, const std::vector<int64_t>& payload);

  size_t decode_cache_size() const { return _decode_cache.size(); }
  size_t brief_memo_size() const { return _briefs.size(); }

  static bool _is_j1939_message(const dbc::Message& message);
  static std::optional<uint32_t> _extract_j1939_pgn(std::optional<int64_t> can_id);
  static const dbc::Message* _select_j1939_candidate(const std::vector<const dbc::Message*>& candidates,
                                                     uint32_t can_id);
  static QString _format_signal_value(const dbc::Value& value, const std::optional<QString>& unit);

 private:
  struct CacheKey {
    uint32_t can_id;
    QByteArray payload;
    bool operator==(const CacheKey& o) const { return can_id == o.can_id && payload == o.payload; }
  };
  struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const noexcept { return qHash(k.payload, k.can_id); }
  };
  // Least recently used first out, so a long run with changing data stays bounded.
  class DecodeCache {
   public:
    DecodeCache() = default;
    // The map points into the list, so a copy would point into the wrong one.
    DecodeCache(const DecodeCache&) = delete;
    DecodeCache& operator=(const DecodeCache&) = delete;
    DecodeCache(DecodeCache&&) = default;
    DecodeCache& operator=(DecodeCache&&) = default;

    const DbcDecodePair* find(const CacheKey& key);
    const DbcDecodePair& insert(const CacheKey& key, DbcDecodePair pair);
    size_t size() const { return map_.size(); }
    void clear();

   private:
    using Entry = std::pair<CacheKey, DbcDecodePair>;
    std::list<Entry> order_;  // most recent first
    std::unordered_map<CacheKey, std::list<Entry>::iterator, CacheKeyHash> map_;
  };

  // What brief() keeps per identifier.
  struct BriefMemo {
    const dbc::Message* message = nullptr;  // none: the identifier has no text
    bool has_text = false;
    QByteArray payload;
    int shown[2] = {-1, -1};  // signal indices of the shown values
    uint64_t shown_raw[2] = {0, 0};
    bool more = false;
    QString text;
  };

  const dbc::Message* _find_message(uint32_t can_id) const;
  const dbc::Message* _find_j1939_message(uint32_t can_id) const;
  static std::map<uint32_t, std::vector<const dbc::Message*>> _build_j1939_pgn_index(
      const dbc::Database& database);
  void _forget_decodes();
  QString _format_missing_message_error(uint32_t can_id) const;
  static std::vector<dbc::DecodedSignal> _decode_message(const dbc::Message& message,
                                                         const QByteArray& payload);

  std::shared_ptr<const dbc::Database> _database;
  QString _loaded_path;
  DecodeCache _decode_cache;
  std::map<uint32_t, std::vector<const dbc::Message*>> _j1939_pgn_index;
  std::unordered_map<uint32_t, BriefMemo> _briefs;
  std::vector<uint64_t> _raw;  // evaluate()'s buffers, kept between frames
  std::vector<char> _active;
};

}  // namespace tarkvel
