// Item delegate whose line-edit cell editors carry the Russian edit menu, and
// that menu for any single line editor.
#pragma once

#include <QStyledItemDelegate>

class QLineEdit;
class QMenu;

namespace tarkvel {

// Builds the line-editor menu for `line_edit`, parented to it, with each item's
// enabled state read from the editor and the clipboard now. The caller runs
// and discards it.
QMenu* build_russian_edit_menu(QLineEdit* line_edit);

// Gives `line_edit` the custom context-menu policy and runs the menu above,
// through the dialog seam, at every context-menu request.
void apply_russian_edit_menu(QLineEdit* line_edit);

class RussianEditDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
};

}  // namespace tarkvel
