// Which node's timer is due next and which node's frame a bus takes next, without a pass
// over every node: the nodes are indexed by serial, their timers and the heads of their
// transmit queues kept in ordered sets. Thousands of cyclic nodes per bus then cost a
// logarithmic step per event instead of a walk over all of them.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "node.h"

namespace tarkvel::sim {

class NodeSchedule {
 public:
  // Forgets every node and takes these. Their order breaks ties: of timers due at the same
  // time the earlier node's runs first, and a bus's listeners hear a frame in this order.
  void rebuild(const std::vector<Node*>& nodes);
  // Takes a node's times again after anything that may have changed them: one of its
  // callbacks, a frame taken from its queue, a frame planned for it from outside.
  void update(Node& n);

  Node* find(uint64_t serial) const;
  // The earliest timer and its node, or NEVER and null.
  std::pair<Nanos, Node*> next_timer() const;
  // The node of the bus whose head frame was offered first (earliest ready, then the
  // earliest sequence number), or null when no node of the bus has a frame queued.
  Node* first_offer(int bus) const;
  // The nodes of a bus that hear its frames (Node::listens), in order.
  const std::vector<Node*>& listeners(int bus) const { return listeners_[static_cast<size_t>(bus)]; }

 private:
  using TimerKey = std::pair<Nanos, size_t>;             // time, rank
  using OfferKey = std::tuple<Nanos, uint64_t, size_t>;  // ready, seq, rank
  struct Entry {
    Node* node = nullptr;
    Nanos timer = NEVER;
    bool offering = false;
    OfferKey offer;
  };

  std::vector<Entry> entries_;  // by rank
  std::unordered_map<uint64_t, size_t> by_serial_;
  std::set<TimerKey> timers_;
  std::array<std::set<OfferKey>, BUS_COUNT> offers_;
  std::array<std::vector<Node*>, BUS_COUNT> listeners_;
};

}  // namespace tarkvel::sim
