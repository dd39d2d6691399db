#include "decode/dbc_loader.h"

#include <exception>
#include <utility>

namespace tarkvel {

DbcLoader::DbcLoader(std::function<void()> ready) : ready_(std::move(ready)) {}

DbcLoader::~DbcLoader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void DbcLoader::start(Request request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    pending_ = std::move(request);
    done_.reset();
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
    }
  }
  wake_.notify_all();
}

void DbcLoader::dispose(std::shared_ptr<const dbc::Database> database) {
  if (!database) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    garbage_.push_back(std::move(database));
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
    }
  }
  wake_.notify_all();
}

void DbcLoader::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  pending_.reset();
  done_.reset();
}

std::optional<DbcLoader::Done> DbcLoader::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Done> out = std::move(done_);
  done_.reset();
  return out;
}

bool DbcLoader::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.has_value() || reading_;
}

bool DbcLoader::reading() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reading_;
}

void DbcLoader::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !pending_ && !reading_ && garbage_.empty() && !freeing_; });
}

void DbcLoader::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_.has_value() || !garbage_.empty(); });
    if (!garbage_.empty()) {
      std::vector<std::shared_ptr<const dbc::Database>> garbage;
      garbage.swap(garbage_);
      freeing_ = true;
      lock.unlock();
      garbage.clear();
      lock.lock();
      freeing_ = false;
      idle_.notify_all();
      continue;
    }
    if (stop_) {
      return;
    }
    Request request = std::move(*pending_);
    pending_.reset();
    const uint64_t generation = generation_;
    reading_ = true;
    lock.unlock();
    DbcRuntime::Loaded loaded;
    try {
      loaded = DbcRuntime::read_file(request.path);
    } catch (const std::exception& e) {
      loaded = DbcRuntime::Loaded{};
      loaded.message = QStringLiteral("Ошибка загрузки DBC: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
      loaded = DbcRuntime::Loaded{};
      loaded.message = QStringLiteral("Ошибка загрузки DBC.");
    }
    lock.lock();
    const bool current = generation == generation_ && !stop_;
    if (current) {
      done_ = Done{std::move(request), std::move(loaded)};
    }
    lock.unlock();
    if (current) {
      try {
        ready_();
      } catch (...) {
        // The result stays to be taken by the next one who asks.
      }
    } else {
      // An overtaken result, a large database among them, is freed here, not
      // where the window runs.
      loaded = DbcRuntime::Loaded{};
    }
    lock.lock();
    reading_ = false;
    if (!pending_) {
      idle_.notify_all();
    }
  }
}

}  // namespace tarkvel
