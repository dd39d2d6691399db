// Records that the adapter's reception and bridge pass between threads and
// ticks.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace tarkvel {

// One reception event: a frame read from a channel, or a read error.
struct RxEvent {
  enum class Kind { Msg, Error };
  Kind kind = Kind::Msg;
  uint16_t channel_key = 0;
  uint32_t can_id = 0;    // Msg
  QByteArray payload;     // Msg
  uint32_t is_29bit = 0;  // Msg: J2534_CAN_29BIT_ID or 0
  // Msg: when the worker read it, in steady-clock milliseconds (the clock of
  // monotonic_now_ms), so a late poll still times the frame as it came.
  int64_t read_ms = 0;
  // Msg: the driver's own stamp of the frame on the same clock, where the
  // driver gives sound ones (DriverTimeMapper): nearer its bus time than the
  // read when the worker came late. Never later than read_ms.
  std::optional<int64_t> driver_ms;
  // Msg: when the frame was on the bus, as near as is known.
  int64_t frame_ms() const { return driver_ms ? *driver_ms : read_ms; }
  // Msg: the driver marked it as this channel's own transmission come back
  // (TX_MSG_TYPE in RxStatus, loopback on): an echo, never a received frame.
  bool own_tx = false;
  uint32_t status = 0;  // Error: the driver's status code
  // Error: the worker has ended after it. Never dropped and never held back by
  // the limit on repeated lines, so a dead channel is always reported.
  bool final = false;
};

// One frame the bridge is to write to the other channel.
struct BridgeItem {
  uint16_t source_key = 0;
  uint16_t target_key = 0;
  uint32_t channel_id = 0;
  uint32_t protocol_id = 0;
  uint32_t flags = 0;
  uint32_t can_id = 0;
  QByteArray payload;
};

// One frame the bridge wrote, remembered to pair it with its echo.
struct BridgeRecentTx {
  int64_t time_ms = 0;  // when remembered, on the bridge clock
  uint32_t can_id = 0;
  QByteArray payload;
  // When the driver returned from its write, on the clock frames are read
  // on: only a frame read after it can be its echo.
  int64_t written_ms = 0;
};

}  // namespace tarkvel
