/*
 * Answers requests for the parameter groups held in the spec. heard() picks out requests to this
 * node or to all, looks the group up and queues the reply after response_delay: one frame for up
 * to eight bytes, a broadcast transfer from send_bam() for more. The node sets no timers; a
 * transfer is queued whole, with a later ready time for each packet.
 */
#include "j1939_node.h"

namespace tarkvel::sim {

namespace {
constexpr uint32_t PGN_REQUEST = 0xEA00;
constexpr uint32_t PGN_ACK = 0xE800;
constexpr uint32_t PGN_ADDRESS_CLAIMED = 0xEE00;
constexpr uint32_t PGN_TP_CM = 0xEC00;
constexpr uint32_t PGN_TP_DT = 0xEB00;
constexpr uint8_t GLOBAL = 0xFF;
constexpr int TAG_BAM = 1;
}  // namespace

// The queue limit of 300 leaves room for the longest transfer, one announcement and 255 packets.
J1939Node::J1939Node(NodeHost& host, int bus, J1939NodeSpec spec)
    : Node(host, bus, "j1939:" + spec.name, 300), spec_(std::move(spec)) {}

// Priority 6, group 0xE800 and destination 0xFF give 0x18E8FF00 plus the node's own address in the
// low byte.
uint32_t J1939Node::make_id(int priority, uint32_t pgn, uint8_t destination) const {
  uint32_t pg = pgn & 0x3FFFF;
  if (((pg >> 8) & 0xFF) < 0xF0) {  // PDU1: the low byte names the destination
    pg = (pg & 0x3FF00) | destination;
  }
  return (static_cast<uint32_t>(priority) << 26) | (pg << 8) | spec_.address;
}

void J1939Node::heard(const CanFrame& f, Nanos t) {
  if (!f.ext || f.dlc < 3 || ((f.id >> 16) & 0xFF) != (PGN_REQUEST >> 8)) {
    return;
  }
  const auto destination = static_cast<uint8_t>(f.id >> 8);
  const auto requester = static_cast<uint8_t>(f.id);
  if ((destination != spec_.address && destination != GLOBAL) || requester == spec_.address) {
    return;
  }
  // The group number comes low byte first: 00 EE 00 asks for 0xEE00.
  const uint32_t pgn = f.data[0] | (f.data[1] << 8) | (static_cast<uint32_t>(f.data[2]) << 16);
  const Nanos at = t + spec_.response_delay;
  const auto it = spec_.pgns.find(pgn);
  if (it == spec_.pgns.end()) {
    if (destination != GLOBAL) {
      // Negative acknowledgement; a global request for an unknown group stays unanswered.
      send(make_frame(make_id(6, PGN_ACK, GLOBAL), true,
                      {0x01, 0xFF, 0xFF, 0xFF, requester, f.data[0], f.data[1], f.data[2]}),
           at);
    }
    return;
  }
  const std::vector<uint8_t>& data = it->second;
  if (data.size() > 8) {
    send_bam(pgn, data, at);
    return;
  }
  std::vector<uint8_t> bytes = data;
  bytes.resize(8, 0xFF);
  const uint8_t to = (pgn == PGN_ADDRESS_CLAIMED || destination == GLOBAL) ? GLOBAL : requester;
  send(make_frame(make_id(spec_.priority, pgn, to), true, bytes), at);
}

void J1939Node::send_bam(uint32_t pgn, const std::vector<uint8_t>& data, Nanos t) {
  if (pending(TAG_BAM)) {
    return;  // one broadcast transfer at a time
  }
  // Rounds up: 20 bytes need 3 packets, the last filled with 0xFF.
  const size_t packets = (data.size() + 6) / 7;
  send(make_frame(make_id(7, PGN_TP_CM, GLOBAL), true,
                  {0x20, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8),
                   static_cast<uint8_t>(packets), 0xFF, static_cast<uint8_t>(pgn),
                   static_cast<uint8_t>(pgn >> 8), static_cast<uint8_t>(pgn >> 16)}),
       t, TAG_BAM);
  for (size_t p = 0; p < packets; ++p) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(p + 1)};
    for (size_t i = 0; i < 7; ++i) {
      const size_t at = p * 7 + i;
      bytes.push_back(at < data.size() ? data[at] : 0xFF);
    }
    send(make_frame(make_id(7, PGN_TP_DT, GLOBAL), true, bytes),
         t + static_cast<Nanos>(p + 1) * spec_.bam_interval, TAG_BAM);
  }
}

}  // namespace tarkvel::sim
