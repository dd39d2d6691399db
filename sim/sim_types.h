// Basic values of the simulated adapter: monotonic time, CAN frames and buses.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkvel::sim {

// Monotonic time in nanoseconds; the simulation runs in this time base.
using Nanos = int64_t;
constexpr Nanos NEVER = std::numeric_limits<Nanos>::max();
constexpr Nanos MS = 1000000;
constexpr Nanos US = 1000;

inline Nanos now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct CanFrame {
  uint32_t id = 0;
  bool ext = false;
  uint8_t dlc = 0;
  std::array<uint8_t, 8> data{};

  bool operator==(const CanFrame& o) const {
    return id == o.id && ext == o.ext && dlc == o.dlc && data == o.data;
  }
};

CanFrame make_frame(uint32_t id, bool ext, const std::vector<uint8_t>& bytes);

// The three wired buses of the connector.
constexpr int BUS_6_14 = 0;
constexpr int BUS_3_11 = 1;
constexpr int BUS_SW_CAN = 2;
constexpr int BUS_COUNT = 3;

const char* bus_name(int bus);
std::optional<int> bus_from_name(const std::string& name);
std::optional<int> bus_from_pins(unsigned long pins);
unsigned long bus_pins(int bus);
uint32_t default_bitrate(int bus);

// Bits a frame occupies on the wire (no stuffing) and the gap that follows it.
int frame_bits(const CanFrame& f);
constexpr int INTERFRAME_BITS = 3;
// The frame's rank in arbitration, lower wins: the 11 base identifier bits, then a
// standard frame before an extended one of the same base (its RTR bit is dominant where
// the extended frame's SRR is recessive), then the 18 extension bits.
uint32_t arbitration_rank(const CanFrame& f);
Nanos bits_to_ns(int64_t bits, uint32_t bitrate);

// A write waits on this: how many of its frames have been on the bus.
struct WriteTicket {
  size_t sent = 0;
};

// A frame offered to a bus by one source.
struct TxItem {
  CanFrame frame;
  uint32_t bitrate = 0;
  Nanos ready = 0;
  uint64_t seq = 0;
  int tag = -1;  // the node's own mark (which cyclic entry, which transfer step)
  std::shared_ptr<WriteTicket> ticket;
};

std::string hex_bytes(const uint8_t* data, size_t n, bool spaced = true);

}  // namespace tarkvel::sim
