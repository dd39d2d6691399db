#include "decode/dbc_loader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarkvel {
namespace {

QString fixture(const char* name) {
  return QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/") + QLatin1String(name);
}

// A file large enough that reading it takes a while: a later request or a
// cancel arrives while it is read.
QString large_file(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("large.dbc"));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) {
    QByteArray t = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\n";
    for (int m = 0; m < 4000; ++m) {
      t += "BO_ " + QByteArray::number(0x80000000u + static_cast<uint32_t>(m)) + " M" +
           QByteArray::number(m) + ": 8 ECU\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n";
    }
    f.write(t);
  }
  return path;
}

// Starts reading `path` and returns once the worker reads it; tries again when
// the read was over before this thread saw it (a machine under load), after
// taking what it gave. False when that happened every time.
bool start_and_see_reading(DbcLoader& loader, const QString& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    loader.start({path, true});
    while (!loader.reading() && loader.busy()) {
      std::this_thread::yield();
    }
    if (loader.reading()) {
      return true;
    }
    loader.take();
  }
  return false;
}

TEST(DbcLoader, HandsOutOnlyTheNewestRequestsResult) {
  QTemporaryDir dir;
  std::atomic<int> ready{0};
  DbcLoader loader([&ready] { ++ready; });
  EXPECT_FALSE(loader.take());

  // A large file, then a small one while the first is read: the first gives
  // neither a result nor a notice.
  const QString large = large_file(dir);
  ASSERT_TRUE(start_and_see_reading(loader, large));
  int notices = ready.load();
  loader.start({fixture("signals.dbc"), false});
  loader.wait_idle();
  EXPECT_EQ(ready.load(), notices + 1);
  EXPECT_FALSE(loader.busy());
  std::optional<DbcLoader::Done> done = loader.take();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->request.path, fixture("signals.dbc"));
  EXPECT_FALSE(done->request.emit_signal);
  EXPECT_TRUE(done->loaded.ok);
  EXPECT_EQ(done->loaded.message, QStringLiteral("DBC загружен: ") + fixture("signals.dbc"));
  ASSERT_NE(done->loaded.database, nullptr);
  EXPECT_NE(done->loaded.database->find_message(0x100), nullptr);
  EXPECT_FALSE(loader.take());  // once

  // A file that does not parse gives the load's own failure, to be taken like a success.
  loader.start({fixture("binary.dbc"), true});
  loader.wait_idle();
  done = loader.take();
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->loaded.ok);
  EXPECT_EQ(done->loaded.database, nullptr);
  EXPECT_TRUE(done->loaded.message.startsWith(QStringLiteral("Ошибка загрузки DBC: ")))
      << done->loaded.message.toStdString();

  // A cancel drops the file being read and what it would have given.
  ASSERT_TRUE(start_and_see_reading(loader, large));
  notices = ready.load();
  loader.cancel();
  loader.wait_idle();
  EXPECT_FALSE(loader.take());
  EXPECT_EQ(ready.load(), notices);
}

TEST(DbcLoader, DestroyedWhileReadingJoinsItsThread) {
  QTemporaryDir dir;
  const QString path = large_file(dir);
  // What the notice touches outlives the loader, as the window's queued call does.
  auto notices = std::make_shared<std::atomic<int>>(0);
  // On the heap, so a worker left running after the destructor reads freed memory.
  auto loader = std::make_unique<DbcLoader>([notices] { ++*notices; });
  loader->start({path, true});
  loader.reset();
  EXPECT_LE(notices->load(), 1);
  EXPECT_EQ(notices.use_count(), 1);
}

// Holds the read of one file at one of its looks, until the loader no longer
// wants that file; counts the file's looks.
class HeldLook {
 public:
  HeldLook(QString path, int hold_at) : path_(std::move(path)), hold_at_(hold_at) {}

  DbcLoader::Look look() {
    return [this](const DbcLoader::Request& request, const std::function<bool()>& overtaken) {
      if (request.path != path_) {
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++looks_ != hold_at_) {
          return;
        }
        held_ = true;
      }
      held_changed_.notify_all();
      while (!overtaken()) {
        std::this_thread::yield();
      }
    };
  }

  // True once the read is held; false when it never came to the look (the
  // bound only keeps a broken build from waiting for ever).
  bool wait_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    return held_changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
  }

  int looks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return looks_;
  }

 private:
  const QString path_;
  const int hold_at_;
  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  int looks_ = 0;
  bool held_ = false;
};

// How often the read and parse of `path` look whether they are still wanted.
int looks_of(const QString& path) {
  HeldLook counter(path, 0);
  DbcLoader loader([] {}, counter.look());
  loader.start({path, true});
  loader.wait_idle();
  EXPECT_TRUE(loader.take()->loaded.ok);
  return counter.looks();
}

// A file chosen while another is parsed stops that parse at its next look:
// the first file costs no more work, and only the second is taken.
TEST(DbcLoader, ANewerRequestStopsTheParseInFlight) {
  QTemporaryDir dir;
  const QString large = large_file(dir);
  const int looks = looks_of(large);
  ASSERT_GE(looks, 4);
  std::atomic<int> ready{0};
  HeldLook held(large, looks / 2);  // within the parse, past the reading
  DbcLoader loader([&ready] { ++ready; }, held.look());
  loader.start({large, true});
  ASSERT_TRUE(held.wait_held());
  loader.start({fixture("signals.dbc"), false});
  loader.wait_idle();
  EXPECT_EQ(held.looks(), looks / 2);
  EXPECT_EQ(ready.load(), 1);
  std::optional<DbcLoader::Done> done = loader.take();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->request.path, fixture("signals.dbc"));
  EXPECT_TRUE(done->loaded.ok);
}

// The close never waits for a parse: the loader goes while a parse is held,
// and the parse ends at that look.
TEST(DbcLoader, DestroyedWhileAParseIsHeldGoesAtOnce) {
  QTemporaryDir dir;
  const QString large = large_file(dir);
  const int looks = looks_of(large);
  ASSERT_GE(looks, 4);
  auto notices = std::make_shared<std::atomic<int>>(0);
  HeldLook held(large, looks / 2);
  auto loader = std::make_unique<DbcLoader>([notices] { ++*notices; }, held.look());
  loader->start({large, true});
  ASSERT_TRUE(held.wait_held());
  loader.reset();
  EXPECT_EQ(held.looks(), looks / 2);
  EXPECT_EQ(notices->load(), 0);
}

// The bound goes with the request; a file over it is refused as a failed load.
TEST(DbcLoader, RefusesAFileOverTheRequestsBound) {
  DbcLoader loader([] {});
  const QString path = fixture("signals.dbc");
  const int64_t size = QFileInfo(path).size();
  loader.start({path, true, size - 1});
  loader.wait_idle();
  std::optional<DbcLoader::Done> done = loader.take();
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->loaded.ok);
  EXPECT_TRUE(done->loaded.too_large);
  EXPECT_EQ(done->loaded.message,
            QStringLiteral("Ошибка загрузки DBC: файл больше предела в %1 байт").arg(size - 1));
}

}  // namespace
}  // namespace tarkvel
