// The read-only model behind one traffic view: its rows in display order and a map
// from each row key to its row, so grouped traffic replaces its row in place.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "traffic/traffic_record.h"

namespace tarkvel {

// The header of a table model: each column's label, and its tooltip by label.
QVariant labelled_header_data(const QStringList& labels, const QMap<QString, QString>& tooltips, int section,
                              Qt::Orientation orientation, int role);

class TrafficTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  TrafficTableModel(const QStringList& labels, const QMap<QString, QString>& tooltips, const QFont& font,
                    int trace_index_role, int data_bytes_role, int changed_bytes_role,
                    QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Empties the model at once; the rows themselves are freed later, by
  // release_cleared_rows: freeing millions of rows at once would hold the window
  // for seconds.
  void clear_rows();
  // Frees up to max_rows of the rows cleared so far, oldest first; gives how many.
  std::size_t release_cleared_rows(std::size_t max_rows);
  std::size_t cleared_rows_left() const { return _cleared_rows; }
  void set_display_font(const QFont& font);
  // One insertion notification for the whole batch.
  void append_records(const std::vector<TrafficRecord>& records);
  // Replaces the rows of known keys in place and appends the rest; true when rows were added.
  bool upsert_records(const std::vector<std::pair<RowKey, TrafficRecord>>& records);
  // Stable ascending sort by identifier, signalled as a layout change.
  void sort_by_can_id();
  std::optional<int> row_for_key(const RowKey& key) const;
  std::optional<RowKey> row_key(int row) const;
  QString text_at(int row, int column) const;
  QVariant role_at(int row, int column, int role) const;
  void set_text(int row, int column, const QString& value);
  // The stored record itself, or nullptr.
  const TrafficRecord* record_at(int row) const;

  TrafficRecord _normalize_record(const TrafficRecord& record) const;
  void _rebuild_row_map();
  // The sort key: the ID text (column 2) read as hexadecimal, 0 when it is not.
  static int64_t _record_can_id(const TrafficRecord& record);

  // A stored row: its record, the record's sort key and the number of its key in
  // _key_ids (-1 without a key), kept beside it so that a sort of many rows reads
  // neither texts nor hashes.
  struct Row {
    TrafficRecord record;
    int64_t can_id = 0;
    int key_id = -1;
  };

  QStringList _labels;
  QMap<QString, QString> _tooltips;
  QFont _font;
  int _trace_index_role;
  int _data_bytes_role;
  int _changed_bytes_role;
  // A deque: a running log grows to millions of rows, and a vector moving them
  // all to a new buffer at each doubling would hold the window for a tenth of a
  // second and more.
  std::deque<Row> _rows;
  // Record key to its key number, and the row each key number is mapped to: the
  // key map, in two steps.
  QHash<RowKey, int> _key_ids;
  std::vector<int> _rows_by_key;
  // The rows of each clear not yet freed, and how many they are.
  std::deque<std::deque<Row>> _cleared;
  std::size_t _cleared_rows = 0;

 private:
  Row make_row(TrafficRecord record);
  void append_rows(std::vector<Row> rows);

  // The font as a variant, made once: data() hands it out for every cell.
  QVariant _font_variant;
};

}  // namespace tarkvel
