// The DBC file reader and the decoder: the input is split into frames (taken
// from its end) and the file's text, which is loaded as the DBC panel loads
// it; every message found and the frames are then decoded.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbc/dbc_database.h"
#include "decode/dbc_runtime.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The last byte counts the frame bytes before it; the file's text stays in front.
  const size_t frame_bytes = input.ConsumeIntegralInRange<size_t>(0, std::min<size_t>(size / 4, 255));
  std::vector<uint8_t> frames;
  for (size_t i = 0; i < frame_bytes; ++i) {
    frames.push_back(input.ConsumeIntegral<uint8_t>());
  }
  const std::vector<uint8_t> text = input.ConsumeRemainingBytes<uint8_t>();
  const QString path = tarkvel::fuzz::as_file(QStringLiteral("input.dbc"), text.data(), text.size());

  tarkvel::DbcRuntime runtime;
  if (!runtime.load_file(path).first) {
    return 0;
  }
  FuzzedDataProvider frame_input(frames.data(), frames.size());
  auto payload = [&frame_input](int most) {
    const auto length = frame_input.ConsumeIntegralInRange<int>(0, most);
    const std::string bytes = frame_input.ConsumeBytesAsString(static_cast<size_t>(length));
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
  };
  // The runtime keeps its database to itself: the same bytes read once more
  // give the identifiers of its messages, each decoded with a payload of its own.
  const auto database =
      tarkvel::dbc::Database::load_bytes(
          QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size())))
          .database;
  if (database) {
    size_t count = 0;
    for (const auto& message : database->messages()) {
      if (++count > 64) {
        break;
      }
      const QByteArray bytes = payload(message.length() + 8);
      runtime.decode_frame(message.frame_id(), bytes);
      runtime.brief(message.frame_id(), bytes);
      message.decode(bytes);
    }
  }
  while (frame_input.remaining_bytes() > 0) {
    const uint32_t can_id = frame_input.ConsumeIntegral<uint32_t>() & 0x1FFFFFFFu;
    const QByteArray bytes = payload(64);
    runtime.decode_frame(can_id, bytes);
    runtime.decode_frame(can_id, bytes);  // the cached answer
    runtime.brief(can_id, bytes);
    runtime.brief(can_id, bytes);  // the remembered text
  }
  return 0;
}
