/*
 * Runs DBC reads on a worker and pairs each result with the request that caused it. A request
 * given to start() reaches read_dbc() on the worker thread, and take() then collects the outcome.
 * Exceptions end in read_dbc() as a Loaded whose ok is still false, so callers handle them like
 * any other failed load.
 */
#include "decode/dbc_loader.h"

#include <exception>
#include <utility>

namespace tarkvel {

namespace {

DbcRuntime::Loaded read_dbc(const DbcLoader::Request& request, const std::function<bool()>& overtaken,
                            const DbcLoader::Look& look) {
  try {
    return DbcRuntime::read_file(request.path, request.max_bytes, [&request, &overtaken, &look] {
      if (look) {
        look(request, overtaken);
      }
      return overtaken();
    });
  } catch (const std::exception& e) {
    DbcRuntime::Loaded loaded;
    loaded.message = QStringLiteral("Ошибка загрузки DBC: ") + QString::fromLocal8Bit(e.what());
    return loaded;
  } catch (...) {
    DbcRuntime::Loaded loaded;
    loaded.message = QStringLiteral("Ошибка загрузки DBC.");
    return loaded;
  }
}

}  // namespace

DbcLoader::DbcLoader(std::function<void()> ready, Look look)
    : worker_(
          [look = std::move(look)](const Request& request, const std::function<bool()>& overtaken) {
            return read_dbc(request, overtaken, look);
          },
          std::move(ready)) {}

std::optional<DbcLoader::Done> DbcLoader::take() {
  auto done = worker_.take();
  if (!done) {
    return std::nullopt;
  }
  return Done{std::move(done->request), std::move(done->result)};
}

void DbcLoader::dispose(std::shared_ptr<const dbc::Database> database) {
  if (database) {
    // The memory is freed there only if this is the last reference. The lambda is mutable because
    // reset() changes its captured pointer.
    worker_.run_aside([database = std::move(database)]() mutable { database.reset(); });
  }
}

}  // namespace tarkvel
