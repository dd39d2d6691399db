// Reads and parses DBC files on a thread of its own, so the window never waits
// for a file while the buses run.
#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "decode/dbc_runtime.h"

namespace tarkvel {

// One file at a time; the newest request wins: a result that a later start() or
// cancel() has overtaken is dropped on the worker, never handed out. `ready` runs
// on the worker thread once a result can be taken; it must only hand the news on
// (a queued call), never touch what the GUI thread owns. The thread starts with
// the first request or disposal and is joined at destruction, after the file it
// reads.
class DbcLoader {
 public:
  struct Request {
    QString path;
    bool emit_signal = true;  // passed back with the result
  };
  struct Done {
    Request request;
    DbcRuntime::Loaded loaded;
  };

  explicit DbcLoader(std::function<void()> ready);
  ~DbcLoader();
  DbcLoader(const DbcLoader&) = delete;
  DbcLoader& operator=(const DbcLoader&) = delete;

  void start(Request request);
  // Forgets the request waiting, the file being read and a result not taken.
  void cancel();
  // The newest result, once.
  std::optional<Done> take();
  // True while a request waits or a file is read.
  bool busy() const;
  // True while a file is read.
  bool reading() const;
  // Until nothing waits, no file is read and nothing is left to free (tests).
  void wait_idle();
  // Frees a database that was replaced or cleared on the worker thread: freeing
  // 160,000 signals takes longer than the window may stand still.
  void dispose(std::shared_ptr<const dbc::Database> database);

 private:
  void run();

  const std::function<void()> ready_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Request> pending_;
  std::optional<Done> done_;
  std::vector<std::shared_ptr<const dbc::Database>> garbage_;
  bool reading_ = false;
  bool freeing_ = false;
  bool stop_ = false;
  uint64_t generation_ = 0;  // raised by start() and cancel()
  std::thread thread_;
};

}  // namespace tarkvel
