// Loading a shared library by path, in place of LoadLibrary. A library loaded
// here is never unloaded: function pointers into it stay valid until exit.
#pragma once

#include <QString>

namespace tarkvel {

struct SharedLibraryResult {
  void* handle = nullptr;  // null on failure
  QString error;           // the system's description when handle is null
};

// Loads the library at `path` (taken unchanged) with all symbols resolved now.
SharedLibraryResult load_shared_library(const QString& path);

struct SharedSymbolResult {
  void* address = nullptr;  // null when the library lacks the symbol
  QString error;
};

SharedSymbolResult resolve_shared_symbol(void* handle, const char* name);

}  // namespace tarkvel
