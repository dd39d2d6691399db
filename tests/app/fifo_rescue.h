// A watch for tests that must never wait on a FIFO: should a step take too
// long, the FIFOs of a folder get their other end, so the step goes on and
// its test fails instead of hanging the run.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarkvel::test {

inline bool is_fifo(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opens every FIFO of a folder when a step takes more than 5 s: a step blocked
// in opening one then goes on.
class FifoRescue {
 public:
  explicit FifoRescue(const QString& dir)
      : thread_([this, dir] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
            return;
          }
          for (const QString& name : QDir(dir).entryList(QDir::System | QDir::Files | QDir::Hidden)) {
            const QString path = QDir(dir).filePath(name);
            if (is_fifo(path)) {
              // Read and write ends at once: neither a reader nor a writer waits then.
              fds_.push_back(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK));
              rescued_ = true;
            }
          }
        }) {}
  ~FifoRescue() {
    finish();
    for (int fd : fds_) {
      ::close(fd);
    }
  }
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

  // Ends the watch; true when a FIFO had to be opened for the start to go on.
  bool finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
    return rescued_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool rescued_ = false;
  std::vector<int> fds_;
  std::thread thread_;
};

}  // namespace tarkvel::test
