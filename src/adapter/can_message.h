// One CAN frame as a J2534 message and its write, shared by every writer of
// the program (the senders of the main window, the bridge, the UDS sender).
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "adapter/j2534_abi.h"

namespace tarkvel {

class J2534Api;

// The payload bytes a message holds after the four identifier bytes.
constexpr std::size_t CAN_MSG_MAX_PAYLOAD = PASSTHRU_MSG_DATA_SIZE - 4;

// A zero-filled message: protocol, transmit flags, DataSize 4 + n, the
// identifier most significant byte first, then the payload. Throws
// std::length_error for a payload beyond CAN_MSG_MAX_PAYLOAD.
PASSTHRU_MSG pack_can_msg(uint32_t protocol_id, uint32_t tx_flags, uint32_t can_id,
                          const QByteArray& payload);

// A time-out as the driver takes it: negative counts as 0.
uint32_t driver_timeout_ms(int64_t timeout_ms);

// Writes `msg` alone with J2534Api::write_msg_taking_back while holding
// `lock` for the driver calls only; the driver's (status, messages
// written). A driver fault throws, with the lock released.
std::pair<uint32_t, uint32_t> write_one_msg(J2534Api& api, std::mutex& lock, uint32_t channel_id,
                                            PASSTHRU_MSG& msg, uint32_t timeout_ms);

}  // namespace tarkvel
