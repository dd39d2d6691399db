// The read-only model behind the trace table: the positions of the stored rows
// that pass the filter, their texts made only when the view asks for them.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "traffic/trace_rows.h"

namespace tarkvel {

class TraceTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `rows` must outlive the model.
  TraceTableModel(const TraceRows& rows, const QStringList& labels, const QMap<QString, QString>& tooltips,
                  const QFont& font, int trace_index_role, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The table becomes these stored rows (ascending positions), in one reset.
  void show_positions(std::vector<int> positions);
  // These rows (ascending, after every row shown) go in at the end, in one insertion.
  void append_positions(const std::vector<int>& positions);
  // The table row that shows the stored row at `position`, if one does.
  std::optional<int> row_of_position(std::size_t position) const;
  // The stored row a table row shows, -1 for none.
  int position_at(int row) const;
  // The COUNT cell of the row changed.
  void count_changed(int row);
  void set_display_font(const QFont& font);

 private:
  const TraceRows& _rows;
  QStringList _labels;
  QMap<QString, QString> _tooltips;
  QVariant _font;
  int _trace_index_role;
  std::vector<int> _shown;
};

}  // namespace tarkvel
