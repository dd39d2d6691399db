// The installer download: a thread that streams the body of one HTTPS GET
// into "<target>.part" and renames it to the target only when the whole body
// has arrived, so no cut installer ever stands under the target name.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <atomic>
#include <optional>

#include "app/constants.h"
#include "shell/update_http.h"

namespace tarkvel {

// Larger downloads stop as failed, with or without a Content-Length.
constexpr qint64 UPDATE_DOWNLOAD_MAX_BYTES = qint64(512) * 1024 * 1024;

// The plain name (no folder) the download is saved under: the last component
// of the address's path, percent-decoded, every character other than letters,
// digits, '.', '_', '-' and space replaced by '_'. A dot-file, a name of the
// program's own files or an empty or overlong name gives "TARKVEL_<version>.exe"
// reduced the same way.
QString update_target_file_name(const QString& download_url, const QString& latest_version);

class UpdateDownloadWorker : public QThread {
  Q_OBJECT

 public:
  explicit UpdateDownloadWorker(const QString& url, const QString& target_path,
                                int timeout = UPDATE_CHECK_TIMEOUT, QObject* parent = nullptr);
  // A running download is cancelled and waited for: a running thread is never destroyed.
  ~UpdateDownloadWorker() override;

  // Any thread, any time: aborts a running transfer at once.
  void cancel();
  bool cancel_requested() const { return _cancel.load(); }

  const QString url;
  const QString target_path;
  const int timeout;  // seconds, for the connection and for every wait for data
  // Set before start: the certificates the server must lead to (none: the
  // system's) and the size cap.
  std::optional<QList<QSslCertificate>> ca_certificates;
  qint64 max_bytes = UPDATE_DOWNLOAD_MAX_BYTES;

 Q_SIGNALS:
  // Percent is 0 while the size is unknown and may pass 100 when the server
  // announced the compressed size.
  void progressChanged(int percent, qint64 downloaded, qint64 total);
  // The worker's own end signal with the finished file, apart from QThread's.
  void finished(const QString& path);
  void failed(const QString& error);
  void canceled();

 protected:
  void run() override;

 private:
  std::atomic<bool> _cancel{false};
  HttpAbort abort_;
};

}  // namespace tarkvel
