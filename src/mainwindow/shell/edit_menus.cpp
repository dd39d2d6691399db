// The Russian edit menu of the window's line editors and plain-text editors.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

// Replaces the standard context menu of the window's line and plain-text editors with a Russian
// one. The editors are found by a search of the window's children, so this has to run after they
// are built, and once: a second run would connect each of them again. A right click then goes
// through _show_edit_menu, which builds a new menu for the editor's state at that moment, runs it
// and disposes of it.
void MainWindow::_setup_context_menus() {
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    _install_edit_menu(edit);
  }
  for (QPlainTextEdit* edit : findChildren<QPlainTextEdit*>()) {
    _install_edit_menu(edit);
  }
}

void MainWindow::_install_edit_menu(QWidget* widget) {
  // Without this policy the widget handles the right click itself and customContextMenuRequested
  // is not emitted.
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(widget, &QWidget::customContextMenuRequested, this,
          [this, widget](const QPoint& pos) { _show_edit_menu(widget, pos); });
}

// Expects a line editor or a plain-text editor, which _show_edit_menu checks first: the actions
// take `plain` whenever `line` is null, without another test.
QMenu* MainWindow::_build_edit_menu(QWidget* widget) {
  auto* line = qobject_cast<QLineEdit*>(widget);
  auto* plain = qobject_cast<QPlainTextEdit*>(widget);
  const bool writable = line != nullptr ? !line->isReadOnly() : plain != nullptr && !plain->isReadOnly();
  const bool selection =
      line != nullptr ? line->hasSelectedText() : plain != nullptr && plain->textCursor().hasSelection();
  bool can_paste = false;
  if (plain != nullptr) {
    // A plain-text editor judges the clipboard itself; for a line editor, which takes text only,
    // the clipboard must hold some text.
    can_paste = plain->canPaste();
  } else if (const QClipboard* clipboard = QApplication::clipboard()) {
    can_paste = !clipboard->text().isEmpty();
  }

  auto* menu = new QMenu(widget);
  // Each item acts on the editor through a connection that dies with it.
  auto add = [menu, widget](const QString& text, bool enabled, auto&& run) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, widget, run);
  };
  add(QStringLiteral("Вырезать"), selection && writable,
      [line, plain] { line != nullptr ? line->cut() : plain->cut(); });
  add(QStringLiteral("Копировать"), selection,
      [line, plain] { line != nullptr ? line->copy() : plain->copy(); });
  add(QStringLiteral("Вставить"), can_paste && writable,
      [line, plain] { line != nullptr ? line->paste() : plain->paste(); });
  // Only the message log gets the clearing item. It depends on there being text and not on
  // `writable`, since clear() also empties a read-only editor.
  if (widget == msg_log && plain != nullptr) {
    menu->addSeparator();
    add(QStringLiteral("Очистить лог"), !plain->toPlainText().isEmpty(), [plain] { plain->clear(); });
  }
  menu->addSeparator();
  add(QStringLiteral("Выделить всё"), true,
      [line, plain] { line != nullptr ? line->selectAll() : plain->selectAll(); });
  return menu;
}

void MainWindow::_show_edit_menu(QWidget* widget, const QPoint& pos) {
  if (qobject_cast<QLineEdit*>(widget) == nullptr && qobject_cast<QPlainTextEdit*>(widget) == nullptr) {
    return;
  }
  // The editor may go while its menu is open; the menu, its child, goes with
  // it, and the guarded pointer tells.
  QPointer<QMenu> menu = _build_edit_menu(widget);
  dialogs().exec_menu(menu, widget->mapToGlobal(pos));
  if (menu) {
    // The menu's parent is the editor, so without this each right click would leave one more menu
    // alive until the editor goes.
    menu->deleteLater();
  }
}

}  // namespace tarkvel
