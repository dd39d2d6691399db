/*
 * Routes modal dialogs through a replaceable object. Callers ask dialogs() for the seam, which is
 * the installed one or else a shared default whose virtual methods open the Qt dialogs.
 * ScopedDialogSeam swaps the global pointer for its lifetime. Information, warning and question
 * share one plain-text helper.
 */
#include "traffic/dialog_seam.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMenu>

namespace tarkvel {

namespace {

// Not owned: an installed seam has to outlive the scope that installed it. Null selects the real
// dialogs.
DialogSeam* current_seam = nullptr;

// The texts of these boxes carry paths and error texts from outside: shown as
// written, never read as markup.
QMessageBox::StandardButton run_plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  if (default_button != QMessageBox::NoButton) {
    box.setDefaultButton(default_button);
  }
  // A result of -1 is reported as Cancel even when `buttons` does not offer Cancel, so callers of
  // question should be ready for it.
  if (box.exec() == -1) {
    return QMessageBox::Cancel;
  }
  return box.standardButton(box.clickedButton());
}

}  // namespace

QString DialogSeam::get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString DialogSeam::get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

void DialogSeam::information(QWidget* parent, const QString& title, const QString& text) {
  run_plain_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void DialogSeam::warning(QWidget* parent, const QString& title, const QString& text) {
  run_plain_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton DialogSeam::question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) {
  return run_plain_box(parent, QMessageBox::Question, title, text, buttons, default_button);
}

std::optional<QString> DialogSeam::get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& text) {
  bool ok = false;
  // Only `ok` separates a cancelled box from an accepted empty text, which is returned as an empty
  // string rather than nullopt.
  const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
  return ok ? std::optional<QString>(value) : std::nullopt;
}

QAction* DialogSeam::exec_menu(QMenu* menu, const QPoint& global_pos) {
  return menu->exec(global_pos);
}

std::optional<QFont> DialogSeam::get_font(QWidget* parent, const QFont& initial, const QString& title) {
  bool ok = false;
  // On cancel getFont hands back the initial font, so the font alone cannot show whether the user
  // accepted.
  const QFont font = QFontDialog::getFont(&ok, initial, parent, title);
  return ok ? std::optional<QFont>(font) : std::nullopt;
}

int DialogSeam::exec_dialog(QDialog* dialog) {
  return dialog->exec();
}

QAbstractButton* DialogSeam::exec_message_box(QMessageBox* box) {
  box->exec();
  // The button belongs to the box, so the pointer is good only while the box exists.
  return box->clickedButton();
}

DialogSeam& dialogs() {
  static DialogSeam real;
  // The choice is made on every call; a reference kept from earlier would miss a seam installed
  // later.
  return current_seam ? *current_seam : real;
}

// The old pointer is saved before the body overwrites it. Passing nullptr brings back the real
// dialogs for this scope.
ScopedDialogSeam::ScopedDialogSeam(DialogSeam* seam) : previous_(current_seam) {
  current_seam = seam;
}

ScopedDialogSeam::~ScopedDialogSeam() {
  // Nested scopes must end in reverse order. If A is installed, then B, and A ends first, B's end
  // would put A's seam back.
  current_seam = previous_;
}

}  // namespace tarkvel
