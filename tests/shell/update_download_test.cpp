// The installer download against a real HTTPS server of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>
#include <vector>

#include "shell/update_download_worker.h"
#include "shell/update_tls_server.h"

namespace tarkvel {
namespace {

using test::TestResponse;
using test::TlsTestServer;

// Runs UpdateDownloadWorker against a test server and checks what it reports and which files it
// leaves, then checks the names picked by update_target_file_name. Download wraps one worker and
// records its signals; a test starts it, runs the event loop until an end signal comes, and looks
// at the folder. The body grows in a .part file beside the target and takes its place only when
// whole. pattern() fills the bodies: the i / 251 term breaks the 256-byte cycle of i * 7 (byte 0
// is 0, byte 256 is 1), so a lost or repeated block shows.
QByteArray pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// A file that cannot be opened gives the marker text, so it is not mistaken for an empty file.
QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. The data is
// flushed when the QFile goes out of scope.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// What one worker reported, received on the test's thread as the window would.
struct Download {
  // Does not start the worker, so a test can still change max_bytes or the certificates first.
  Download(const QString& url, const QString& target, int timeout_s = 8) : worker(url, target, timeout_s) {
    worker.ca_certificates = test::test_ca();
    // The worker emits from its own thread; with context as the receiver the lambdas are queued to
    // the test's thread, so the fields need no lock but change only while events are processed.
    QObject::connect(
        &worker, &UpdateDownloadWorker::progressChanged, &context,
        [this](int percent, qint64 done, qint64 total) { progress.emplace_back(percent, done, total); });
    QObject::connect(&worker, &UpdateDownloadWorker::finished, &context, [this](const QString& p) {
      finished = p;
      ++ends;
    });
    QObject::connect(&worker, &UpdateDownloadWorker::failed, &context, [this](const QString& e) {
      failed = e;
      ++ends;
    });
    QObject::connect(&worker, &UpdateDownloadWorker::canceled, &context, [this] {
      canceled = true;
      ++ends;
    });
  }
  bool run_to_end(int ms = 15000) {
    worker.start();
    return wait_end(ms);
  }
  // Returns true only for exactly one end signal. The first wait stops at the first signal; then
  // the thread is waited for and the queue emptied once more, so that a second signal sent late is
  // counted and fails the test.
  bool wait_end(int ms = 15000) {
    const bool ended = QTest::qWaitFor([this] { return ends > 0; }, ms);
    worker.wait(ms);
    QCoreApplication::processEvents();
    return ended && ends == 1;
  }
  qint64 downloaded() const { return progress.empty() ? 0 : std::get<1>(progress.back()); }

  QObject context;
  UpdateDownloadWorker worker;
  std::vector<std::tuple<int, qint64, qint64>> progress;
  std::optional<QString> finished;
  std::optional<QString> failed;
  bool canceled = false;
  int ends = 0;
};

class UpdateDownload : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  // System is asked for because Qt otherwise leaves out links with a missing target, and a
  // left-over part link has to show up here.
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  }
  QTemporaryDir dir;
};

TEST_F(UpdateDownload, LargeBodyStreamsIntoThePartFileAndReplacesTheTargetOnlyWhenWhole) {
  // Not a multiple of the 256 KiB chunk: twenty of them leave 123 bytes over, so the body ends
  // with a short piece.
  const int size = 5 * 1024 * 1024 + 123;
  const QByteArray body = pattern(size);
  TestResponse held;
  held.body = body;
  held.hold_after = 2 * 1024 * 1024;
  TlsTestServer server({{"/Setup.exe", held}});
  const QString target = path("Setup.exe");
  write_file(target, "old installer");

  Download download(server.url("/Setup.exe"), target);
  download.worker.start();
  // The server stops at 2 MiB, which keeps this state steady for the checks below until release().
  ASSERT_TRUE(QTest::qWaitFor([&] { return download.downloaded() == held.hold_after; }, 15000));
  // Half-way: the body grows in the part file; the target is the old one.
  EXPECT_TRUE(QFile::exists(target + ".part"));
  EXPECT_EQ(read_file(target), "old installer");
  server.release();
  ASSERT_TRUE(download.wait_end());

  ASSERT_EQ(download.finished, target) << download.failed.value_or("").toStdString();
  EXPECT_EQ(read_file(target), body);
  EXPECT_EQ(entries(), QStringList({"Setup.exe"}));
  qint64 before = 0;
  for (const auto& [percent, done, total] : download.progress) {
    EXPECT_GT(done, before);
    EXPECT_LE(done - before, 256 * 1024);  // one chunk at a time
    EXPECT_EQ(total, size);
    // Integer division rounds down: at 2 MiB, 2097152 * 100 / 5243003 is 39, not 40, and 100
    // appears only with the last byte.
    EXPECT_EQ(percent, done * 100 / size);
    before = done;
  }
  EXPECT_EQ(download.progress.back(), std::make_tuple(100, qint64(size), qint64(size)));
}

TEST_F(UpdateDownload, BodyWithoutSizeReportsZeroPercentAndTotal) {
  TestResponse unsized;
  unsized.body = pattern(600 * 1024);
  unsized.content_length = false;
  TlsTestServer server({{"/download", unsized}});
  Download download(server.url("/download"), path("download"));
  ASSERT_TRUE(download.run_to_end());
  ASSERT_TRUE(download.finished);
  EXPECT_EQ(read_file(path("download")), unsized.body);
  ASSERT_FALSE(download.progress.empty());
  for (const auto& [percent, done, total] : download.progress) {
    // Without an announced size there is no share to work out; only done keeps counting.
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(total, 0);
  }
  EXPECT_EQ(download.downloaded(), unsized.body.size());
}

TEST_F(UpdateDownload, CancelInTheMiddleAbortsAtOnceAndLeavesNoNewFile) {
  TestResponse held;
  held.body = pattern(3 * 1024 * 1024);
  held.hold_after = 1024 * 1024;
  TlsTestServer server({{"/Setup.exe", held}});
  const QString target = path("Setup.exe");
  write_file(target, "earlier download");

  Download download(server.url("/Setup.exe"), target);  // an 8 s time-out: only the cancel can end it soon
  download.worker.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return download.downloaded() == held.hold_after; }, 15000));
  QElapsedTimer clock;
  clock.start();
  // Cancels with 1 MiB already received, so there is a part file to clean up.
  download.worker.cancel();
  ASSERT_TRUE(download.wait_end(5000));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(download.canceled);
  EXPECT_FALSE(download.finished);
  EXPECT_FALSE(download.failed);
  EXPECT_EQ(entries(), QStringList({"Setup.exe"}));
  EXPECT_EQ(read_file(target), "earlier download");
  // A cancel after the end changes nothing.
  download.worker.cancel();
  QCoreApplication::processEvents();
  EXPECT_EQ(download.ends, 1);
}

TEST_F(UpdateDownload, FailuresLeaveNoPartFileAndTheTargetAsItWas) {
  const QByteArray big = pattern(2 * 1024 * 1024);
  TlsTestServer server({
      {"/to-http", test::redirect(302, "http://127.0.0.1/Setup.exe")},
      {"/cut",
       [&] {
         TestResponse r;
         r.body = big.left(300 * 1024);
         r.claimed = big.size();
         return r;
       }()},
      {"/stall",
       [&] {
         TestResponse r;
         r.body = big.left(900 * 1024);
         // Stalls at 512 KiB, under the cap of 1 MiB set below, so the time-out ends it and not
         // the size.
         r.hold_after = 512 * 1024;
         r.stall_at_hold = true;
         return r;
       }()},
      {"/big",
       [&] {
         TestResponse r;
         r.body = big;
         return r;
       }()},
      {"/big-unsized",
       [&] {
         TestResponse r;
         r.body = big;
         // With no length announced, the cap can only be noticed by counting the bytes as they
         // arrive.
         r.content_length = false;
         return r;
       }()},
  });
  const QString https_missing = server.url("/missing");
  const struct {
    const char* what;
    QString url;
    const char* error;  // nullptr: any text
    bool trusted;
  } cases[] = {
      {"status 404", https_missing, "HTTP 404", true},
      {"plain http", QString(https_missing).replace("https:", "http:"), "адрес не https", true},
      {"redirect to http", server.url("/to-http"), "перенаправление не на https", true},
      {"Content-Length that lies", server.url("/cut"), nullptr, true},
      {"stall in the body", server.url("/stall"), "истекло время ожидания", true},
      {"connection refused", QStringLiteral("https://127.0.0.1:%1/x").arg(test::closed_port()),
       "соединение отклонено", true},
      {"announced beyond the cap", server.url("/big"), "ответ больше допустимого размера", true},
      {"unannounced beyond the cap", server.url("/big-unsized"), "ответ больше допустимого размера", true},
      {"certificate the system does not trust", server.url("/big"),
       "ошибка TLS: сертификат сервера не принят", false},
  };
  const QString target = path("Setup.exe");
  write_file(target, "kept");
  for (const auto& c : cases) {
    // A short time-out only where the server stalls, so a slow machine fails no other case.
    const bool stalls = QString::fromUtf8(c.what).startsWith("stall");
    Download download(c.url, target, stalls ? 1 : 8);
    download.worker.max_bytes = 1024 * 1024;
    if (!c.trusted) {
      // With no list given, the system's certificates decide, and the test's own authority is not
      // among them.
      download.worker.ca_certificates.reset();
    }
    ASSERT_TRUE(download.run_to_end()) << c.what;
    ASSERT_TRUE(download.failed) << c.what;
    if (c.error != nullptr) {
      EXPECT_EQ(*download.failed, QString::fromUtf8(c.error)) << c.what;
    }
    EXPECT_FALSE(download.failed->isEmpty()) << c.what;
    // The error text must not carry the server's address, not even when the connection is refused.
    EXPECT_FALSE(download.failed->contains("127.0.0.1")) << c.what << ": " << download.failed->toStdString();
    EXPECT_EQ(entries(), QStringList({"Setup.exe"})) << c.what;
    EXPECT_EQ(read_file(target), "kept") << c.what;
  }
  EXPECT_EQ(server.requests("/Setup.exe"), 0);
}

TEST_F(UpdateDownload, FileSystemFailuresAndLinksNeverReachOutsideTheFolder) {
  const QByteArray body = pattern(100 * 1024);
  TestResponse ok;
  ok.body = body;
  TlsTestServer server({{"/Setup.exe", ok}});

  // A target whose folder is a regular file (ENOTDIR): nothing is created.
  write_file(path("plain"), "file");
  Download under_file(server.url("/Setup.exe"), path("plain/Setup.exe"));
  ASSERT_TRUE(under_file.run_to_end());
  ASSERT_TRUE(under_file.failed);
  EXPECT_FALSE(under_file.failed->isEmpty());
  EXPECT_EQ(entries(), QStringList({"plain"}));

  // A target that is a folder: the rename fails and the part file goes.
  ASSERT_TRUE(QDir(dir.path()).mkpath("Folder.exe/inside"));
  Download onto_folder(server.url("/Setup.exe"), path("Folder.exe"));
  ASSERT_TRUE(onto_folder.run_to_end());
  ASSERT_TRUE(onto_folder.failed);
  // The folder inside keeps Folder.exe from being empty and shows that its content outlives the
  // failed rename.
  EXPECT_TRUE(QFileInfo(path("Folder.exe/inside")).isDir());
  EXPECT_FALSE(QFile::exists(path("Folder.exe.part")));

  // A part file left as a link to a file elsewhere: the link goes, the file stays.
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.path() + "/precious";
  write_file(outside, "precious");
  // Opening the part file by name would follow this link and overwrite the file outside, so the
  // worker has to remove the link before it writes.
  ASSERT_TRUE(QFile::link(outside, path("Setup.exe.part")));
  Download over_link(server.url("/Setup.exe"), path("Setup.exe"));
  ASSERT_TRUE(over_link.run_to_end());
  ASSERT_TRUE(over_link.finished) << over_link.failed.value_or("").toStdString();
  EXPECT_EQ(read_file(outside), "precious");
  EXPECT_EQ(read_file(path("Setup.exe")), body);
  EXPECT_FALSE(QFileInfo(path("Setup.exe")).isSymLink());
  // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
  EXPECT_FALSE(QFileInfo::exists(path("Setup.exe.part")) || QFileInfo(path("Setup.exe.part")).isSymLink());
}

TEST(UpdateDownloadWorkerState, DefaultsAndCancelFlag) {
  UpdateDownloadWorker worker(QStringLiteral("https://h/S.exe"), QStringLiteral("/tmp/S.exe"));
  EXPECT_EQ(worker.timeout, 8);
  EXPECT_EQ(worker.parent(), nullptr);
  EXPECT_FALSE(worker.cancel_requested());
  // The worker was not started: cancel() only sets the flag and starts no thread.
  worker.cancel();
  EXPECT_TRUE(worker.cancel_requested());
  EXPECT_FALSE(worker.isRunning());
}

// The name is the last path part, without query or fragment. Percent codes are decoded before the
// split, so ..%2F..%2Fevil.exe becomes ../../evil.exe and then evil.exe; a backslash splits too.
// Angle brackets, bars, quotes and control characters turn into underscores, and outer spaces go.
// An empty name, a leading dot, a length of 304 characters or certain plain names such as
// config.json lead to the fallback TARKVEL_1.37.exe.
TEST(UpdateTargetName, PlainNameInsideTheFolderOrTheFallback) {
  const QString long_name = QString(300, QLatin1Char('a')) + QStringLiteral(".exe");
  // The last rows show that the fallback is cleaned in the same way, because the version is
  // outside text as well: with ../../1.37 the name TARKVEL_../../1.37.exe is cut to 1.37.exe. With
  // 1.37/ only .exe would be left, and its leading dot leads on to the fixed TARKVEL_update.exe.
  const struct {
    QString url;
    const char* version;
    const char* name;
  } cases[] = {
      {"https://h/files/Setup_1.37.exe?dl=1#top", "1.37", "Setup_1.37.exe"},
      {"https://h/files/Setup%201.37.exe", "1.37", "Setup 1.37.exe"},
      {"https://h/files/", "1.37", "TARKVEL_1.37.exe"},
      {"https://h", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/download", "1.37", "download"},
      {"https://h/a/..%2F..%2Fevil.exe", "1.37", "evil.exe"},
      {"https://h/a/..%5C..%5Cevil.exe", "1.37", "evil.exe"},
      {"https://h/a/%2E%2E", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/.bashrc", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/config.json", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/config.json.bad", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/MOXTREL.LOG", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/theme_assets", "1.37", "TARKVEL_1.37.exe"},
      {"https://h/in%3Cva%7Cl%22.exe", "1.37", "in_va_l_.exe"},
      {"https://h/x%00y%0A.exe", "1.37", "x_y_.exe"},
      {"https://h/%D0%A3%D1%81%D1%82.exe", "1.37", "Уст.exe"},
      {"https://h/%20%20Setup.exe%20", "1.37", "Setup.exe"},
      {"https://h/" + long_name, "1.37", "TARKVEL_1.37.exe"},
      {"https://h/", "../../1.37", "1.37.exe"},
      {"https://h/", "1.37/", "TARKVEL_update.exe"},
      {"https://h/", "<b>1.37</b>", "b_.exe"},
      {"https://h/", "1.37 beta", "TARKVEL_1.37 beta.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_target_file_name(c.url, QString::fromUtf8(c.version)), QString::fromUtf8(c.name))
        << c.url.left(80).toStdString() << " " << c.version;
  }
}

}  // namespace
}  // namespace tarkvel
