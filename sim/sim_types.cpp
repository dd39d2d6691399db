/*
 * Builds frames, names buses and works out the bit counts, ranks and times by which simulated
 * traffic is ordered and timed.
 */
#include "sim_types.h"

#include <cstdio>

namespace tarkvel::sim {

CanFrame make_frame(uint32_t id, bool ext, const std::vector<uint8_t>& bytes) {
  CanFrame f;
  f.id = id;
  f.ext = ext;
  f.dlc = static_cast<uint8_t>(bytes.size() > 8 ? 8 : bytes.size());
  for (size_t i = 0; i < f.dlc; ++i) {
    f.data[i] = bytes[i];
  }
  return f;
}

const char* bus_name(int bus) {
  switch (bus) {
    case BUS_6_14:
      return "6/14";
    case BUS_3_11:
      return "3/11";
    case BUS_SW_CAN:
      return "1";
    default:
      return "none";
  }
}

std::optional<int> bus_from_name(const std::string& name) {
  for (int b = 0; b < BUS_COUNT; ++b) {
    if (name == bus_name(b)) {
      return b;
    }
  }
  return std::nullopt;
}

// A pin value of 0 finds no bus, since the loop never reaches the default case of bus_pins.
std::optional<int> bus_from_pins(unsigned long pins) {
  for (int b = 0; b < BUS_COUNT; ++b) {
    if (pins == bus_pins(b)) {
      return b;
    }
  }
  return std::nullopt;
}

unsigned long bus_pins(int bus) {
  switch (bus) {
    case BUS_6_14:
      return 0x060E;
    case BUS_3_11:
      return 0x030B;
    case BUS_SW_CAN:
      return 0x0100;
    default:
      return 0;
  }
}

uint32_t default_bitrate(int bus) {
  return bus == BUS_SW_CAN ? 33333 : 500000;
}

// A standard frame with 8 data bytes counts 47 + 64 = 111 bits.
int frame_bits(const CanFrame& f) {
  return (f.ext ? 67 : 47) + 8 * f.dlc;
}

uint32_t arbitration_rank(const CanFrame& f) {
  if (!f.ext) {
    return (f.id & 0x7FFu) << 19;
  }
  // Standard 0x100 ranks 0x8000000; an extended frame with that base and no extension bits set
  // ranks 0x8040000 and loses.
  return ((f.id >> 18) & 0x7FFu) << 19 | 1u << 18 | (f.id & 0x3FFFFu);
}

Nanos bits_to_ns(int64_t bits, uint32_t bitrate) {
  if (bitrate == 0) {
    return 0;
  }
  // Adding half the rate rounds to the nearest nanosecond: 111 bits at 500000 bit/s take 222000
  // ns.
  return (bits * 1000000000LL + bitrate / 2) / bitrate;
}

std::string hex_bytes(const uint8_t* data, size_t n, bool spaced) {
  std::string out;
  out.reserve(n * 3);
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", data[i]);
    if (spaced && i > 0) {
      out += ' ';
    }
    out += buf;
  }
  return out;
}

}  // namespace tarkvel::sim
