/*
 * Holds the records of a traffic table and serves their texts, font, trace index and payload bytes
 * to the view. Records are either appended one row each or merged by key, where a known key
 * replaces its row's content in place. A key gets an integer id when first seen, and a vector
 * indexed by that id gives the key's last row, so after a sort only integers are rewritten and no
 * texts are hashed again. Clearing sets the old rows aside in constant time, and
 * release_cleared_rows destroys them later in slices sized by the caller.
 */
#include "traffic/traffic_table_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "traffic/number_text.h"
#include "traffic/row_text.h"

namespace tarkvel {

TrafficTableModel::TrafficTableModel(const QStringList& labels, const QMap<QString, QString>& tooltips,
                                     const QFont& font, int trace_index_role, int data_bytes_role,
                                     int changed_bytes_role, QObject* parent)
    : QAbstractTableModel(parent),
      _labels(labels),
      _tooltips(tooltips),
      _font(font),
      _trace_index_role(trace_index_role),
      _data_bytes_role(data_bytes_role),
      _changed_bytes_role(changed_bytes_role),
      _font_variant(font) {}

int TrafficTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : _labels.size();
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  const int row = index.row();
  if (row < 0 || row >= rowCount()) {
    return {};
  }
  const TrafficRecord& record = _rows[static_cast<std::size_t>(row)].record;
  const int column = index.column();
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // A column outside the stored texts reads as an empty text.
    return column >= 0 && column < record.cols.size() ? record.cols.at(column) : QString();
  }
  if (role == Qt::FontRole) {
    return _font_variant;
  }
  if (role == _trace_index_role && column == 0) {
    return record.trace_index ? QVariant(*record.trace_index) : QVariant();
  }
  if (role == _data_bytes_role && column == COL_DATA) {
    // Absent bytes come back as an invalid QVariant, which a reader can tell from an empty
    // payload.
    return record.data_bytes ? QVariant(*record.data_bytes) : QVariant();
  }
  if (role == _changed_bytes_role && column == COL_DATA) {
    return record.changed_bytes ? QVariant(*record.changed_bytes) : QVariant();
  }
  return {};
}

QVariant labelled_header_data(const QStringList& labels, const QMap<QString, QString>& tooltips, int section,
                              Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= labels.size()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return labels.at(section);
  }
  if (role == Qt::ToolTipRole) {
    // Tooltips are found by label text, not by column number; a label without an entry gives an
    // empty text.
    return tooltips.value(labels.at(section));
  }
  return {};
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return labelled_header_data(_labels, _tooltips, section, orientation, role);
}

void TrafficTableModel::clear_rows() {
  beginResetModel();
  if (!_rows.empty()) {
    // The size is added before the move empties the deque. A table without rows adds no batch, so
    // the list of cleared batches holds no empty ones.
    _cleared_rows += _rows.size();
    _cleared.push_back(std::move(_rows));
  }
  // A moved-from deque is valid but its content is unspecified, so it is cleared explicitly.
  _rows.clear();
  // Ids are indices into _rows_by_key, so both containers have to be emptied together; numbering
  // then starts again at 0.
  _key_ids.clear();
  _rows_by_key.clear();
  endResetModel();
}

std::size_t TrafficTableModel::release_cleared_rows(std::size_t max_rows) {
  std::size_t freed = 0;
  // One call may span batches: with 500 and 300 rows waiting and a limit of 600, it frees the
  // first batch and 100 rows of the second, leaving 200.
  while (freed < max_rows && !_cleared.empty()) {
    std::deque<Row>& batch = _cleared.front();
    const std::size_t n = std::min(max_rows - freed, batch.size());
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
    freed += n;
    if (batch.empty()) {
      _cleared.pop_front();
    }
  }
  _cleared_rows -= freed;
  if (freed > 0) {
    // glibc keeps small freed blocks unmerged until a request of 1 KiB or more,
    // which then merges all of them: asked for here, each slice pays for its own
    // blocks, not a later request, perhaps seconds of them, in an idle window.
    void* volatile merge = std::malloc(4096);
    // The volatile pointer keeps the compiler from removing a malloc and free pair whose memory is
    // never used.
    std::free(merge);
  }
  return freed;
}

void TrafficTableModel::set_display_font(const QFont& font) {
  _font = font;
  _font_variant = QVariant(font);
  if (!_rows.empty()) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, std::max(0, columnCount() - 1)), {Qt::FontRole});
  }
}

// Every stored row ends up with one text per label: with 8 labels, a list of 6 gains two empty
// texts and a list of 9 loses its last. Changes are made to the copy, as Qt's lists detach on
// writing.
TrafficRecord TrafficTableModel::_normalize_record(const TrafficRecord& record) const {
  TrafficRecord out{record.cols, record.trace_index, record.data_bytes, record.changed_bytes, record.key};
  // A list of the right length stays shared with the caller's.
  if (out.cols.size() < _labels.size()) {
    out.cols.reserve(_labels.size());
    while (out.cols.size() < _labels.size()) {
      out.cols.append(QString());
    }
  } else if (out.cols.size() > _labels.size()) {
    out.cols.erase(out.cols.begin() + _labels.size(), out.cols.end());
  }
  return out;
}

TrafficTableModel::Row TrafficTableModel::make_row(TrafficRecord record) {
  Row row;
  row.can_id = _record_can_id(record);
  if (record.key) {
    auto it = _key_ids.find(*record.key);
    if (it == _key_ids.end()) {
      // The new id is the vector's size before the push, so it is also the index of the slot added
      // next. The slot stays -1, meaning no row yet, until append_rows fills it.
      it = _key_ids.insert(*record.key, static_cast<int>(_rows_by_key.size()));
      _rows_by_key.push_back(-1);
    }
    row.key_id = *it;
  }
  // The record is moved last, because its ID text and key are read above.
  row.record = std::move(record);
  return row;
}

void TrafficTableModel::append_rows(std::vector<Row> rows) {
  if (rows.empty()) {
    return;
  }
  const int start = rowCount();
  beginInsertRows(QModelIndex(), start, start + static_cast<int>(rows.size()) - 1);
  for (Row& row : rows) {
    if (row.key_id >= 0) {
      // The size before the push is the row number this row is about to get. When a key repeats,
      // the later row wins: keys A, B, A appended to 10 rows leave A at 12.
      _rows_by_key[static_cast<std::size_t>(row.key_id)] = static_cast<int>(_rows.size());
    }
    _rows.push_back(std::move(row));
  }
  endInsertRows();
}

void TrafficTableModel::append_records(const std::vector<TrafficRecord>& records) {
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (const TrafficRecord& record : records) {
    rows.push_back(make_row(_normalize_record(record)));
  }
  append_rows(std::move(rows));
}

// Replaces the rows of known keys and appends the rest, returning true only when rows were
// appended, which is when a sorted order can break. Each key should come once per call: a new key
// given twice gets two rows, and the map then points to the later one.
bool TrafficTableModel::upsert_records(const std::vector<std::pair<RowKey, TrafficRecord>>& records) {
  if (records.empty()) {
    return false;
  }
  std::vector<std::pair<int, TrafficRecord>> updates;
  std::vector<TrafficRecord> added;
  for (const auto& [key, given] : records) {
    TrafficRecord record = _normalize_record(given);
    record.key = key;
    // Looked up in the map as it stood when the call began: new rows come later.
    if (const auto row = row_for_key(key)) {
      updates.emplace_back(*row, std::move(record));
    } else {
      added.push_back(std::move(record));
    }
  }
  const int last_column = columnCount() - 1;
  for (auto& [row, record] : updates) {
    // The row's key_id needs no change, since the row was found through that same key.
    Row& stored = _rows[static_cast<std::size_t>(row)];
    stored.can_id = _record_can_id(record);
    stored.record = std::move(record);
    // Each updated row is announced separately, as the updated rows need not be neighbours.
    emit dataChanged(index(row, 0), index(row, last_column));
  }
  if (added.empty()) {
    return false;
  }
  std::vector<Row> rows;
  rows.reserve(added.size());
  for (TrafficRecord& record : added) {
    rows.push_back(make_row(std::move(record)));
  }
  append_rows(std::move(rows));
  return true;
}

int64_t TrafficTableModel::_record_can_id(const TrafficRecord& record) {
  if (record.cols.size() < 3) {
    // A row with too few texts or an unreadable ID counts as 0, so it sorts next to identifier 0.
    return 0;
  }
  return parse_hex_number(QStringView(record.cols.at(COL_ID)).trimmed()).value_or(0);
}

void TrafficTableModel::sort_by_can_id() {
  if (_rows.size() < 2) {
    return;
  }
  emit layoutAboutToBeChanged();
  // Ties keep their order through the row number.
  std::vector<std::pair<int64_t, uint32_t>> order;
  order.reserve(_rows.size());
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    // Sorting small pairs avoids moving whole records about: identifiers 0x7E8, 0x100, 0x7E8 in
    // rows 0 to 2 give the order 1, 0, 2.
    order.emplace_back(_rows[i].can_id, static_cast<uint32_t>(i));
  }
  std::sort(order.begin(), order.end());
  std::deque<Row> sorted;
  for (const auto& entry : order) {
    // Each row number occurs once in the order, so no row is moved from twice.
    sorted.push_back(std::move(_rows[entry.second]));
  }
  _rows = std::move(sorted);
  // The map is rebuilt before layoutChanged, so that code reacting to the signal finds keys at
  // their new rows.
  _rebuild_row_map();
  emit layoutChanged();
}

void TrafficTableModel::_rebuild_row_map() {
  // The slots are reset but not removed, because the ids in _key_ids still point to them. Walking
  // upwards lets the last row of a repeated key win, as in append_rows.
  std::fill(_rows_by_key.begin(), _rows_by_key.end(), -1);
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    if (_rows[i].key_id >= 0) {
      _rows_by_key[static_cast<std::size_t>(_rows[i].key_id)] = static_cast<int>(i);
    }
  }
}

std::optional<int> TrafficTableModel::row_for_key(const RowKey& key) const {
  const auto it = _key_ids.constFind(key);
  if (it == _key_ids.constEnd()) {
    return std::nullopt;
  }
  const int row = _rows_by_key[static_cast<std::size_t>(*it)];
  // A known key can still have no row: its slot is -1 between make_row and append_rows.
  if (row < 0 || row >= rowCount()) {
    return std::nullopt;
  }
  return row;
}

const TrafficRecord* TrafficTableModel::record_at(int row) const {
  if (row < 0 || row >= rowCount()) {
    return nullptr;
  }
  // Appending leaves the elements of a deque in place, so the pointer survives it; it must not be
  // kept across a sort or a clear.
  return &_rows[static_cast<std::size_t>(row)].record;
}

std::optional<RowKey> TrafficTableModel::row_key(int row) const {
  const TrafficRecord* record = record_at(row);
  return record ? record->key : std::nullopt;
}

QString TrafficTableModel::text_at(int row, int column) const {
  const TrafficRecord* record = record_at(row);
  if (!record || column < 0 || column >= record->cols.size()) {
    return QString();
  }
  return record->cols.at(column);
}

QVariant TrafficTableModel::role_at(int row, int column, int role) const {
  return data(index(row, column), role);
}

void TrafficTableModel::set_text(int row, int column, const QString& value) {
  if (row < 0 || row >= rowCount()) {
    return;
  }
  Row& stored = _rows[static_cast<std::size_t>(row)];
  if (column < 0 || column >= stored.record.cols.size()) {
    return;
  }
  // Writing detaches the list, so a record elsewhere that shares these texts keeps its own.
  stored.record.cols[column] = value;
  if (column == COL_ID) {
    // The cached number has to follow the text for the next sort. The row does not move now, and
    // the record's key stays as it was, so row_for_key still finds it under that key.
    stored.can_id = _record_can_id(stored.record);
  }
  const QModelIndex cell = index(row, column);
  // Without a list of roles, Qt takes every role of the cell as changed.
  emit dataChanged(cell, cell);
}

}  // namespace tarkvel
