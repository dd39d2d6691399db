/*
 * Checks the Russian context menu that build_russian_edit_menu makes for a QLineEdit, and the ways
 * an editor gets that menu. The first tests build the menu directly and read or trigger its
 * actions without showing it. The context request test instead puts a ChoosingSeam in place of the
 * interactive menu, so a choice is made without a user. The delegate tests create cell editors by
 * hand and look at their context menu policy.
 */
#include "mainwindow/construction/russian_edit_delegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <utility>

#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

// Expected texts in menu order. The empty strings at indexes 2 and 8 stand for the separators,
// which carry no text.
const QStringList kItems = {"Отменить", "Повторить", "",         "Вырезать", "Копировать",
                            "Вставить", "Удалить",   "Очистить", "",         "Выделить всё"};

// Enabled state of each item of kItems, separators as false.
std::vector<bool> enabled_states(QMenu* menu) {
  std::vector<bool> states;
  for (QAction* action : menu->actions()) {
    states.push_back(!action->isSeparator() && action->isEnabled());
  }
  return states;
}

// Returns the first action whose text matches exactly, or nullptr when there is none.
QAction* item(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

TEST(RussianEditMenu, ItemsInOrderWithoutIconsOrShortcuts) {
  QLineEdit edit;
  // The menu is also a child of edit. Declared after edit, the pointer deletes it first and Qt
  // drops it from the parent's children, so it is not deleted twice.
  std::unique_ptr<QMenu> menu(build_russian_edit_menu(&edit));
  ASSERT_EQ(menu->parent(), &edit);
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts << action->text();
    EXPECT_TRUE(action->icon().isNull());
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
  EXPECT_EQ(texts, kItems);
  EXPECT_TRUE(menu->actions()[2]->isSeparator());
  EXPECT_TRUE(menu->actions()[8]->isSeparator());
}

struct MenuCase {
  const char* name;
  std::function<void(QLineEdit&)> prepare;
  QString clipboard;
  //  undo, redo, -, cut, copy, paste, delete, clear, -, select all
  std::vector<bool> expected;
};

TEST(RussianEditMenu, EnabledStatesFollowEditorAndClipboard) {
  const std::vector<MenuCase> cases = {
      {"fresh empty editor, empty clipboard",
       [](QLineEdit&) {},
       "",
       {false, false, false, false, false, false, false, false, false, false}},
      {"empty editor, text in clipboard",
       [](QLineEdit&) {},
       "x",
       {false, false, false, false, false, true, false, false, false, false}},
      {"text set by code, no selection",
       [](QLineEdit& e) { e.setText("AB"); },
       "",
       {false, false, false, false, false, false, false, true, false, true}},
      {"typed text with selection",
       [](QLineEdit& e) {
         // insert() goes into the undo history, while setText() resets it. That is why undo is
         // expected here but not in the case above.
         e.insert("ABC");
         e.setSelection(0, 1);
       },
       "x",
       {true, false, false, true, true, true, true, true, false, true}},
      {"after an undo",
       [](QLineEdit& e) {
         e.insert("ABC");
         e.undo();
       },
       "",
       {false, true, false, false, false, false, false, false, false, false}},
      {"read-only with selection and clipboard",
       [](QLineEdit& e) {
         // The insert leaves something to undo, yet undo is expected off because the editor is
         // read-only. Only copy and select all stay on, the latter even with everything already
         // selected.
         e.insert("ABC");
         e.setReadOnly(true);
         e.selectAll();
       },
       "x",
       {false, false, false, false, true, false, false, false, false, true}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clipboard is shared by the whole process, so each case sets it, even to empty, before
    // the menu is built. Otherwise the "x" of one case would enable paste in the next.
    QApplication::clipboard()->setText(c.clipboard);
    QLineEdit edit;
    c.prepare(edit);
    std::unique_ptr<QMenu> menu(build_russian_edit_menu(&edit));
    EXPECT_EQ(enabled_states(menu.get()), c.expected);
  }
  QApplication::clipboard()->clear();
}

TEST(RussianEditMenu, DeleteRemovesSelectionAndClearRemovesAll) {
  QLineEdit edit;
  edit.setText("02 10 01");
  // Selects three characters from index 2, " 10", so deleting them joins "02" and " 01" into "02
  // 01".
  edit.setSelection(2, 3);
  std::unique_ptr<QMenu> menu(build_russian_edit_menu(&edit));
  item(menu.get(), "Удалить")->trigger();
  EXPECT_EQ(edit.text(), "02 01");

  // The new menu is built before reset() deletes the old one, so both are briefly children of
  // edit.
  menu.reset(build_russian_edit_menu(&edit));
  item(menu.get(), "Очистить")->trigger();
  EXPECT_EQ(edit.text(), "");
}

// Answers a menu by choosing the item with the given text, as a user would.
class ChoosingSeam : public DialogSeam {
 public:
  explicit ChoosingSeam(QString choice) : choice_(std::move(choice)) {}
  // Counts every call, even when no item matches. A disabled item is returned but not triggered,
  // so a test sees no effect from it.
  QAction* exec_menu(QMenu* menu, const QPoint&) override {
    ++menus;
    QAction* action = item(menu, choice_);
    if (action != nullptr && action->isEnabled()) {
      action->trigger();
    }
    return action;
  }
  int menus = 0;

 private:
  QString choice_;
};

TEST(RussianEditMenu, ContextRequestRunsTheMenuOnTheEditor) {
  QLineEdit edit;
  // Makes sure the policy check below proves a change and not a default.
  ASSERT_NE(edit.contextMenuPolicy(), Qt::CustomContextMenu);
  apply_russian_edit_menu(&edit);
  EXPECT_EQ(edit.contextMenuPolicy(), Qt::CustomContextMenu);

  // The text must be there before the request, since the clear item is disabled in an empty editor
  // and the seam would not trigger it.
  edit.setText("0x7E0");
  ChoosingSeam seam("Очистить");
  // Declared after seam, so it is destroyed while seam still exists.
  ScopedDialogSeam scoped(&seam);
  emit edit.customContextMenuRequested(QPoint(2, 2));
  EXPECT_EQ(seam.menus, 1);
  EXPECT_EQ(edit.text(), "");
}

TEST(RussianEditDelegate, LineEditCellEditorsGetTheMenu) {
  QTableWidget table(1, 1);
  table.setItem(0, 0, new QTableWidgetItem("0x7E0"));
  RussianEditDelegate delegate(&table);
  QStyleOptionViewItem option;
  QWidget* editor = delegate.createEditor(table.viewport(), option, table.model()->index(0, 0));
  auto* line_edit = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line_edit, nullptr);
  EXPECT_EQ(line_edit->contextMenuPolicy(), Qt::CustomContextMenu);
  // The editor was made by calling the delegate directly, not by the view opening it, so the test
  // deletes it.
  delete editor;
}

TEST(RussianEditDelegate, OtherEditorsAreReturnedUnchanged) {
  QTableWidget table(1, 1);
  auto* cell = new QTableWidgetItem;
  cell->setData(Qt::EditRole, 5);  // an integer cell gets a spin box, not a line editor
  table.setItem(0, 0, cell);
  RussianEditDelegate delegate(&table);
  QStyleOptionViewItem option;
  QWidget* editor = delegate.createEditor(table.viewport(), option, table.model()->index(0, 0));
  // Must come first: qobject_cast of a null pointer is also null, so the next check would pass
  // with no editor at all.
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(qobject_cast<QLineEdit*>(editor), nullptr);
  EXPECT_NE(editor->contextMenuPolicy(), Qt::CustomContextMenu);
  delete editor;
}

}  // namespace
}  // namespace tarkvel
