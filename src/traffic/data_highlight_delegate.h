// Paints a DATA cell as two-digit byte tokens, the changed bytes in a highlight colour.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <optional>

namespace tarkvel {

class DataHighlightDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Without a bytes role every cell is painted the standard way.
  explicit DataHighlightDelegate(QObject* parent = nullptr, std::optional<int> bytes_role = std::nullopt,
                                 std::optional<int> changed_role = std::nullopt);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  std::optional<int> bytes_role;
  std::optional<int> changed_role;
  QColor changed_color;
  QColor changed_color_selected;
};

}  // namespace tarkvel
