// The widget-free side of the traffic window: the three traffic views' states, the
// queues that the append operations fill and the flush drains, and the building of
// traffic records with their changed-byte flags.
#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "adapter/j2534_abi.h"
#include "traffic/ordered_pending_map.h"
#include "traffic/running_log_guard.h"
#include "traffic/traffic_record.h"

namespace tarkvel {

// A traffic view: the text "all" or the channel key of pins 6/14 or 3/11.
using ViewKey = std::variant<QString, uint16_t>;
inline const QString TRAFFIC_VIEW_ALL = QStringLiteral("all");

// Column counts of a CAN row (with INFO) and of a UDS row.
constexpr int CAN_COLUMN_COUNT = 8;
constexpr int UDS_COLUMN_COUNT = 9;

// Per-view record of what the view has counted, compared and not yet shown.
struct TrafficState {
  QHash<RowKey, int64_t> counts;
  QHash<RowKey, QByteArray> last_payloads;
  OrderedPendingMap<RowKey, PendingRow> pending_updates;
  std::deque<PendingRow> pending_rows;

  bool has_pending() const { return !pending_updates.empty() || !pending_rows.empty(); }
};

// A map with exactly the three view keys, in the order all, 6/14, 3/11.
template <typename T>
class ViewMap {
 public:
  using Entry = std::pair<ViewKey, T>;

  ViewMap()
      : entries_{{Entry{TRAFFIC_VIEW_ALL, T{}}, Entry{J2534_PIN_CAN_06_14, T{}},
                  Entry{J2534_PIN_CAN_03_11, T{}}}} {}

  static std::optional<std::size_t> index_of(const ViewKey& key) {
    if (const QString* text = std::get_if<QString>(&key)) {
      return *text == TRAFFIC_VIEW_ALL ? std::optional<std::size_t>(0) : std::nullopt;
    }
    switch (std::get<uint16_t>(key)) {
      case J2534_PIN_CAN_06_14:
        return 1;
      case J2534_PIN_CAN_03_11:
        return 2;
      default:
        return std::nullopt;
    }
  }
  bool contains(const ViewKey& key) const { return index_of(key).has_value(); }
  // Only the three view keys may be asked for.
  T& operator[](const ViewKey& key) { return entries_[*index_of(key)].second; }
  const T& operator[](const ViewKey& key) const { return entries_[*index_of(key)].second; }
  T& at_index(std::size_t i) { return entries_[i].second; }
  const T& at_index(std::size_t i) const { return entries_[i].second; }
  static constexpr std::size_t size() { return 3; }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::array<Entry, 3> entries_;
};

class TrafficPipeline {
 public:
  static TrafficState _new_traffic_state() { return TrafficState{}; }

  // The views a frame of that channel goes to: all first, then the channel's own view.
  std::vector<ViewKey> _traffic_view_keys_for_channel(std::optional<uint16_t> channel_key) const;
  TrafficState& _traffic_state(const ViewKey& view_key) { return traffic_states[view_key]; }

  // Flags of a new payload against the view's last payload of the key, which it
  // then replaces; absent bytes give absent flags and leave the last payload alone.
  std::optional<QBitArray> _compute_changed_flags(const ViewKey& view_key, const RowKey& key,
                                                  const std::optional<QByteArray>& bytes);
  TrafficRecord _build_traffic_record(const ViewKey& view_key, const RowKey& key, const QStringList& cols,
                                      std::optional<int> trace_index);

  // Queueing, after the filter test: grouped mode counts and merges per row key,
  // running-log mode queues every row while the log takes rows. Short lists are
  // padded to the column count.
  void queue_traffic(QStringList cols, std::optional<int> trace_index, std::optional<uint16_t> channel_key,
                     bool grouped);
  void queue_request(QStringList cols, std::optional<int> trace_index);
  void queue_uds(QStringList cols, bool grouped);

  // The flush's batches: at most n of the oldest entries of a queue, removed from
  // it; traffic entries already built into records.
  std::vector<std::pair<RowKey, TrafficRecord>> take_grouped_records(const ViewKey& view_key, std::size_t n);
  std::vector<TrafficRecord> take_log_records(const ViewKey& view_key, std::size_t n);

  // Rewrites the time text (column 0) of every row still queued, for a new time
  // format: rows shown later must read like the rows already shown.
  void rewrite_pending_times(const std::function<QString(const QString&)>& retime);

  bool has_pending() const;
  // Fresh states for all three views.
  void reset_traffic_states();
  void reset_request_queue() { pending_request_rows.clear(); }
  // The UDS queues, row map and counts.
  void reset_uds_state();
  // The rows that wait for the running log of the traffic views and the UDS table.
  void drop_log_rows();

  ViewMap<TrafficState> traffic_states;
  std::deque<PendingRow> pending_request_rows;
  std::deque<QStringList> pending_uds_rows;
  OrderedPendingMap<UdsRowKey, QStringList> pending_uds_updates;
  QHash<UdsRowKey, int> uds_rows;
  QHash<UdsRowKey, int64_t> uds_counts;
  // Whether running-log rows (traffic views and UDS table) are still taken.
  RunningLogGuard running_log_guard;
};

}  // namespace tarkvel
