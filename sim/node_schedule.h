// Which node's timer is due next and which node's frame wins a bus next, without a pass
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
  // The earliest time at which a node of the bus has a head frame ready, NEVER when none
  // has a frame queued. Once a head frame contends it is ready already, so the time may lie
  // in the past.
  Nanos first_ready(int bus) const;
  // Of the nodes of the bus whose head frame is ready at `t`, the one that wins
  // arbitration (lowest arbitration rank, then the earliest offered), or null. `t` never
  // goes back between calls for a bus: head frames ready by then contend from then on.
  Node* arbitration_winner(int bus, Nanos t);
  // The nodes of a bus that hear its frames (Node::listens), in order.
  const std::vector<Node*>& listeners(int bus) const { return listeners_[static_cast<size_t>(bus)]; }

 private:
  using TimerKey = std::pair<Nanos, size_t>;                         // time, rank
  using OfferKey = std::tuple<Nanos, uint64_t, size_t>;              // ready, seq, rank
  using ContendKey = std::tuple<uint32_t, Nanos, uint64_t, size_t>;  // arbitration, ready, seq, rank
  struct Entry {
    Node* node = nullptr;
    Nanos timer = NEVER;
    bool offering = false;
    bool contending = false;  // the head frame is in contending_ rather than waiting_
    OfferKey offer;
    uint32_t arbitration = 0;
  };
  static ContendKey contend_key(const Entry& e) {
    return {e.arbitration, std::get<0>(e.offer), std::get<1>(e.offer), std::get<2>(e.offer)};
  }

  std::vector<Entry> entries_;  // by rank
  std::unordered_map<uint64_t, size_t> by_serial_;
  std::set<TimerKey> timers_;
  // Head frames per bus: not yet ready at the last arbitration, by ready time; ready, by
  // arbitration rank.
  std::array<std::set<OfferKey>, BUS_COUNT> waiting_;
  std::array<std::set<ContendKey>, BUS_COUNT> contending_;
  std::array<std::vector<Node*>, BUS_COUNT> listeners_;
};

}  // namespace tarkvel::sim
