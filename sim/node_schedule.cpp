/*
 * Finds the next timer, the first ready frame and the arbitration winner without asking every
 * node. rebuild() gives each node a rank by its place in the list. The sets hold copies of times
 * and frame keys, so update() has to follow each change to a node's timer or queue head. A head
 * frame starts in waiting_, and arbitration_winner() moves it to contending_ once it is ready.
 */
#include "node_schedule.h"

namespace tarkvel::sim {

void NodeSchedule::rebuild(const std::vector<Node*>& nodes) {
  entries_.clear();
  by_serial_.clear();
  timers_.clear();
  for (auto& o : waiting_) {
    o.clear();
  }
  for (auto& o : contending_) {
    o.clear();
  }
  for (auto& l : listeners_) {
    l.clear();
  }
  entries_.reserve(nodes.size());
  for (Node* n : nodes) {
    by_serial_[n->serial()] = entries_.size();
    // Starts without timer or offer, so that update() below enters whatever the node has.
    entries_.push_back(Entry{n, NEVER, false, false, {}, 0});
    if (n->listens()) {
      listeners_[static_cast<size_t>(n->bus())].push_back(n);
    }
    update(*n);
  }
}

void NodeSchedule::update(Node& n) {
  const auto it = by_serial_.find(n.serial());
  if (it == by_serial_.end()) {
    return;
  }
  const size_t rank = it->second;
  Entry& e = entries_[rank];
  const Nanos timer = n.next_time();
  if (timer != e.timer) {
    if (e.timer != NEVER) {
      timers_.erase({e.timer, rank});
    }
    if (timer != NEVER) {
      timers_.insert({timer, rank});
    }
    e.timer = timer;
  }
  const auto bus = static_cast<size_t>(n.bus());
  const bool offering = !n.tx().empty();
  const OfferKey offer = offering ? OfferKey{n.tx().front().ready, n.tx().front().seq, rank} : OfferKey{};
  if (offering != e.offering || offer != e.offer) {
    // The old keys must be erased before the entry changes, since they are rebuilt from its
    // fields.
    if (e.offering && e.contending) {
      contending_[bus].erase(contend_key(e));
    } else if (e.offering) {
      waiting_[bus].erase(e.offer);
    }
    // A new head frame waits until the next arbitration finds it ready.
    if (offering) {
      waiting_[bus].insert(offer);
    }
    e.offering = offering;
    e.contending = false;
    e.offer = offer;
    e.arbitration = offering ? arbitration_rank(n.tx().front().frame) : 0;
  }
}

Node* NodeSchedule::find(uint64_t serial) const {
  const auto it = by_serial_.find(serial);
  return it == by_serial_.end() ? nullptr : entries_[it->second].node;
}

std::pair<Nanos, Node*> NodeSchedule::next_timer() const {
  if (timers_.empty()) {
    return {NEVER, nullptr};
  }
  const TimerKey& first = *timers_.begin();
  return {first.first, entries_[first.second].node};
}

Nanos NodeSchedule::first_ready(int bus) const {
  const auto b = static_cast<size_t>(bus);
  // A contending frame was ready at an earlier arbitration, so the waiting ones need no look.
  if (!contending_[b].empty()) {
    return std::get<1>(*contending_[b].begin());
  }
  return waiting_[b].empty() ? NEVER : std::get<0>(*waiting_[b].begin());
}

Node* NodeSchedule::arbitration_winner(int bus, Nanos t) {
  const auto b = static_cast<size_t>(bus);
  auto& waiting = waiting_[b];
  // Losers stay in contending_ for the next round; a frame leaves it only when update() sees a new
  // head or an empty queue, or on rebuild().
  while (!waiting.empty() && std::get<0>(*waiting.begin()) <= t) {
    Entry& e = entries_[std::get<2>(*waiting.begin())];
    waiting.erase(waiting.begin());
    e.contending = true;
    contending_[b].insert(contend_key(e));
  }
  return contending_[b].empty() ? nullptr : entries_[std::get<3>(*contending_[b].begin())].node;
}

}  // namespace tarkvel::sim
