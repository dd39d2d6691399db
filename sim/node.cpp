/*
 * Keeps each node's outgoing frames sorted by ready time. A full queue makes send() return false
 * and drop the frame.
 */
#include "node.h"

#include <algorithm>

namespace tarkvel::sim {

Node::Node(NodeHost& host, int bus, std::string name, size_t tx_limit)
    : host_(host), bus_(bus), serial_(host.next_serial()), name_(std::move(name)), tx_limit_(tx_limit) {}

bool Node::send(const CanFrame& f, Nanos ready, int tag, uint32_t bitrate) {
  if (tx_.size() >= tx_limit_) {
    return false;
  }
  TxItem item;
  item.frame = f;
  // The rate is fixed when the frame is queued, not when it goes out.
  item.bitrate = bitrate != 0 ? bitrate : host_.node_bitrate(bus_);
  item.ready = ready;
  item.seq = host_.next_seq();
  item.tag = tag;
  // Kept in order of readiness: the bus takes the head of each source.
  const auto at = std::upper_bound(tx_.begin(), tx_.end(), ready,
                                   [](Nanos r, const TxItem& other) { return r < other.ready; });
  // Frames with equal ready times keep the order in which they were offered.
  tx_.insert(at, std::move(item));
  return true;
}

bool Node::pending(int tag) const {
  return std::any_of(tx_.begin(), tx_.end(), [tag](const TxItem& i) { return i.tag == tag; });
}

}  // namespace tarkvel::sim
