#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace tarkvel {

namespace {
// dlerror() keeps one message per thread but dlopen/dlsym pairs must not
// interleave with another thread's call that clears it.
std::mutex& dl_mutex() {
  static std::mutex m;
  return m;
}

QString take_dl_error(const char* fallback) {
  const char* text = dlerror();
  return QString::fromLocal8Bit(text != nullptr ? text : fallback);
}
}  // namespace

SharedLibraryResult load_shared_library(const QString& path) {
  std::lock_guard<std::mutex> lock(dl_mutex());
  dlerror();
  SharedLibraryResult result;
  const QByteArray native = path.toLocal8Bit();
  result.handle = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
  if (result.handle == nullptr) {
    result.error = take_dl_error("dlopen failed");
  }
  return result;
}

SharedSymbolResult resolve_shared_symbol(void* handle, const char* name) {
  std::lock_guard<std::mutex> lock(dl_mutex());
  dlerror();
  SharedSymbolResult result;
  result.address = dlsym(handle, name);
  if (result.address == nullptr) {
    result.error = take_dl_error("symbol not found");
  }
  return result;
}

}  // namespace tarkvel
