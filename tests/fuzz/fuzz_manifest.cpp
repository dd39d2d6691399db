// The update manifest: the input is the body of the answer, read as the
// update check reads it. The one-pass reading must find what the manifest
// rules find in the whole document.
#include <cstdlib>

#include "app/json_read.h"
#include "shell/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const tarkvel::ManifestReading reading = tarkvel::read_update_manifest(body);
  if (body.size() > tarkvel::UPDATE_MANIFEST_MAX_BYTES || body.startsWith("\xEF\xBB\xBF")) {
    return 0;
  }
  const nlohmann::ordered_json whole = tarkvel::parse_json_limited(body.constData(), size);
  if (whole.is_discarded()) {
    if (reading.outcome != tarkvel::ManifestReading::Outcome::InvalidJson) {
      std::abort();
    }
    return 0;
  }
  const tarkvel::ManifestReading expected = tarkvel::manifest_reading(tarkvel::_extract_update_info(whole));
  if (reading.outcome != expected.outcome || reading.version != expected.version ||
      reading.download_url != expected.download_url || reading.notes != expected.notes) {
    std::abort();
  }
  return 0;
}
