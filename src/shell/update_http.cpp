/*
 * Runs one HTTPS GET to its end on the calling thread by spinning a local event loop around a
 * QNetworkReply, passing the body on in chunks. The reply's signals drive the work: redirected
 * vets the next address, readyRead drains what has arrived, finished ends the loop. The first
 * reason to end early is kept and aborts the reply, and after the loop that reason, the stop flag,
 * the status and the reply's error are weighed in that order. HttpAbort shares the reply's pointer
 * with other threads under a mutex, so it must be attached and detached within the reply's life.
 */
#include "shell/update_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace tarkvel {

// The flag is set before the pointer is looked at, while run attaches the pointer before it reads
// the flag. Whichever thread comes second therefore sees the other's step, and no stop is lost
// between them.
void HttpAbort::request() {
  requested_.store(true);
  // Held until the call is queued, so run cannot detach and delete the reply between the null test
  // and invokeMethod.
  std::lock_guard<std::mutex> guard(mutex_);
  if (reply_ != nullptr) {
    // The reply lives on the request's thread; a queued call runs there, and
    // is dropped when the reply is gone first.
    QNetworkReply* reply = reply_;
    QMetaObject::invokeMethod(
        reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
  }
}

void HttpAbort::attach(QNetworkReply* reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  reply_ = reply;
}

void HttpAbort::detach() {
  std::lock_guard<std::mutex> guard(mutex_);
  reply_ = nullptr;
}

namespace {

bool is_https(const QUrl& url) {
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !url.host().isEmpty();
}

// Qt's own texts name the host or the whole address, so only fixed texts are passed on.
QString network_error_text(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("соединение отклонено");
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("сервер закрыл соединение");
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("сервер не найден");
    case QNetworkReply::TimeoutError:
    // Cancellations through stop or HttpAbort are sorted out in run before this text is looked up.
    case QNetworkReply::OperationCanceledError:  // the transfer time-out aborts the reply
      return QStringLiteral("истекло время ожидания");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("ошибка TLS: сертификат сервера не принят");
    case QNetworkReply::TooManyRedirectsError:
      return QStringLiteral("слишком много перенаправлений");
    case QNetworkReply::InsecureRedirectError:
      return QStringLiteral("перенаправление не на https");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
      return QStringLiteral("сеть недоступна");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return QStringLiteral("ошибка прокси-сервера");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
      return QStringLiteral("ошибка протокола HTTP");
    default:
      return QStringLiteral("ошибка сети (код %1)").arg(static_cast<int>(error));
  }
}

HttpsGetResult failure(HttpsGetResult::Outcome outcome, const QString& error, int status = 0) {
  HttpsGetResult result;
  result.outcome = outcome;
  result.error = error;
  result.status = status;
  return result;
}

}  // namespace

HttpsGetResult HttpsGet::run(const HttpsGetOptions& options, HttpAbort* abort) {
  using Outcome = HttpsGetResult::Outcome;
  const QUrl url(options.url);
  if (!is_https(url)) {
    return failure(Outcome::BadAddress, QStringLiteral("адрес не https"));
  }
  if (abort != nullptr && abort->requested()) {
    return failure(Outcome::Aborted, QString());
  }

  QNetworkRequest request(url);
  // With this policy Qt holds each redirect until redirectAllowed is emitted, which the redirected
  // handler does for https targets.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(options.max_redirects);
  request.setTransferTimeout(options.timeout_ms);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (options.ca_certificates) {
    ssl.setCaCertificates(*options.ca_certificates);
  }
  request.setSslConfiguration(ssl);

  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(request);
  // Bounds what Qt buffers ahead of the handlers, so a slow on_chunk slows the transfer instead of
  // filling memory.
  reply->setReadBufferSize(options.chunk_bytes);

  // Why the request ended early, when it did not end by itself.
  std::optional<HttpsGetResult> ended;
  bool responded = false;
  qint64 received = 0;
  qint64 announced = -1;
  // The reason is stored before abort(), which emits finished synchronously and leaves a
  // cancellation error on the reply. Later reasons are ignored.
  const auto stop = [&](HttpsGetResult result) {
    if (!ended) {
      ended = std::move(result);
      reply->abort();
    }
  };
  // The status decides once the final response's headers are there.
  const auto check_response = [&]() -> bool {
    // The headers are judged once; a refusal is remembered in ended, which drain tests first.
    if (responded) {
      return true;
    }
    responded = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
      stop(failure(Outcome::HttpStatus, QString(), status));
      return false;
    }
    bool number = false;
    // A missing or unreadable length becomes -1 and a real "0" stays 0; on_response is given 0 for
    // both.
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&number);
    announced = number && length >= 0 ? length : -1;
    if (options.max_bytes > 0 && announced > options.max_bytes) {
      stop(failure(Outcome::TooLarge, QStringLiteral("ответ больше допустимого размера")));
      return false;
    }
    if (on_response && !on_response(announced > 0 ? announced : 0)) {
      stop(failure(Outcome::Stopped, QString()));
      return false;
    }
    return true;
  };
  const auto drain = [&] {
    if (ended || !check_response()) {
      return;
    }
    while (!ended && reply->bytesAvailable() > 0) {
      // The queued abort() cannot run while this loop holds the thread, so the flag is read before
      // each chunk.
      if (abort != nullptr && abort->requested()) {
        stop(failure(Outcome::Aborted, QString()));
        return;
      }
      const QByteArray chunk = reply->read(options.chunk_bytes);
      if (chunk.isEmpty()) {
        return;
      }
      // Counted before delivery: with a cap of 100 bytes and two chunks of 60, the second makes
      // 120 and is not handed on.
      received += chunk.size();
      if (options.max_bytes > 0 && received > options.max_bytes) {
        stop(failure(Outcome::TooLarge, QStringLiteral("ответ больше допустимого размера")));
        return;
      }
      if (on_chunk && !on_chunk(chunk)) {
        stop(failure(Outcome::Stopped, QString()));
        return;
      }
    }
  };

  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
    if (is_https(target)) {
      Q_EMIT reply->redirectAllowed();
    } else {
      stop(failure(Outcome::NetworkFailure, QStringLiteral("перенаправление не на https")));
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (abort != nullptr) {
    abort->attach(reply);
  }
  // A stop requested before the reply was attached has found nothing to abort.
  if (abort != nullptr && abort->requested()) {
    stop(failure(Outcome::Aborted, QString()));
  }
  // A reply already finished has emitted its signal, and a quit before exec has no effect, so
  // entering the loop would wait forever.
  if (!reply->isFinished()) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (abort != nullptr) {
    abort->detach();
  }

  HttpsGetResult result;
  // Delivers bytes still buffered at the end, and gives an empty body, which may bring no
  // readyRead, its header check and on_response call.
  if (!ended && reply->error() == QNetworkReply::NoError) {
    drain();
  }
  // The order matters: an aborted reply carries the same error as a time-out, and Qt reports a 404
  // as an error too, which should come out as HttpStatus with 404. The two redirect errors are
  // excepted because the reply may still hold the redirect's own status.
  if (ended) {
    result = *ended;
  } else if (abort != nullptr && abort->requested()) {
    result = failure(Outcome::Aborted, QString());
  } else if (const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
             status > 0 && status != 200 && reply->error() != QNetworkReply::TooManyRedirectsError &&
             reply->error() != QNetworkReply::InsecureRedirectError) {
    // A final error status, with or without a body.
    result = failure(Outcome::HttpStatus, QString(), status);
  } else if (reply->error() != QNetworkReply::NoError) {
    result = failure(Outcome::NetworkFailure, network_error_text(reply->error()));
  } else if (announced > 0 && received < announced && reply->rawHeader("Content-Encoding").isEmpty()) {
    // Decoded bodies may differ in length; an undecoded one must be whole.
    result = failure(Outcome::NetworkFailure, QStringLiteral("ответ сервера оборван"));
  } else {
    // Reached when the length is unknown, the body is encoded or the count suffices; 700 plain
    // bytes of 1000 announced end in the branch above.
    result.outcome = Outcome::Complete;
    result.status = 200;
  }
  delete reply;
  return result;
}

}  // namespace tarkvel
