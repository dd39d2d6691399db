// Works out one request at a time on a thread of its own, so the window never
// waits for a file while the buses run; the newest request wins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarkvel {

// A result that a later start() or cancel() has overtaken is dropped on the
// worker, never handed out, and the work that makes it is told so (it may stop
// early). `ready` runs on the worker thread once a result can be taken; it must
// only hand the news on (a queued call), never touch what the GUI thread owns.
// The thread starts with the first request or job aside and is joined at
// destruction, after the request it works on.
template <typename Request, typename Result>
class NewestRequestWorker {
 public:
  struct Done {
    Request request;
    Result result;
  };
  // Runs on the worker thread and must not throw; `overtaken` answers true once
  // its result would be dropped.
  using Work = std::function<Result(const Request& request, const std::function<bool()>& overtaken)>;

  NewestRequestWorker(Work work, std::function<void()> ready)
      : work_(std::move(work)), ready_(std::move(ready)) {}

  ~NewestRequestWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      ++generation_;
      pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  NewestRequestWorker(const NewestRequestWorker&) = delete;
  NewestRequestWorker& operator=(const NewestRequestWorker&) = delete;

  void start(Request request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      pending_ = std::move(request);
      done_.reset();
      start_thread();
    }
    wake_.notify_all();
  }

  // Forgets the request waiting, the one worked on and a result not taken.
  void cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    pending_.reset();
    done_.reset();
  }

  // The newest result, once.
  std::optional<Done> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Done> out = std::move(done_);
    done_.reset();
    return out;
  }

  // True while a request waits or is worked on.
  bool busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.has_value() || working_;
  }

  // True while a request is worked on.
  bool working() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return working_;
  }

  // Until nothing waits, nothing is worked on and no job aside is left (tests).
  void wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !working_ && aside_.empty() && !aside_running_; });
  }

  // Runs `job` on the worker thread before the next request: freeing what would
  // hold the window.
  void run_aside(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      aside_.push_back(std::move(job));
      start_thread();
    }
    wake_.notify_all();
  }

 private:
  void start_thread() {
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
    }
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || pending_.has_value() || !aside_.empty(); });
      if (!aside_.empty()) {
        std::vector<std::function<void()>> jobs;
        jobs.swap(aside_);
        aside_running_ = true;
        lock.unlock();
        for (std::function<void()>& job : jobs) {
          job();
        }
        jobs.clear();
        lock.lock();
        aside_running_ = false;
        idle_.notify_all();
        continue;
      }
      if (stop_) {
        return;
      }
      std::optional<Done> done = Done{std::move(*pending_), Result{}};
      pending_.reset();
      const uint64_t generation = generation_;
      working_ = true;
      lock.unlock();
      const std::function<bool()> overtaken = [this, generation] {
        std::lock_guard<std::mutex> guard(mutex_);
        return generation != generation_;
      };
      done->result = work_(done->request, overtaken);
      lock.lock();
      const bool current = generation == generation_ && !stop_;
      if (current) {
        done_ = std::move(done);
      }
      lock.unlock();
      if (current) {
        try {
          ready_();
        } catch (...) {
          // The result stays to be taken by the next one who asks.
        }
      }
      // An overtaken result, a large one among them, is freed here, not where
      // the window runs.
      done.reset();
      lock.lock();
      working_ = false;
      if (!pending_) {
        idle_.notify_all();
      }
    }
  }

  const Work work_;
  const std::function<void()> ready_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Request> pending_;
  std::optional<Done> done_;
  std::vector<std::function<void()>> aside_;
  bool working_ = false;
  bool aside_running_ = false;
  bool stop_ = false;
  uint64_t generation_ = 0;  // raised by start(), cancel() and the destructor
  std::thread thread_;
};

}  // namespace tarkvel
