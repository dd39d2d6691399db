/*
 * Matches a received frame against the last send and remembers the send it paired, so a second
 * identical frame is not taken for its echo.
 */
#include "adapter/own_echo_filter.h"

namespace tarkvel {

bool OwnEchoFilter::consume(const SentFrame& sent, uint16_t channel_key, uint32_t can_id,
                            const QByteArray& payload, int64_t read_ms) {
  if (!sent.can_id || !sent.payload || !sent.time_ms || *sent.can_id != can_id || *sent.payload != payload) {
    return false;
  }
  if (sent.channel_key && *sent.channel_key != channel_key) {
    return false;
  }
  const int64_t age = read_ms - *sent.time_ms;
  // Both ends count: with the default window, ages 0 and 250 pass, 251 fails.
  if (age < 0 || age > window_ms_) {
    return false;
  }
  Mark mark{*sent.time_ms, *sent.can_id, *sent.payload, sent.channel_key};
  if (consumed_ == mark) {
    return false;
  }
  consumed_ = std::move(mark);
  return true;
}

}  // namespace tarkvel
