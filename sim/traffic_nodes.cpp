/*
 * Generates bus traffic that does not react to what is on the bus. Each node keeps the time of its
 * next event, and its timer hands frames to send and then moves that time on. For cyclic and load
 * nodes start sets the first time and timer the later ones; injected frames come from a plan
 * filled by add and emptied as it falls due.
 */
#include "traffic_nodes.h"

namespace tarkvel::sim {

namespace {
constexpr size_t CYCLIC_TX_LIMIT = 4;
constexpr size_t INJECT_TX_LIMIT = 100000;
}  // namespace

CyclicNode::CyclicNode(NodeHost& host, int bus, CyclicSpec spec)
    : Node(host, bus, "cyclic:" + spec.name, CYCLIC_TX_LIMIT), spec_(std::move(spec)) {}

void CyclicNode::start(Nanos t) {
  next_ = t + spec_.offset;
  count_ = 0;
}

CanFrame CyclicNode::frame_number(uint64_t k) const {
  CanFrame f = make_frame(spec_.id, spec_.ext, spec_.data);
  for (const CounterSpec& c : spec_.counters) {
    // Widened before adding 1, so a max of 255 gives a span of 256. With a start byte of 14, step
    // 1 and max 15, cycles 0, 1 and 2 give 14, 15 and 0.
    const uint64_t span = static_cast<uint64_t>(c.max) + 1;
    f.data[static_cast<size_t>(c.byte)] = static_cast<uint8_t>(
        (f.data[static_cast<size_t>(c.byte)] + k * static_cast<uint64_t>(c.step)) % span);
  }
  for (const SequenceSpec& s : spec_.sequences) {
    f.data[static_cast<size_t>(s.byte)] = s.values[k % s.values.size()];
  }
  return f;
}

void CyclicNode::timer(Nanos t) {
  // A frame still waiting for the bus is not sent twice: an overloaded bus loses cycles.
  if (!pending(0)) {
    send(frame_number(count_), t, 0);
  }
  // Counts skipped cycles too, so a listener sees the counter jump.
  ++count_;
  // Stepping from the planned time rather than from t keeps a late call from shifting later
  // cycles.
  next_ += spec_.period;
}

LoadNode::LoadNode(NodeHost& host, int bus, LoadSpec spec)
    : Node(host, bus, "load", CYCLIC_TX_LIMIT), spec_(spec) {}

void LoadNode::start(Nanos t) {
  next_ = spec_.percent > 0 ? t : NEVER;
  count_ = 0;
}

void LoadNode::timer(Nanos t) {
  CanFrame f;
  f.id = spec_.id;
  f.ext = spec_.ext;
  f.dlc = static_cast<uint8_t>(spec_.dlc);
  for (int i = 0; i < spec_.dlc; ++i) {
    // The running count, lowest byte first: 0x0102 gives 02 01.
    f.data[static_cast<size_t>(i)] = static_cast<uint8_t>(count_ >> (8 * i));
  }
  if (!pending(0)) {
    send(f, t, 0);
    ++count_;
  }
  const uint32_t rate = host_.node_bitrate(bus());
  const Nanos slot = bits_to_ns(frame_bits(f) + INTERFRAME_BITS, rate);
  // Start-to-start distance for the wanted load: a 200 us slot at 25 percent gives 800 us. A
  // percent of zero never gets here, as start leaves next_ at NEVER.
  next_ = t + static_cast<Nanos>(static_cast<double>(slot) * 100.0 / spec_.percent);
}

InjectNode::InjectNode(NodeHost& host, int bus) : Node(host, bus, "inject", INJECT_TX_LIMIT) {}

void InjectNode::add(Nanos at, const CanFrame& f, uint32_t bitrate) {
  planned_.emplace(at, Planned{f, bitrate});
}

void InjectNode::timer(Nanos t) {
  while (!planned_.empty() && planned_.begin()->first <= t) {
    const auto it = planned_.begin();
    // Passes the planned time, not t. The entry is erased afterwards because the arguments refer
    // to it.
    send(it->second.frame, it->first, -1, it->second.bitrate);
    planned_.erase(it);
  }
}

}  // namespace tarkvel::sim
