// One HTTPS GET of the update check or download, run to its end on the calling
// thread (a worker thread) with a local event loop. Only https addresses and
// redirects to https are followed; the server certificate is verified; the
// time-out applies to the connection and to every wait for data. Error texts
// never contain the address.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class QNetworkReply;

namespace tarkvel {

// Stops a running request from any thread; the request then ends at once as
// Aborted. A request started after the stop does not begin at all.
class HttpAbort {
 public:
  void request();
  bool requested() const { return requested_.load(); }

 private:
  friend class HttpsGet;
  void attach(QNetworkReply* reply);
  void detach();

  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  QNetworkReply* reply_ = nullptr;  // guarded by mutex_
};

struct HttpsGetOptions {
  QString url;
  // The certificates the server's chain must lead to; none: the system's.
  std::optional<QList<QSslCertificate>> ca_certificates;
  int timeout_ms = 8000;
  int max_redirects = 10;
  // Bodies beyond this many bytes end the request as TooLarge, whatever
  // Content-Length says.
  qint64 max_bytes = 0;
  int chunk_bytes = 256 * 1024;
};

struct HttpsGetResult {
  enum class Outcome {
    Complete,        // status 200 and the whole body delivered
    BadAddress,      // not a valid https address: nothing was sent
    NetworkFailure,  // connection, TLS, redirect, time-out or a cut body
    HttpStatus,      // a final status other than 200
    TooLarge,
    Stopped,  // a handler refused to go on
    Aborted,
  };
  Outcome outcome = Outcome::NetworkFailure;
  int status = 0;
  QString error;  // Russian, for BadAddress, NetworkFailure and TooLarge
};

class HttpsGet {
 public:
  // After a status of 200, before any chunk: the announced size (0 when
  // unknown). False ends the request as Stopped.
  std::function<bool(qint64 total)> on_response;
  // Each piece of the body as it arrives, at most chunk_bytes. False ends the
  // request as Stopped.
  std::function<bool(const QByteArray& chunk)> on_chunk;

  HttpsGetResult run(const HttpsGetOptions& options, HttpAbort* abort);
};

}  // namespace tarkvel
