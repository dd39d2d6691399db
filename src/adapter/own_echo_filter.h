// Hides the echo of the program's own last transmission: a received frame
// equal to it is dropped once, and only shortly after the send, so a node
// that answers with the same bytes later is still seen.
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
  // and arrives at most the window after it (times on one clock).
  bool consume(const SentFrame& sent, uint16_t channel_key, uint32_t can_id, const QByteArray& payload,
               int64_t now_ms);

  int64_t window_ms() const { return window_ms_; }

 private:
  using Mark = std::tuple<int64_t, uint32_t, QByteArray, std::optional<uint16_t>>;
  int64_t window_ms_;
  std::optional<Mark> consumed_;  // the transmission whose echo was dropped
};

}  // namespace tarkvel
