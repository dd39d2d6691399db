// Reads and parses DBC files on a thread of its own, so the window never waits
// for a file while the buses run.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/newest_request_worker.h"
#include "decode/dbc_runtime.h"

namespace tarkvel {

// One file at a time; the newest request wins: a result that a later start() or
// cancel() has overtaken is dropped on the worker, never handed out, and the
// read and parse that would make it stop at their next look, as they do when
// the loader is destroyed: a newer file and the close wait only for what the
// stopped parse had built to be freed. `ready` runs on the worker thread once
// a result can be taken; it must only hand the news on (a queued call), never
// touch what the GUI thread owns. The thread starts with the first request or
// disposal and is joined at destruction.
class DbcLoader {
 public:
  struct Request {
    QString path;
    bool emit_signal = true;  // passed back with the result
    int64_t max_bytes = DbcRuntime::DBC_MAX_BYTES;
  };
  struct Done {
    Request request;
    DbcRuntime::Loaded loaded;
  };
  // Called on the worker at each look of the read and parse, before it asks
  // whether the request was overtaken (tests hold a parse there).
  using Look = std::function<void(const Request& request, const std::function<bool()>& overtaken)>;

  explicit DbcLoader(std::function<void()> ready, Look look = {});

  void start(Request request) { worker_.start(std::move(request)); }
  // Forgets the request waiting, the file being read and a result not taken.
  void cancel() { worker_.cancel(); }
  // The newest result, once.
  std::optional<Done> take();
  // True while a request waits or a file is read.
  bool busy() const { return worker_.busy(); }
  // True while a file is read.
  bool reading() const { return worker_.working(); }
  // Until nothing waits, no file is read and nothing is left to free (tests).
  void wait_idle() { worker_.wait_idle(); }
  // Frees a database that was replaced or cleared on the worker thread: freeing
  // 160,000 signals takes longer than the window may stand still.
  void dispose(std::shared_ptr<const dbc::Database> database);

 private:
  NewestRequestWorker<Request, DbcRuntime::Loaded> worker_;
};

}  // namespace tarkvel
