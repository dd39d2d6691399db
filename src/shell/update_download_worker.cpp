/*
 * Downloads an update on its own thread and chooses a usable file name for it. Data goes to a
 * ".part" file beside the target, which takes the target's name only after the transfer is
 * complete and written out, so a broken download does not touch an existing target. The callbacks
 * given to the request create and fill that file and can stop the transfer; run() then sorts the
 * outcome and ends with exactly one of canceled, failed or finished, after any progressChanged
 * signals.
 */
#include "shell/update_download_worker.h"

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/theme_assets.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarkvel {

namespace {

constexpr int MAX_FILE_NAME_CHARS = 150;

QString after_last_separator(const QString& text) {
  // lastIndexOf() gives -1 when there is no separator, so the cut at 0 returns the whole text.
  const int cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  return text.mid(cut + 1);
}

bool is_own_file_name(const QString& name) {
  // Prefixes also cover the backup and the temporary files of an atomic write.
  return name.startsWith(CONFIG_NAME, Qt::CaseInsensitive) ||
         name.startsWith(EVENT_LOG_NAME, Qt::CaseInsensitive) ||
         name.compare(THEME_ASSET_DIR_NAME, Qt::CaseInsensitive) == 0;
}

// The name reduced to safe characters, or empty when it may not be used.
QString reduced_name(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    // Letters of other alphabets are kept as well; "a:b?.exe" becomes "a_b_.exe".
    const bool allowed = c.isLetter() || c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                         c == QLatin1Char('-') || c == QLatin1Char(' ');
    out.append(allowed ? c : QLatin1Char('_'));
  }
  out = out.trimmed();
  if (out.isEmpty() || out.startsWith(QLatin1Char('.')) || out.size() > MAX_FILE_NAME_CHARS ||
      is_own_file_name(out)) {
    return QString();
  }
  return out;
}

}  // namespace

QString update_target_file_name(const QString& download_url, const QString& latest_version) {
  const QUrl url(download_url);
  QString name;
  if (url.isValid()) {
    // Cut once before decoding and once after, since %2F only then shows as a separator:
    // "x%2Fy.exe" decodes to "x/y.exe" and gives "y.exe".
    const QString last = after_last_separator(url.path(QUrl::FullyEncoded));
    name = reduced_name(after_last_separator(QUrl::fromPercentEncoding(last.toUtf8())));
  }
  if (name.isEmpty()) {
    name = reduced_name(
        after_last_separator(QStringLiteral("TARKVEL_") + latest_version + QStringLiteral(".exe")));
  }
  return name.isEmpty() ? QStringLiteral("TARKVEL_update.exe") : name;
}

UpdateDownloadWorker::UpdateDownloadWorker(const QString& url, const QString& target_path, int timeout,
                                           QObject* parent)
    : QThread(parent), url(url), target_path(target_path), timeout(timeout) {}

// A QThread must not be destroyed while it runs, so this blocks until run() has returned.
UpdateDownloadWorker::~UpdateDownloadWorker() {
  cancel();
  wait();
}

void UpdateDownloadWorker::cancel() {
  _cancel.store(true);
  abort_.request();
}

void UpdateDownloadWorker::run() {
  const QString partial_path = target_path + QStringLiteral(".part");
  QFile partial(partial_path);
  QString file_error;
  qint64 total = 0;
  qint64 downloaded = 0;

  HttpsGet get;
  get.on_response = [&](qint64 announced) {
    total = announced;
    // A left-over partial file (or a link in its place) is removed, never
    // followed; the new one must be created here.
    QFile::remove(partial_path);
    if (!partial.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      file_error = partial.errorString();
      return false;
    }
    return true;
  };
  get.on_chunk = [&](const QByteArray& chunk) {
    if (_cancel.load()) {
      return false;
    }
    // A short write counts as a failure, for example on a full disk.
    if (partial.write(chunk) != chunk.size()) {
      file_error = partial.errorString();
      return false;
    }
    downloaded += chunk.size();
    // 3000000 of 12000000 gives 25; an unannounced size gives 0. More data than announced takes
    // the value past 100.
    const qint64 percent = total > 0 ? downloaded * 100 / total : 0;
    Q_EMIT progressChanged(static_cast<int>(std::min<qint64>(percent, INT_MAX)), downloaded, total);
    return true;
  };

  HttpsGetOptions options;
  options.url = url;
  options.ca_certificates = ca_certificates;
  options.timeout_ms = timeout * 1000;
  options.max_bytes = max_bytes;
  const HttpsGetResult result = get.run(options, &abort_);

  using Outcome = HttpsGetResult::Outcome;
  // Removes the partial file only if this run managed to open it.
  const auto discard_partial = [&] {
    if (partial.isOpen()) {
      partial.close();
      QFile::remove(partial_path);
    }
  };
  // A chunk callback that saw the cancel flag ends as Stopped, just as a file error does; the flag
  // tells them apart.
  const bool canceled_now =
      result.outcome == Outcome::Aborted || (result.outcome == Outcome::Stopped && _cancel.load());
  if (canceled_now) {
    discard_partial();
    Q_EMIT canceled();
    return;
  }
  QString error;
  switch (result.outcome) {
    case Outcome::Complete:
      break;
    case Outcome::HttpStatus:
      error = QStringLiteral("HTTP %1").arg(result.status);
      break;
    case Outcome::Stopped:
      error = file_error;
      break;
    default:
      error = result.error;
      break;
  }
  if (error.isEmpty() && !partial.isOpen()) {
    error = QStringLiteral("файл не создан");
  }
  // Qt's own buffer has to reach the system first, as fsync() covers only what is already there.
  if (error.isEmpty() && (!partial.flush() || partial.error() != QFileDevice::NoError)) {
    error = partial.errorString();
  }
#ifdef Q_OS_UNIX
  // On disk before it takes the target's name, so a crash cannot leave an
  // empty installer there.
  if (error.isEmpty() && ::fsync(partial.handle()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
  }
#endif
  if (!error.isEmpty()) {
    discard_partial();
    Q_EMIT failed(error);
    return;
  }
  // Closed first, since Windows would refuse to rename the file while it is open.
  partial.close();
  // rename(2) replaces an existing target in one step; on failure the old
  // target stays as it was.
  if (std::rename(QFile::encodeName(partial_path).constData(), QFile::encodeName(target_path).constData()) !=
      0) {
    // Read before remove(), which may change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(partial_path);
    Q_EMIT failed(reason);
    return;
  }
  Q_EMIT finished(target_path);
}

}  // namespace tarkvel
