// Pairs the echo of the program's own last transmission with it. Only a frame
// the driver marks as the channel's own is ever offered: on a real bus other
// nodes send the same identifier and bytes, and those must be seen. Each send
// pairs with at most one frame, read after its write returned and shortly
// after.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <tuple>

namespace tarkvel {

// The last transmission as the echo test sees it; empty fields mean nothing
// was recorded. Without a channel the frame matches on any channel.
struct SentFrame {
  std::optional<uint32_t> can_id;
  std::optional<QByteArray> payload;
  std::optional<int64_t> time_ms;
  std::optional<uint16_t> channel_key;
};

class OwnEchoFilter {
 public:
  explicit OwnEchoFilter(int64_t window_ms = 250) : window_ms_(window_ms) {}

  // True, and that transmission's echo used up, when the frame equals `sent`
  // and was read (`read_ms`) no earlier than the write returned and at most
  // the window after it (times on one clock).
  bool consume(const SentFrame& sent, uint16_t channel_key, uint32_t can_id, const QByteArray& payload,
               int64_t read_ms);

  int64_t window_ms() const { return window_ms_; }

 private:
  using Mark = std::tuple<int64_t, uint32_t, QByteArray, std::optional<uint16_t>>;
  int64_t window_ms_;
  std::optional<Mark> consumed_;  // the transmission whose echo was dropped
};

}  // namespace tarkvel
