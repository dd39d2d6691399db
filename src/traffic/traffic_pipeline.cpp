/*
 * Queues traffic, request and UDS rows between their arrival and the flush that shows them. A
 * traffic row is copied into the all view and, where its channel has one, into that channel's
 * view, each with its own counts, queues and last payloads. Grouped rows are counted on arrival
 * and merged per key; log rows wait singly and are taken only while the guard allows it.
 * Changed-byte flags are worked out when a row leaves its queue, so they compare it with the row
 * last taken for that key, not with the one that arrived before it.
 */
#include "traffic/traffic_pipeline.h"

#include <algorithm>

#include "traffic/row_text.h"

namespace tarkvel {

namespace {

// The view indices of a channel's frames: the all view, then the channel's own.
std::pair<std::size_t, std::optional<std::size_t>> view_indices(std::optional<uint16_t> channel_key) {
  if (!channel_key) {
    return {0, std::nullopt};
  }
  // A channel without a view of its own gives an empty second index, so its frames reach the all
  // view only.
  return {0, ViewMap<TrafficState>::index_of(ViewKey(*channel_key))};
}

void pad_to(QStringList& cols, int count) {
  while (cols.size() < count) {
    cols.append(QString());
  }
}

// Sets the COUNT text (the last) without detaching a list that already holds it.
void set_last_text(QStringList& cols, const QString& text) {
  if (cols.isEmpty() || cols.constLast() == text) {
    return;
  }
  cols.last() = text;
}

RowKey row_key_of(const QStringList& cols) {
  // QStringList::value gives an empty text for a missing column, so a short row still gets a key.
  return {cols.value(COL_DIR), cols.value(COL_ID)};
}

}  // namespace

std::vector<ViewKey> TrafficPipeline::_traffic_view_keys_for_channel(
    std::optional<uint16_t> channel_key) const {
  std::vector<ViewKey> keys{TRAFFIC_VIEW_ALL};
  if (channel_key && traffic_states.contains(ViewKey(*channel_key))) {
    keys.emplace_back(*channel_key);
  }
  return keys;
}

std::optional<QBitArray> TrafficPipeline::_compute_changed_flags(const ViewKey& view_key, const RowKey& key,
                                                                 const std::optional<QByteArray>& bytes) {
  if (!bytes) {
    return std::nullopt;
  }
  // The payloads are kept per view: draining one view leaves the comparisons of the others
  // untouched.
  QHash<RowKey, QByteArray>& last = _traffic_state(view_key).last_payloads;
  const int n = bytes->size();
  auto it = last.find(key);
  if (it == last.end()) {
    // The first payload of a key has nothing to differ from, so no byte is flagged.
    last.insert(key, *bytes);
    return QBitArray(n, false);
  }
  // Payloads of different lengths are not paired byte by byte: 3 bytes after 8 give three set
  // flags, even if the first three are equal.
  if (it->size() != n) {
    *it = *bytes;
    return QBitArray(n, true);
  }
  // For equal lengths only differing places are set: 01 02 03 after 01 FF 03 sets bit 1 alone.
  QBitArray flags(n, false);
  const char* prev = it->constData();
  const char* now = bytes->constData();
  for (int i = 0; i < n; ++i) {
    if (prev[i] != now[i]) {
      flags.setBit(i);
    }
  }
  *it = *bytes;
  return flags;
}

// Building a record also replaces the view's last payload for the key, so it has to happen once
// per row and in queue order; a second build of the same row would find no changes.
TrafficRecord TrafficPipeline::_build_traffic_record(const ViewKey& view_key, const RowKey& key,
                                                     const QStringList& cols,
                                                     std::optional<int> trace_index) {
  TrafficRecord record;
  record.data_bytes = parse_data_bytes(cols.value(COL_DATA));
  record.changed_bytes = _compute_changed_flags(view_key, key, record.data_bytes);
  record.key = key;
  record.cols = cols;
  record.trace_index = trace_index;
  return record;
}

void TrafficPipeline::queue_traffic(QStringList cols, std::optional<int> trace_index,
                                    std::optional<uint16_t> channel_key, bool grouped) {
  // Grouped rows get past a closed guard; only log rows are refused.
  if (!grouped && !running_log_guard.taking_rows()) {
    return;
  }
  // Padding comes first because set_last_text writes into whatever text is last: with 6 texts
  // given, the count must land in the eighth column and not over the sixth text.
  pad_to(cols, CAN_COLUMN_COUNT);
  const RowKey key = row_key_of(cols);
  const auto [first, second] = view_indices(channel_key);
  for (const std::optional<std::size_t> view : {std::optional<std::size_t>(first), second}) {
    if (!view) {
      continue;
    }
    TrafficState& state = traffic_states.at_index(*view);
    // Each view's copy shares the texts; only a changed COUNT text is its own.
    QStringList copy = cols;
    if (grouped) {
      // A new key starts at 0. The count is kept apart from the queued row, so three frames before
      // a flush leave one pending row with COUNT 3, and the first frame after it gives 4.
      int64_t& count = state.counts[key];
      ++count;
      set_last_text(copy, QString::number(count));
      state.pending_updates.insert_or_replace(key, PendingRow{std::move(copy), trace_index});
    } else {
      set_last_text(copy, QString());
      state.pending_rows.push_back(PendingRow{std::move(copy), trace_index});
    }
  }
}

void TrafficPipeline::queue_request(QStringList cols, std::optional<int> trace_index) {
  pad_to(cols, CAN_COLUMN_COUNT);
  pending_request_rows.push_back(PendingRow{std::move(cols), trace_index});
}

void TrafficPipeline::queue_uds(QStringList cols, bool grouped) {
  if (!grouped && !running_log_guard.taking_rows()) {
    return;
  }
  pad_to(cols, UDS_COLUMN_COUNT);
  if (grouped) {
    // at() must not go past the end of a list; the padding above guarantees these columns.
    UdsRowKey key{cols.at(1), cols.at(2), cols.at(3)};
    int64_t& count = uds_counts[key];
    ++count;
    set_last_text(cols, QString::number(count));
    pending_uds_updates.insert_or_replace(key, std::move(cols));
  } else {
    set_last_text(cols, QString());
    pending_uds_rows.push_back(std::move(cols));
  }
}

std::vector<std::pair<RowKey, TrafficRecord>> TrafficPipeline::take_grouped_records(const ViewKey& view_key,
                                                                                    std::size_t n) {
  auto taken = _traffic_state(view_key).pending_updates.take_front(n);
  std::vector<std::pair<RowKey, TrafficRecord>> out;
  out.reserve(taken.size());
  for (auto& [key, row] : taken) {
    // The record is built before the key is moved out, since building reads it.
    TrafficRecord record = _build_traffic_record(view_key, key, row.cols, row.trace_index);
    out.emplace_back(std::move(key), std::move(record));
  }
  return out;
}

std::vector<TrafficRecord> TrafficPipeline::take_log_records(const ViewKey& view_key, std::size_t n) {
  auto taken = take_front(_traffic_state(view_key).pending_rows, n);
  std::vector<TrafficRecord> out;
  out.reserve(taken.size());
  for (PendingRow& row : taken) {
    // The log queue stores no keys, so the key is read from the texts again. Log and grouped rows
    // share the view's last payloads, so a row taken in one mode is compared with one taken in the
    // other.
    out.push_back(_build_traffic_record(view_key, row_key_of(row.cols), row.cols, row.trace_index));
  }
  return out;
}

void TrafficPipeline::rewrite_pending_times(const std::function<QString(const QString&)>& retime) {
  auto rewrite = [&retime](QStringList& cols) {
    if (!cols.isEmpty()) {
      cols.front() = retime(cols.front());
    }
  };
  auto rewrite_row = [&rewrite](PendingRow& row) { rewrite(row.cols); };
  // Each view holds its own copies, so all of them are visited. Only column 0 changes, and neither
  // row key contains it, so the grouped queues keep valid keys.
  for (auto& entry : traffic_states) {
    entry.second.pending_updates.for_each_value(rewrite_row);
    std::for_each(entry.second.pending_rows.begin(), entry.second.pending_rows.end(), rewrite_row);
  }
  std::for_each(pending_request_rows.begin(), pending_request_rows.end(), rewrite_row);
  std::for_each(pending_uds_rows.begin(), pending_uds_rows.end(), rewrite);
  pending_uds_updates.for_each_value(rewrite);
}

bool TrafficPipeline::has_pending() const {
  for (const auto& entry : traffic_states) {
    if (entry.second.has_pending()) {
      return true;
    }
  }
  return !pending_request_rows.empty() || !pending_uds_rows.empty() || !pending_uds_updates.empty();
}

void TrafficPipeline::reset_traffic_states() {
  for (auto& entry : traffic_states) {
    // Counts and last payloads go along with the queues: the next grouped frame of a key counts as
    // 1 and its first payload shows no changed bytes.
    entry.second = _new_traffic_state();
  }
}

void TrafficPipeline::reset_uds_state() {
  pending_uds_rows.clear();
  pending_uds_updates.clear();
  uds_rows.clear();
  uds_counts.clear();
}

void TrafficPipeline::drop_log_rows() {
  for (auto& entry : traffic_states) {
    // Grouped updates and their counts stay queued.
    entry.second.pending_rows.clear();
  }
  pending_uds_rows.clear();
}

}  // namespace tarkvel
