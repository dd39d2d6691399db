/*
 * Builds a CAN frame in the driver's message layout and writes it under the caller's lock. The
 * identifier travels in the first four data bytes, so size limits and lengths here allow for them.
 */
#include "adapter/can_message.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "adapter/j2534_api.h"

namespace tarkvel {

PASSTHRU_MSG pack_can_msg(uint32_t protocol_id, uint32_t tx_flags, uint32_t can_id,
                          const QByteArray& payload) {
  const auto size = static_cast<std::size_t>(payload.size());
  if (size > CAN_MSG_MAX_PAYLOAD) {
    throw std::length_error("payload of " + std::to_string(size) + " bytes does not fit a message");
  }
  PASSTHRU_MSG msg{};
  msg.ProtocolID = protocol_id;
  msg.TxFlags = tx_flags;
  // The length includes the identifier: 8 payload bytes give a DataSize of 12.
  msg.DataSize = static_cast<unsigned long>(4 + size);
  // Shifting makes the byte order independent of the host: 0x7E8 is stored as 00 00 07 E8.
  msg.Data[0] = static_cast<unsigned char>(can_id >> 24);
  msg.Data[1] = static_cast<unsigned char>(can_id >> 16);
  msg.Data[2] = static_cast<unsigned char>(can_id >> 8);
  msg.Data[3] = static_cast<unsigned char>(can_id);
  if (size > 0) {
    std::memcpy(msg.Data + 4, payload.constData(), size);
  }
  return msg;
}

uint32_t driver_timeout_ms(int64_t timeout_ms) {
  if (timeout_ms <= 0) {
    return 0;
  }
  // A longer time-out is capped at the 32-bit maximum, since a plain cast would wrap it to a short
  // one.
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(timeout_ms < kMax ? timeout_ms : kMax);
}

std::pair<uint32_t, uint32_t> write_one_msg(J2534Api& api, std::mutex& lock, uint32_t channel_id,
                                            PASSTHRU_MSG& msg, uint32_t timeout_ms) {
  std::lock_guard<std::mutex> guard(lock);
  const DriverWrite write = api.write_msg_taking_back(channel_id, &msg, 1, timeout_ms);
  return {write.status, write.count};
}

}  // namespace tarkvel
