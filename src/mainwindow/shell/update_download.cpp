#include <QProgressDialog>

#include "app/constants.h"
#include "app/file_util.h"
#include "mainwindow/main_window.h"
#include "shell/update_download_worker.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

QString MainWindow::_build_update_target_path(const QString& download_url, const QString& latest_version) {
  return join_path(_get_app_data_dir(), update_target_file_name(download_url, latest_version));
}

void MainWindow::_start_update_download(const QString& download_url, const QString& latest_version) {
  const QString target_path = _build_update_target_path(download_url, latest_version);
  auto* progress =
      new QProgressDialog(QStringLiteral("Скачивание обновления..."), QStringLiteral("Отмена"), 0, 100, this);
  progress->setWindowTitle(QStringLiteral("Обновление"));
  progress->setWindowModality(Qt::ApplicationModal);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->show();

  auto* worker = new UpdateDownloadWorker(download_url, target_path, _update_network.timeout_s, this);
  worker->ca_certificates = _update_network.ca_certificates;
  // The dialog may be gone (closed at shutdown) when a late signal arrives.
  const QPointer<QProgressDialog> dialog(progress);
  connect(worker, &UpdateDownloadWorker::progressChanged, this,
          [this, dialog](int percent, qint64 downloaded, qint64 total) {
            _on_update_progress(dialog, percent, downloaded, total);
          });
  connect(worker, &UpdateDownloadWorker::finished, this,
          [this, dialog](const QString& path) { _on_update_download_finished(dialog, path); });
  connect(worker, &UpdateDownloadWorker::failed, this,
          [this, dialog](const QString& error) { _on_update_download_failed(dialog, error); });
  connect(worker, &UpdateDownloadWorker::canceled, this,
          [this, dialog] { _on_update_download_canceled(dialog); });
  connect(progress, &QProgressDialog::canceled, worker, &UpdateDownloadWorker::cancel, Qt::DirectConnection);

  _update_worker = worker;
  _update_progress = progress;
  worker->start();
}

void MainWindow::_on_update_progress(QProgressDialog* progress, int percent, qint64 downloaded,
                                     qint64 total) {
  if (progress == nullptr) {
    return;
  }
  if (total > 0) {
    // The label first: a modal progress dialog that has been shown runs the
    // event loop in setValue, and the reports queued behind this one, handled
    // there, must not be overwritten by this older figure afterwards.
    progress->setRange(0, 100);
    progress->setLabelText(
        QStringLiteral("Скачивание: %1 KB из %2 KB").arg(downloaded / 1024).arg(total / 1024));
    progress->setValue(std::clamp(percent, 0, 100));
  } else {
    // A range of 0 to 0 shows the busy indicator.
    progress->setRange(0, 0);
    progress->setLabelText(QStringLiteral("Скачивание: %1 KB").arg(downloaded / 1024));
  }
}

void MainWindow::_on_update_download_finished(QProgressDialog* progress, const QString& path) {
  if (progress != nullptr) {
    progress->close();
  }
  _log_event(QStringLiteral("Обновление скачано: ") + path);
  // On Linux a downloaded program is never started: the user gets its path.
  dialogs().information(this, QStringLiteral("Обновление"), QStringLiteral("Файл скачан: ") + path);
}

void MainWindow::_on_update_download_failed(QProgressDialog* progress, const QString& error) {
  if (progress != nullptr) {
    progress->close();
  }
  _log_event(QStringLiteral("Ошибка скачивания обновления: ") + error);
  dialogs().warning(this, QStringLiteral("Обновление"), QStringLiteral("Ошибка скачивания: ") + error);
}

void MainWindow::_on_update_download_canceled(QProgressDialog* progress) {
  if (progress != nullptr) {
    progress->close();
  }
  _log_event(QStringLiteral("Скачивание обновления отменено"));
}

}  // namespace tarkvel
