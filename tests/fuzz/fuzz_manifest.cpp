// The update manifest: the input is the body of the answer, read as the
// update check reads it.
#include "shell/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarkvel::read_update_manifest(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  return 0;
}
