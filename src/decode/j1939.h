// J1939 identifier fields, PGNs and the user's table of PGN names.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/records.h"

namespace tarkvel {

// The J1939 fields of an identifier from 0x800 to 0x1FFFFFFF; nothing otherwise.
std::optional<J1939CanIdInfo> parse_j1939_can_id(std::optional<uint32_t> can_id);

// The PGN of any identifier: the J1939 PGN where the identifier parses, else
// PF and PS alone (every 11-bit identifier gives 0).
uint32_t _j1939_pgn(uint32_t can_id);

// The folder of the running program, absolute.
QString _runtime_dir();

// PGN names in file order; a later entry for the same PGN replaces the name
// and keeps the place of the first.
class PgnNameMap {
 public:
  void insert_or_assign(int64_t pgn, const QString& name);
  std::optional<QString> find(int64_t pgn) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<int64_t, QString>>& entries() const { return entries_; }
  bool operator==(const PgnNameMap& o) const { return entries_ == o.entries_; }
  bool operator!=(const PgnNameMap& o) const { return !(*this == o); }

 private:
  std::vector<std::pair<int64_t, QString>> entries_;
  std::unordered_map<int64_t, size_t> index_;
};

// Reads the PGN name map; without a path, j1939_pgn_map.json in the program's
// folder. A missing or malformed file, one that starts with a byte-order mark,
// or a top level that is no object gives an empty map.
PgnNameMap load_j1939_pgn_map(const QString& path = QString());

// The NAME of an address claim, or an empty text for fewer than 8 bytes.
QString _format_j1939_name(const QByteArray& payload);

// The battery potential of PGN 0xFEF7, or an empty text.
QString _format_fef7_voltage(const QByteArray& payload);

}  // namespace tarkvel
