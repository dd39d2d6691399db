// Records that travel through the traffic tables: row keys, queued rows and the
// traffic record a model row holds.
#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tarkvel {

// (DIR text, ID text): rows with equal keys are one grouped row.
using RowKey = std::pair<QString, QString>;

// (DIR, ID, PCI texts) of a UDS row: a grouped UDS table keeps one row per frame kind.
struct UdsRowKey {
  QString dir;
  QString id;
  QString pci;

  bool operator==(const UdsRowKey& o) const { return dir == o.dir && id == o.id && pci == o.pci; }
  bool operator!=(const UdsRowKey& o) const { return !(*this == o); }
};

inline uint qHash(const UdsRowKey& k, uint seed = 0) {
  return ::qHash(k.pci, ::qHash(k.id, ::qHash(k.dir, seed)));
}

// A row waiting for the flush: its column texts and the replay event that sent it.
struct PendingRow {
  QStringList cols;
  std::optional<int> trace_index;

  bool operator==(const PendingRow& o) const { return cols == o.cols && trace_index == o.trace_index; }
};

// One row of a traffic view. Absent members are empty optionals; the model stores
// and compares them but never interprets them.
struct TrafficRecord {
  QStringList cols;
  std::optional<int> trace_index;
  std::optional<QByteArray> data_bytes;
  std::optional<QBitArray> changed_bytes;
  std::optional<RowKey> key;

  bool operator==(const TrafficRecord& o) const {
    return cols == o.cols && trace_index == o.trace_index && data_bytes == o.data_bytes &&
           changed_bytes == o.changed_bytes && key == o.key;
  }
  bool operator!=(const TrafficRecord& o) const { return !(*this == o); }
};

}  // namespace tarkvel
