// Modal dialogs (file choosers, message and input boxes, menus) go through one
// seam, so tests can answer them instead of blocking on a modal window.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <optional>

class QAbstractButton;
class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace tarkvel {

class DialogSeam {
 public:
  virtual ~DialogSeam() = default;

  // An empty text when the user cancels.
  virtual QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter);
  virtual QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter);
  virtual void information(QWidget* parent, const QString& title, const QString& text);
  virtual void warning(QWidget* parent, const QString& title, const QString& text);
  virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button);
  // Nothing when the user cancels.
  virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& text);
  // Runs the menu at a screen position; the chosen action, or nullptr.
  virtual QAction* exec_menu(QMenu* menu, const QPoint& global_pos);
  // The font dialog; nothing when the user cancels.
  virtual std::optional<QFont> get_font(QWidget* parent, const QFont& initial, const QString& title);
  // Runs a built dialog modally (help, About, picture viewer); its result code.
  virtual int exec_dialog(QDialog* dialog);
  // Runs a prepared message box modally; the button that closed it, or nullptr.
  virtual QAbstractButton* exec_message_box(QMessageBox* box);
};

// The seam in use: the real dialogs unless a test installed its own.
DialogSeam& dialogs();

// Installs a seam for as long as it lives (tests), then restores the one before.
class ScopedDialogSeam {
 public:
  explicit ScopedDialogSeam(DialogSeam* seam);
  ~ScopedDialogSeam();
  ScopedDialogSeam(const ScopedDialogSeam&) = delete;
  ScopedDialogSeam& operator=(const ScopedDialogSeam&) = delete;

 private:
  DialogSeam* previous_;
};

}  // namespace tarkvel
