/*
 * Looks for a newer version on a worker thread and offers it to the user in a dialog. A
 * single-shot timer delays the check by a second; the thread then passes its log lines and any
 * offer on as signals. The dialog gets the offer's fields as arguments and starts the download if
 * the user chooses it. To stop a check, the abort object shared with the thread is triggered first
 * and the thread is waited for afterwards.
 */
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/constants.h"
#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

void MainWindow::schedule_update_check() {
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    timer->deleteLater();
    _check_for_updates_async();
  });
  timer->start();
}

void MainWindow::_check_for_updates_async() {
  // One check at a time; a running thread is never replaced.
  if (_update_check_thread && _update_check_thread->isRunning()) {
    return;
  }
  // Each check gets its own abort object, so a request made against an earlier check cannot end
  // this one. It must be in place before the thread starts, because the thread reads it.
  _update_check_abort = std::make_shared<HttpAbort>();
  _update_check_thread.reset(QThread::create([this] { _check_for_updates(); }));
  _update_check_thread->start();
}

void MainWindow::_check_for_updates() {
  // Nothing may leave the thread; an unexpected error ends the check silently.
  try {
    const std::optional<UpdateOffer> offer = run_update_check(
        _update_network, APP_VERSION, [this](const QString& line) { Q_EMIT logRequested(line); },
        _update_check_abort.get());
    if (offer) {
      Q_EMIT updateDialogRequested(offer->version, offer->download_url, offer->notes);
    }
  } catch (...) {
  }
}

// Returns true when no check was ever started or the thread ended in time, and false when it is
// still running. A negative wait becomes 0, which only polls; cast unclamped to unsigned, it would
// turn into an enormous wait.
bool MainWindow::_stop_update_check(int wait_ms) {
  if (!_update_check_thread) {
    return true;
  }
  if (_update_check_abort) {
    _update_check_abort->request();
  }
  return _update_check_thread->wait(static_cast<unsigned long>(std::max(wait_ms, 0)));
}

void MainWindow::_show_update_dialog(const QString& latest_version, const QVariant& download_url,
                                     const QVariant& notes) {
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("Доступно обновление"));
  box.setIcon(QMessageBox::Information);
  // Texts from the manifest are shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QStringLiteral("Доступна новая версия Tarkvel.\nТекущая версия: ") + APP_VERSION +
              QStringLiteral("\nНовая версия: ") + latest_version);
  const QString notes_text = notes.isNull() ? QString() : notes.toString();
  if (!notes_text.isEmpty()) {
    box.setInformativeText(notes_text);
    // setTextFormat reaches only the main text; the notes' label would guess.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
    }
  }
  const QString url_text = download_url.isNull() ? QString() : download_url.toString();
  // Stays null when the offer has no URL; the dialog then has just an OK button.
  QPushButton* download_button = nullptr;
  if (!url_text.isEmpty()) {
    download_button = box.addButton(QStringLiteral("Скачать"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Позже"), QMessageBox::RejectRole);
    box.setDefaultButton(download_button);
  } else {
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  }
  QAbstractButton* clicked = dialogs().exec_message_box(&box);
  // The null test matters: without it, a null click result would equal the null button and start a
  // download with an empty URL.
  if (download_button != nullptr && clicked == download_button) {
    _start_update_download(url_text, latest_version);
  }
}

}  // namespace tarkvel
