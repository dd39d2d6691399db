// The update check against a real HTTPS server of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <thread>

#include "shell/update_check.h"
#include "shell/update_tls_server.h"

namespace tarkvel {
namespace {

using test::TestResponse;
using test::TlsTestServer;

// Runs run_update_check with 1.36 as the installed version and compares the exact log lines and
// the optional offer it gives back. The two table tests go through check(), which fills the
// settings and collects the lines; the abort test uses a thread of its own, so that it can stop
// the check while the server stays silent. A run logs kAsking first, then one line for its outcome
// unless it was aborted. The server's request and connection counts show what really went out.
const QString kAsking = QStringLiteral("Проверка обновлений: запрос данных");
const QString kNetwork = QStringLiteral("Проверка обновлений: ошибка сети");
const QString kBadJson = QStringLiteral("Проверка обновлений: неверный JSON");
const QString kNoVersion = QStringLiteral("Проверка обновлений: версия не найдена");
const QString kCurrent = QStringLiteral("Проверка обновлений: актуальная версия");

TestResponse manifest(const QByteArray& body) {
  TestResponse response;
  response.body = body;
  return response;
}

struct CheckRun {
  QStringList lines;
  std::optional<UpdateOffer> offer;
};

// An empty ca leaves the decision to the system's own certificates, which do not know the test
// server. The abort handle is not requested here, so a run ends by its result or the time-out.
CheckRun check(const QString& url, std::optional<QList<QSslCertificate>> ca = test::test_ca(),
               int timeout_s = 8) {
  UpdateNetworkSettings settings;
  settings.manifest_url = url;
  settings.ca_certificates = std::move(ca);
  settings.timeout_s = timeout_s;
  CheckRun run;
  HttpAbort abort;
  run.offer = run_update_check(
      settings, QStringLiteral("1.36"), [&run](const QString& line) { run.lines << line; }, &abort);
  return run;
}

TEST(UpdateCheck, ManifestsServedOverHttps) {
  // Valid JSON with a version inside, but nested 3000 levels deep; it has to end as bad JSON like
  // broken text does.
  const QByteArray deep = QByteArray(3000, '[') + "\"9.9\"" + QByteArray(3000, ']');
  TlsTestServer server({
      {"/newer",
       manifest(R"({"MOXTREL_CAN":{"version":"1.37","download_url":"https://h/S.exe","notes":"<b>n</b>"}})")},
      {"/newer-bare", manifest(R"("1.37")")},
      {"/same", manifest(R"({"version":"1.36.0"})")},
      {"/older", manifest(R"({"version":"1.4"})")},
      {"/huge-number", manifest(R"({"version":"1.99999999999999999999999999999999999"})")},
      {"/no-version", manifest(R"({"latest_version":null})")},
      {"/html", manifest("<html><body>Нет</body></html>")},
      {"/empty", manifest("")},
      {"/bom", manifest("\xEF\xBB\xBF{\"version\":\"1.37\"}")},
      {"/deep", manifest(deep)},
      {"/huge", manifest(R"("1.37")" + QByteArray(2 * 1024 * 1024, ' '))},
      {"/huge-unannounced",
       [] {
         // Spaces after a JSON value are allowed, so only a size limit can refuse this body.
         // Without a Content-Length the limit has to be applied while reading.
         TestResponse r = manifest(R"("1.37")" + QByteArray(2 * 1024 * 1024, ' '));
         r.content_length = false;
         return r;
       }()},
      {"/created",
       [] {
         TestResponse r = manifest(R"("1.37")");
         r.status = 201;
         return r;
       }()},
      {"/moved",
       [] {
         TestResponse r = test::redirect(302, "/newer-bare");
         r.body = "<html>Moved</html>";  // a body of its own, never read as the manifest
         return r;
       }()},
  });
  // The whole list of lines is compared, so an extra line fails as well. Versions are compared
  // part by part as numbers: 1.36.0 equals 1.36 because the absent part counts as zero, and 1.4 is
  // older because 4 is below 36. The long number would not fit 64 bits, yet it must count as newer
  // and be shown digit for digit. /missing is not in the server's table, which gives the 404.
  const struct {
    const char* path;
    QStringList lines;
    const char* offered;  // nullptr: no dialog
  } cases[] = {
      {"/newer", {kAsking, QStringLiteral("Доступно обновление: 1.37 (ссылка скрыта)")}, "1.37"},
      {"/newer-bare", {kAsking, QStringLiteral("Доступно обновление: 1.37")}, "1.37"},
      {"/same", {kAsking, kCurrent}, nullptr},
      {"/older", {kAsking, kCurrent}, nullptr},
      {"/huge-number",
       {kAsking, QStringLiteral("Доступно обновление: 1.99999999999999999999999999999999999")},
       "1.99999999999999999999999999999999999"},
      {"/no-version", {kAsking, kNoVersion}, nullptr},
      {"/html", {kAsking, kBadJson}, nullptr},
      {"/empty", {kAsking, kBadJson}, nullptr},
      {"/bom", {kAsking, kBadJson}, nullptr},
      {"/deep", {kAsking, kBadJson}, nullptr},
      {"/huge", {kAsking, kBadJson}, nullptr},
      {"/huge-unannounced", {kAsking, kBadJson}, nullptr},
      {"/missing", {kAsking, QStringLiteral("Проверка обновлений: HTTP 404")}, nullptr},
      {"/created", {kAsking, QStringLiteral("Проверка обновлений: HTTP 201")}, nullptr},
      {"/moved", {kAsking, QStringLiteral("Доступно обновление: 1.37")}, "1.37"},
  };
  for (const auto& c : cases) {
    const CheckRun run = check(server.url(c.path));
    EXPECT_EQ(run.lines, c.lines) << c.path;
    ASSERT_EQ(run.offer.has_value(), c.offered != nullptr) << c.path;
    if (run.offer) {
      EXPECT_EQ(run.offer->version, QString::fromUtf8(c.offered)) << c.path;
    }
  }
  // Has to come before the extra check of /newer-bare below, which would make it three.
  EXPECT_EQ(server.requests("/newer-bare"), 2);  // once itself, once through the redirect

  const CheckRun full = check(server.url("/newer"));
  ASSERT_TRUE(full.offer);
  EXPECT_EQ(full.offer->download_url, QVariant(QStringLiteral("https://h/S.exe")));
  EXPECT_EQ(full.offer->notes, QVariant(QStringLiteral("<b>n</b>")));
  const CheckRun bare = check(server.url("/newer-bare"));
  ASSERT_TRUE(bare.offer);
  EXPECT_TRUE(bare.offer->download_url.isNull());
  EXPECT_TRUE(bare.offer->notes.isNull());
}

TEST(UpdateCheck, RefusedAddressesRedirectsAndServersEndAsNetworkErrors) {
  TlsTestServer server({
      {"/good", manifest(R"("1.37")")},
      {"/to-http", test::redirect(301, "http://127.0.0.1/good")},
      {"/cut",
       [] {
         TestResponse r = manifest(R"({"version":"1.37"})");
         // The body is complete JSON of 18 bytes, but the announced length is not met, so it has
         // to be dropped, not parsed.
         r.claimed = 5000;  // more than is ever sent
         return r;
       }()},
      {"/stall",
       [] {
         TestResponse r = manifest(R"({"version":"1.37"})");
         r.hold_after = 3;
         r.stall_at_hold = true;
         return r;
       }()},
      {"/silent", test::silent()},
  });
  // Only the scheme differs, so a client that ignored it would still reach this server and show in
  // its connection count.
  const QString http_url = server.url("/good").replace(QStringLiteral("https:"), QStringLiteral("http:"));
  const struct {
    const char* what;
    QString url;
    std::optional<QList<QSslCertificate>> ca;
  } cases[] = {
      {"no host set at build time", QString(), test::test_ca()},
      {"plain http", http_url, test::test_ca()},
      {"not an address", QStringLiteral("https://"), test::test_ca()},
      {"redirect to http", server.url("/to-http"), test::test_ca()},
      {"Content-Length that lies", server.url("/cut"), test::test_ca()},
      {"stall in the body", server.url("/stall"), test::test_ca()},
      {"stall before the answer", server.url("/silent"), test::test_ca()},
      {"connection refused", QStringLiteral("https://127.0.0.1:%1/good").arg(test::closed_port()),
       test::test_ca()},
      {"certificate not trusted by the system", server.url("/good"), std::nullopt},
  };
  // Taken once before the loop, so the rows with an empty or http address have to stand before
  // those that connect; later in the table their count would no longer match.
  const int connections_before = server.connections();
  for (const auto& c : cases) {
    QElapsedTimer clock;
    clock.start();
    const CheckRun run = check(c.url, c.ca, 1);
    EXPECT_EQ(run.lines, QStringList({kAsking, kNetwork})) << c.what;
    EXPECT_FALSE(run.offer) << c.what;
    EXPECT_LT(clock.elapsed(), 5000) << c.what;
    if (c.url.isEmpty() || c.url.startsWith(QStringLiteral("http:"))) {
      EXPECT_EQ(server.connections(), connections_before) << c.what << ": nothing may be sent";
    }
  }
  EXPECT_EQ(server.requests("/good"), 0);  // neither the http address nor the redirect reached it
}

TEST(UpdateCheck, AbortEndsAWaitingCheckAtOnceWithoutALine) {
  TlsTestServer server({{"/silent", test::silent()}});
  UpdateNetworkSettings settings;
  settings.manifest_url = server.url("/silent");
  settings.ca_certificates = test::test_ca();
  HttpAbort abort;
  QStringList lines;
  // The line callback runs on the worker thread. The lambda holds references to these locals, so
  // the thread has to end before the test returns.
  std::mutex lines_lock;
  std::atomic<bool> done{false};
  QThread* worker = QThread::create([&] {
    run_update_check(
        settings, QStringLiteral("1.36"),
        [&](const QString& line) {
          std::lock_guard<std::mutex> guard(lines_lock);
          lines << line;
        },
        &abort);
    done.store(true);
  });
  worker->start();
  // Waits until the request has arrived, so the abort meets a check that is waiting for its answer
  // and not one that has yet to start.
  while (server.requests("/silent") == 0) {
    QThread::msleep(5);
  }
  QElapsedTimer clock;
  clock.start();
  abort.request();
  EXPECT_TRUE(worker->wait(1000));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(done.load());
  // Read without the lock, since the worker has ended. An abort is not reported as a network
  // error, so only the first line is there.
  EXPECT_EQ(lines, QStringList({kAsking}));
  delete worker;

  // A stop that comes first sends nothing.
  HttpAbort early;
  early.request();
  const int before = server.connections();
  QStringList early_lines;
  // The asking line is still logged, but the abort is seen before a connection is opened.
  EXPECT_FALSE(run_update_check(
      settings, QStringLiteral("1.36"), [&](const QString& line) { early_lines << line; }, &early));
  EXPECT_EQ(early_lines, QStringList({kAsking}));
  EXPECT_EQ(server.connections(), before);
}

}  // namespace
}  // namespace tarkvel
