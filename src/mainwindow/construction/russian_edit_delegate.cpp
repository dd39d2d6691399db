/*
 * Gives line editors a context menu with Russian item texts. A context-menu request on a prepared
 * editor builds a fresh menu, so its enabled items match the selection, undo history and clipboard
 * of that moment, and the chosen item calls the editor's own slot. The delegate lets the base
 * class create the cell editor first and prepares it when it is a line edit. Each menu belongs to
 * its editor and is discarded after it has run.
 */
#include "mainwindow/construction/russian_edit_delegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include "traffic/dialog_seam.h"

namespace tarkvel {

namespace {

QAction* add_item(QMenu* menu, const QString& text, bool enabled) {
  QAction* action = menu->addAction(text);
  action->setEnabled(enabled);
  return action;
}

}  // namespace

QMenu* build_russian_edit_menu(QLineEdit* line_edit) {
  const bool writable = !line_edit->isReadOnly();
  const bool selection = line_edit->hasSelectedText();
  const QClipboard* clipboard = QApplication::clipboard();
  // An image on the clipboard gives an empty text, so the paste item stays disabled then too.
  const bool clipboard_text = clipboard != nullptr && !clipboard->text().isEmpty();
  const bool has_text = !line_edit->text().isEmpty();

  auto* menu = new QMenu(line_edit);
  QObject::connect(add_item(menu, QStringLiteral("Отменить"), line_edit->isUndoAvailable() && writable),
                   &QAction::triggered, line_edit, &QLineEdit::undo);
  QObject::connect(add_item(menu, QStringLiteral("Повторить"), line_edit->isRedoAvailable() && writable),
                   &QAction::triggered, line_edit, &QLineEdit::redo);
  menu->addSeparator();
  QObject::connect(add_item(menu, QStringLiteral("Вырезать"), selection && writable), &QAction::triggered,
                   line_edit, &QLineEdit::cut);
  QObject::connect(add_item(menu, QStringLiteral("Копировать"), selection), &QAction::triggered, line_edit,
                   &QLineEdit::copy);
  QObject::connect(add_item(menu, QStringLiteral("Вставить"), clipboard_text && writable),
                   &QAction::triggered, line_edit, &QLineEdit::paste);
  // Without a selection `del` would remove the character right of the cursor, so the item needs a
  // selection.
  QObject::connect(add_item(menu, QStringLiteral("Удалить"), selection && writable), &QAction::triggered,
                   line_edit, &QLineEdit::del);
  QObject::connect(add_item(menu, QStringLiteral("Очистить"), has_text && writable), &QAction::triggered,
                   line_edit, &QLineEdit::clear);
  menu->addSeparator();
  QObject::connect(add_item(menu, QStringLiteral("Выделить всё"), has_text), &QAction::triggered, line_edit,
                   &QLineEdit::selectAll);
  return menu;
}

void apply_russian_edit_menu(QLineEdit* line_edit) {
  line_edit->setContextMenuPolicy(Qt::CustomContextMenu);
  // The editor is also the context object, so the connection ends with it and the captured pointer
  // is not used after that. A second call for the same editor would add a second connection, and
  // one request would run two menus.
  QObject::connect(line_edit, &QWidget::customContextMenuRequested, line_edit,
                   [line_edit](const QPoint& pos) {
                     // A cell editor may be closed while its menu is open; the menu dies with it.
                     QPointer<QMenu> menu = build_russian_edit_menu(line_edit);
                     dialogs().exec_menu(menu, line_edit->mapToGlobal(pos));  // runs the chosen item
                     if (menu) {
                       menu->deleteLater();
                     }
                   });
}

QWidget* RussianEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // The cast gives null for a null editor and for other kinds, such as a spin box; those are
  // returned unchanged.
  if (auto* line_edit = qobject_cast<QLineEdit*>(editor)) {
    apply_russian_edit_menu(line_edit);
  }
  return editor;
}

}  // namespace tarkvel
