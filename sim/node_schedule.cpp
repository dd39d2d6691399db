#include "node_schedule.h"

namespace tarkvel::sim {

void NodeSchedule::rebuild(const std::vector<Node*>& nodes) {
  entries_.clear();
  by_serial_.clear();
  timers_.clear();
  for (auto& o : offers_) {
    o.clear();
  }
  for (auto& l : listeners_) {
    l.clear();
  }
  entries_.reserve(nodes.size());
  for (Node* n : nodes) {
    by_serial_[n->serial()] = entries_.size();
    entries_.push_back(Entry{n, NEVER, false, {}});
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
  auto& offers = offers_[static_cast<size_t>(n.bus())];
  const bool offering = !n.tx().empty();
  const OfferKey offer = offering ? OfferKey{n.tx().front().ready, n.tx().front().seq, rank} : OfferKey{};
  if (offering != e.offering || offer != e.offer) {
    if (e.offering) {
      offers.erase(e.offer);
    }
    if (offering) {
      offers.insert(offer);
    }
    e.offering = offering;
    e.offer = offer;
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

Node* NodeSchedule::first_offer(int bus) const {
  const auto& offers = offers_[static_cast<size_t>(bus)];
  return offers.empty() ? nullptr : entries_[std::get<2>(*offers.begin())].node;
}

}  // namespace tarkvel::sim
