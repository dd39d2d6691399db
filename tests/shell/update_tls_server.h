// A small HTTPS server on 127.0.0.1 for the update tests, on a thread of its
// own. Qt 5 has no TLS server class: a QTcpServer hands each connection to a
// QSslSocket that starts server encryption with the test certificate, which
// only the tests trust (tests/fixtures/update_tls).
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace tarkvel::test {

inline QByteArray fixture_bytes(const char* name) {
  QFile file(QStringLiteral(TARKVEL_FIXTURES_DIR "/update_tls/") + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The certificates the tests pass as the trusted ones.
inline QList<QSslCertificate> test_ca() {
  return QSslCertificate::fromData(fixture_bytes("ca.pem"), QSsl::Pem);
}

// What the server does for one path.
struct TestResponse {
  int status = 200;
  QByteArray body;
  QByteArray location;            // a Location header (redirects)
  bool content_length = true;     // false: the body ends when the connection closes
  std::optional<qint64> claimed;  // a Content-Length other than the body's
  bool answer = true;             // false: TLS completes, no reply ever comes
  qint64 hold_after = -1;         // send this many body bytes, then wait for release()
  bool stall_at_hold = false;     // at the hold, send nothing more, ever
};

inline TestResponse redirect(int status, const QByteArray& location) {
  TestResponse response;
  response.status = status;
  response.location = location;
  return response;
}

// TLS completes, then the server never answers.
inline TestResponse silent() {
  TestResponse response;
  response.answer = false;
  return response;
}

class TlsTestServer {
 public:
  explicit TlsTestServer(std::map<QByteArray, TestResponse> routes) : routes_(std::move(routes)) {
    std::promise<quint16> port;
    auto ready = port.get_future();
    thread_.reset(QThread::create([this, &port] { serve(port); }));
    thread_->start();
    port_ = ready.get();
  }

  ~TlsTestServer() {
    release();
    thread_->quit();
    thread_->wait();
  }

  quint16 port() const { return port_; }
  QString url(const QByteArray& path) const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port_) + QString::fromLatin1(path);
  }
  void release() { released_.store(true); }
  int connections() const { return connections_.load(); }
  int requests(const QByteArray& path) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }

 private:
  class Listener : public QTcpServer {
   public:
    explicit Listener(TlsTestServer* owner) : owner_(owner) {}

   protected:
    void incomingConnection(qintptr descriptor) override { owner_->accept(this, descriptor); }

   private:
    TlsTestServer* owner_;
  };

  void serve(std::promise<quint16>& port) {
    Listener listener(this);
    key_ = QSslKey(fixture_bytes("server.key"), QSsl::Rsa, QSsl::Pem);
    certificate_ = QSslCertificate(fixture_bytes("server.pem"), QSsl::Pem);
    listener.listen(QHostAddress::LocalHost, 0);
    port.set_value(listener.serverPort());
    QEventLoop loop;  // ended by QThread::quit
    loop.exec();
  }

  void accept(QTcpServer* listener, qintptr descriptor) {
    connections_.fetch_add(1);
    auto* socket = new QSslSocket(listener);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    auto* request = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
      request->append(socket->readAll());
      const int end = request->indexOf("\r\n\r\n");
      if (end < 0) {
        return;
      }
      const QByteArray path = request->left(request->indexOf("\r\n")).split(' ').value(1);
      request->clear();
      respond(socket, path);
    });
    // The handshake fails when the client refuses the certificate; drop the socket.
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

  void respond(QSslSocket* socket, const QByteArray& path) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++requests_[path];
    }
    const auto it = routes_.find(path);
    TestResponse missing;
    missing.status = 404;
    missing.body = "missing";
    const TestResponse response = it == routes_.end() ? missing : it->second;
    if (!response.answer) {
      return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nConnection: close\r\n";
    if (response.content_length) {
      head +=
          "Content-Length: " + QByteArray::number(response.claimed.value_or(response.body.size())) + "\r\n";
    }
    if (!response.location.isEmpty()) {
      head += "Location: " + response.location + "\r\n";
    }
    socket->write(head + "\r\n");
    if (response.hold_after < 0) {
      finish(socket, response.body);
      return;
    }
    socket->write(response.body.left(response.hold_after));
    if (response.stall_at_hold) {
      return;
    }
    const QByteArray rest = response.body.mid(response.hold_after);
    auto* poll = new QTimer(socket);
    QObject::connect(poll, &QTimer::timeout, socket, [this, socket, poll, rest] {
      if (released_.load()) {
        poll->stop();
        finish(socket, rest);
      }
    });
    poll->start(10);
  }

  static void finish(QSslSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    socket->disconnectFromHost();
  }

  std::map<QByteArray, TestResponse> routes_;
  std::unique_ptr<QThread> thread_;
  quint16 port_ = 0;
  QSslKey key_;
  QSslCertificate certificate_;
  std::atomic<bool> released_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::map<QByteArray, int> requests_;
};

// A port on 127.0.0.1 where nothing listens.
inline quint16 closed_port() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace tarkvel::test
