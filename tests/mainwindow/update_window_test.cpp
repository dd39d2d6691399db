// The window's side of the update: the check's thread and signals, the update
// dialog, the download with its progress dialog and the boxes at its end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app/test_util.h"
#include "mainwindow/main_window.h"
#include "shell/update_download_worker.h"
#include "shell/update_tls_server.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {
namespace {

using test::TestResponse;
using test::TlsTestServer;

// Answers the update dialog with the button of a given text and records every box.
class UpdateSeam : public DialogSeam {
 public:
  // Takes the place of a modal run: the box is copied into a Box first, then answered at once, so
  // no test blocks on a dialog. The answer is matched against the button's exact caption. With no
  // match the result is nullptr, as when the default "Позже" meets a box that has only "OK".
  QAbstractButton* exec_message_box(QMessageBox* box) override {
    Box seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informative = box->informativeText();
    seen.text_format = box->textFormat();
    // QMessageBox has no getter for the format of its informative text, so the format is read from
    // the child label Qt keeps under this object name. Without such a label informative_format
    // stays Qt::AutoText.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      seen.informative_format = label->textFormat();
    }
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons()) {
      seen.buttons << button->text();
    }
    seen.default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
    boxes.push_back(seen);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        return button;
      }
    }
    return nullptr;
  }
  // Kind, title and text are joined with a bar, so one list comparison checks all three, their
  // order, and that nothing else was shown.
  void information(QWidget*, const QString& title, const QString& text) override {
    notices << QStringLiteral("information|") + title + QLatin1Char('|') + text;
  }
  void warning(QWidget*, const QString& title, const QString& text) override {
    notices << QStringLiteral("warning|") + title + QLatin1Char('|') + text;
  }

  struct Box {
    QString title, text, informative, default_button;
    Qt::TextFormat text_format = Qt::AutoText;
    Qt::TextFormat informative_format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
  };
  // The default declines a download; a test that wants one sets the caption before the dialog
  // opens.
  QString answer = QStringLiteral("Позже");
  std::vector<Box> boxes;
  QStringList notices;
};

class UpdateWindow : public ::testing::Test {
 protected:
  // The window is built in the constructor body, after the members have been initialised, so
  // LOCALAPPDATA already points into the temporary directory and the seam is in place when
  // MainWindow starts.
  UpdateWindow() { window = std::make_unique<MainWindow>(); }

  // Must run before a check or a download starts. Download tests call it too, with a path they
  // never request, because they need the test certificate authority and the timeout.
  void point_at(const TlsTestServer& server, const QByteArray& path, int timeout_s = 8) {
    window->_update_network.manifest_url = server.url(path);
    window->_update_network.ca_certificates = test::test_ca();
    window->_update_network.timeout_s = timeout_s;
  }
  // Returns the log without the leading bracketed prefix of each line, so "[x] HTTP 404" becomes
  // "HTTP 404". The startup line is dropped as well, so a test counts from zero.
  QStringList log_lines() const {
    QStringList lines = window->msg_log->toPlainText().split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
      line.remove(QRegularExpression(R"(^\[[^\]]*\] )"));
    }
    lines.removeAll(QStringLiteral("Приложение запущено"));
    return lines;
  }
  QString data_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  // qWaitFor keeps processing events while it waits, which lets signals queued from a worker
  // thread reach the window. It returns as soon as the condition holds and gives false after ms.
  bool wait_for(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

  // The order of these members matters: the environment value is taken from tmp, and scoped points
  // at seam. Destruction runs backwards, so the window goes first, while the seam and the
  // directory still exist.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  UpdateSeam seam;
  ScopedDialogSeam scoped{&seam};
  std::unique_ptr<MainWindow> window;
};

TEST_F(UpdateWindow, WithoutABuildHostTheCheckLogsANetworkErrorAndSendsNothing) {
  // With an address built in, the check below would go to a real host, so the test is skipped.
  if (!UPDATE_INFO_URL.isEmpty()) {
    GTEST_SKIP() << "this build sets an update host";
  }
  EXPECT_EQ(window->_update_network.manifest_url, QString());
  EXPECT_EQ(window->_update_network.timeout_s, 8);
  EXPECT_FALSE(window->_update_network.ca_certificates);
  window->_check_for_updates_async();
  ASSERT_TRUE(wait_for([&] { return log_lines().size() == 2; }));
  EXPECT_TRUE(window->_stop_update_check());
  EXPECT_EQ(log_lines(),
            QStringList({"Проверка обновлений: запрос данных", "Проверка обновлений: ошибка сети"}));
  EXPECT_TRUE(seam.boxes.empty());
}

TEST_F(UpdateWindow, ANewerVersionIsLoggedThenOfferedInTheDialog) {
  TlsTestServer server({{"/m.json", [] {
                           TestResponse r;
                           // The notes carry a tag and a line break on purpose: both must come out
                           // unchanged in the informative text, which shows they are treated as
                           // plain text.
                           r.body = R"({"MOXTREL_CAN":{"version":"1.37","download_url":"https://h/S.exe",)"
                                    R"("notes":"<b>Исправления</b>\nи ещё"}})";
                           return r;
                         }()}});
  point_at(server, "/m.json");
  window->_check_for_updates_async();
  ASSERT_TRUE(wait_for([&] { return !seam.boxes.empty(); }));
  EXPECT_TRUE(window->_stop_update_check());
  // Every line of the check is written before the dialog opens; the address never is.
  EXPECT_EQ(log_lines(),
            QStringList({"Проверка обновлений: запрос данных", "Доступно обновление: 1.37 (ссылка скрыта)"}));
  const UpdateSeam::Box& box = seam.boxes.front();
  EXPECT_EQ(box.title, "Доступно обновление");
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.text, "Доступна новая версия Tarkvel.\nТекущая версия: 1.36\nНовая версия: 1.37");
  EXPECT_EQ(box.text_format, Qt::PlainText);
  EXPECT_EQ(box.informative, "<b>Исправления</b>\nи ещё");
  EXPECT_EQ(box.informative_format, Qt::PlainText);
  EXPECT_EQ(box.buttons, QStringList({"Скачать", "Позже"}));
  EXPECT_EQ(box.default_button, "Скачать");
  EXPECT_TRUE(window->_update_worker.isNull());  // "Позже" starts nothing
}

TEST_F(UpdateWindow, DialogWithoutAddressHasOnlyOkAndNoEmptyNotes) {
  // The two calls swap a null QVariant and one holding an empty string between address and notes,
  // so both kinds of missing value are tried in both places. Here the seam finds no "Позже" and
  // returns nullptr; the second call does press "OK". Neither may start a worker.
  window->_show_update_dialog(QStringLiteral("1.37"), QVariant(), QVariant(QString()));
  ASSERT_EQ(seam.boxes.size(), 1u);
  EXPECT_EQ(seam.boxes[0].buttons, QStringList({"OK"}));
  EXPECT_EQ(seam.boxes[0].informative, QString());
  seam.answer = QStringLiteral("OK");
  window->_show_update_dialog(QStringLiteral("1.37"), QVariant(QString()), QVariant());
  EXPECT_EQ(seam.boxes[1].buttons, QStringList({"OK"}));
  EXPECT_TRUE(window->_update_worker.isNull());
}

TEST_F(UpdateWindow, DownloadFromTheDialogEndsWithTheFilesPathAndNeverRunsIt) {
  // 3145733 bytes is an odd size, so reading in blocks of any power of two above one leaves a
  // short last piece that must be stored too.
  const QByteArray body(3 * 1024 * 1024 + 5, 'x');
  TestResponse installer;
  installer.body = body;
  // The path is percent-encoded, while the stored file is expected under the decoded name, with
  // %20 turned into a space.
  TlsTestServer server({{"/files/Setup%201.37.exe", installer}});
  point_at(server, "/unused");
  seam.answer = QStringLiteral("Скачать");
  window->_show_update_dialog(QStringLiteral("1.37"), server.url("/files/Setup%201.37.exe"), QVariant());

  ASSERT_FALSE(window->_update_worker.isNull());
  // Kept in a local because the same dialog is examined again after the download has ended.
  QProgressDialog* progress = window->_update_progress;
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->windowTitle(), "Обновление");
  EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(progress->autoClose());
  EXPECT_FALSE(progress->autoReset());
  const QString target = data_dir() + "/Setup 1.37.exe";
  EXPECT_EQ(window->_update_worker->target_path, target);

  ASSERT_TRUE(wait_for([&] { return !seam.notices.isEmpty(); }));
  EXPECT_EQ(seam.notices, QStringList({"information|Обновление|Файл скачан: " + target}));
  EXPECT_EQ(log_lines(), QStringList({"Обновление скачано: " + target}));
  EXPECT_FALSE(progress->isVisible());
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), body);
  EXPECT_FALSE(file.permissions() & QFileDevice::ExeOwner);  // stored, not made runnable
}

TEST_F(UpdateWindow, FailedAndCanceledDownloadsSayWhatHappened) {
  TestResponse held;
  held.body = QByteArray(2 * 1024 * 1024, 'y');
  // The body stalls after 512 KiB of 2048, so the download can't finish before the test presses
  // cancel.
  held.hold_after = 512 * 1024;
  TlsTestServer server({{"/Setup.exe", held}});
  point_at(server, "/unused");

  // The server has no entry for this path, which gives the 404.
  window->_start_update_download(server.url("/gone.exe"), QStringLiteral("1.37"));
  ASSERT_TRUE(wait_for([&] { return !seam.notices.isEmpty(); }));
  EXPECT_EQ(seam.notices, QStringList({"warning|Обновление|Ошибка скачивания: HTTP 404"}));
  EXPECT_EQ(log_lines(), QStringList({"Ошибка скачивания обновления: HTTP 404"}));

  // Only the notices are cleared. The log keeps its 404 line, which is why the wait after the
  // cancel expects two lines.
  seam.notices.clear();
  window->_start_update_download(server.url("/Setup.exe"), QStringLiteral("1.37"));
  QProgressDialog* progress = window->_update_progress;
  ASSERT_TRUE(wait_for([&] { return progress->labelText() == "Скачивание: 512 KB из 2048 KB"; }));
  EXPECT_EQ(progress->value(), 25);
  QPushButton* cancel = nullptr;
  // QProgressDialog has no getter for its cancel button, so it is looked up by caption among the
  // children.
  for (QPushButton* button : progress->findChildren<QPushButton*>()) {
    if (button->text() == "Отмена") {
      cancel = button;
    }
  }
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  ASSERT_TRUE(wait_for([&] { return log_lines().size() == 2; }));
  EXPECT_EQ(log_lines().back(), "Скачивание обновления отменено");
  EXPECT_TRUE(seam.notices.isEmpty());
  // The files are checked only once the thread has ended, so the worker can no longer create or
  // remove them.
  EXPECT_TRUE(window->_update_worker->wait(5000));
  EXPECT_FALSE(QFile::exists(data_dir() + "/Setup.exe"));
  EXPECT_FALSE(QFile::exists(data_dir() + "/Setup.exe.part"));
}

TEST_F(UpdateWindow, ProgressLabelsInKilobytesRoundedDown) {
  QProgressDialog progress;
  progress.setAutoReset(false);  // as the window's: the bar stays full
  // Each case goes straight into the handler. 1363148 bytes are 1331.2 KB, shown as 1331, and 130
  // percent leaves the bar at 100. The 5 GiB case exceeds 32 bits in bytes. A total of 0 means an
  // unknown size: the label drops its second number, the maximum becomes 0, which Qt draws as a
  // busy bar, and -1 skips the value check.
  const struct {
    int percent;
    qint64 downloaded, total;
    int maximum, value;
    const char* label;
  } cases[] = {
      {25, 262144, 1048576, 100, 25, "Скачивание: 256 KB из 1024 KB"},
      {100, 1048576, 1048576, 100, 100, "Скачивание: 1024 KB из 1024 KB"},
      {130, 1363148, 1048576, 100, 100, "Скачивание: 1331 KB из 1024 KB"},  // a compressed transfer
      {83, qint64(5) << 30, qint64(6) << 30, 100, 83, "Скачивание: 5242880 KB из 6291456 KB"},
      {0, 1023, 0, 0, -1, "Скачивание: 0 KB"},
  };
  // One dialog serves all cases in turn, so the last one also shows that the maximum goes from 100
  // back to 0.
  for (const auto& c : cases) {
    window->_on_update_progress(&progress, c.percent, c.downloaded, c.total);
    EXPECT_EQ(progress.labelText(), QString::fromUtf8(c.label));
    EXPECT_EQ(progress.maximum(), c.maximum) << c.label;
    if (c.value >= 0) {
      EXPECT_EQ(progress.value(), c.value) << c.label;
    }
  }
}

// A modal progress dialog, once it has been shown, runs the event loop when
// its value changes, so the reports queued behind one are handled inside it
// (a slow machine, a fast transfer): the label must still end on the last.
TEST_F(UpdateWindow, QueuedProgressReportsEndOnTheLastOne) {
  QProgressDialog progress;
  progress.setWindowModality(Qt::ApplicationModal);  // as the window's
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(0);  // past its minimum duration, as after 4 s of a download
  // With no minimum duration this first value brings the dialog up, which the assertion below
  // confirms.
  progress.setValue(1);
  ASSERT_TRUE(progress.isVisible());
  const qint64 total = 2048 * 1024;
  for (const qint64 kb : {500, 508, 512}) {
    // Queued, so all three reports are waiting before the first one runs; direct calls would
    // finish one by one and never nest. The percentages come out as 24, 24 and 25. kb is captured
    // by value because the loop has ended by the time the calls run.
    QMetaObject::invokeMethod(
        window.get(),
        [this, &progress, kb, total] {
          window->_on_update_progress(&progress, static_cast<int>(kb * 1024 * 100 / total), kb * 1024, total);
        },
        Qt::QueuedConnection);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(progress.labelText().toStdString(), "Скачивание: 512 KB из 2048 KB");
  EXPECT_EQ(progress.value(), 25);
}

TEST_F(UpdateWindow, AWaitingCheckIsStoppedWithinASecond) {
  TlsTestServer server({{"/silent", test::silent()}});
  point_at(server, "/silent");
  window->_check_for_updates_async();
  // Waiting for the request to arrive makes sure the stop interrupts a check that is already
  // waiting for its answer, not one that has yet to start.
  ASSERT_TRUE(wait_for([&] { return server.requests("/silent") == 1; }));
  QElapsedTimer clock;
  clock.start();
  // The one second limit is well below the 8 s network timeout set by point_at, so a pass can't
  // come from the request timing out.
  EXPECT_TRUE(window->_stop_update_check(1000));
  EXPECT_LT(clock.elapsed(), 1000);
  // Delivers whatever the ended check may have left queued; the log must still show no error or
  // result after the stop.
  QCoreApplication::processEvents();
  EXPECT_EQ(log_lines(), QStringList({"Проверка обновлений: запрос данных"}));

  // The window going away ends a check still waiting, too.
  window->_check_for_updates_async();
  // The server's count runs on from the first check, hence 2. Reaching it also shows that a check
  // can be started again after a stop.
  ASSERT_TRUE(wait_for([&] { return server.requests("/silent") == 2; }));
  clock.restart();
  // Destroys the window here so that the time its destructor takes can be measured; the fixture is
  // left with a null pointer.
  window.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}

}  // namespace
}  // namespace tarkvel
