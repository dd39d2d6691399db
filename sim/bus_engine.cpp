// The simulated buses in time: which frame takes a bus when, who hears it, and the
// thread that moves the nodes and buses along.
#include <algorithm>
#include <tuple>

#include <pthread.h>

#include "simulator.h"

namespace tarkvel::sim {

namespace {

constexpr Nanos MIN_THREAD_SLEEP = 200 * US;
constexpr Nanos MAX_THREAD_SLEEP = 50 * MS;

bool passes(const std::vector<Filter>& filters, const CanFrame& f) {
  const auto bytes = wire_bytes(f);
  const size_t n = 4 + f.dlc;
  bool pass = false;
  for (const Filter& flt : filters) {
    bool match = flt.mask.size() <= n;
    for (size_t i = 0; match && i < flt.mask.size(); ++i) {
      match = (bytes[i] & flt.mask[i]) == flt.pattern[i];
    }
    if (match && flt.type == j2534::BLOCK_FILTER) {
      return false;
    }
    pass = pass || (match && flt.type == j2534::PASS_FILTER);
  }
  return pass;
}

}  // namespace

bool accepts_kind(unsigned long flags, bool ext) {
  if ((flags & j2534::CAN_ID_BOTH) != 0) {
    return true;
  }
  return ext == ((flags & j2534::CAN_29BIT_ID) != 0);
}

// The frame as J2534 carries it: four identifier bytes, most significant first, then the data.
std::array<uint8_t, 12> wire_bytes(const CanFrame& f) {
  std::array<uint8_t, 12> b{};
  b[0] = static_cast<uint8_t>(f.id >> 24);
  b[1] = static_cast<uint8_t>(f.id >> 16);
  b[2] = static_cast<uint8_t>(f.id >> 8);
  b[3] = static_cast<uint8_t>(f.id);
  std::copy(f.data.begin(), f.data.begin() + f.dlc, b.begin() + 4);
  return b;
}

uint32_t Simulator::node_bitrate(int bus) const {
  const BusSpec& spec = scenario_.buses[static_cast<size_t>(bus)];
  if (spec.bitrate) {
    return *spec.bitrate;
  }
  for (const auto& ch : channels_) {
    if (ch->bus == bus) {
      return ch->bitrate;
    }
  }
  return default_bitrate(bus);
}

void Simulator::reschedule_nodes() {
  std::vector<Node*> all;
  all.reserve(nodes_.size() + injectors_.size());
  for (auto& n : nodes_) {
    all.push_back(n.get());
  }
  for (auto& n : injectors_) {
    if (n) {
      all.push_back(n.get());
    }
  }
  schedule_.rebuild(all);
}

Nanos Simulator::bus_next_event(int bus) {
  BusState& b = buses_[static_cast<size_t>(bus)];
  if (b.current) {
    return b.current->end;
  }
  Nanos ready = NEVER;
  for (const auto& ch : channels_) {
    if (ch->bus == bus && !ch->tx.empty()) {
      ready = std::min(ready, std::max(ch->tx.front().ready, b.channels_held_until));
    }
  }
  ready = std::min(ready, schedule_.first_ready(bus));
  return ready == NEVER ? NEVER : std::max(ready, b.free_at);
}

Nanos Simulator::next_event_time() {
  Nanos next = NEVER;
  for (int b = 0; b < BUS_COUNT; ++b) {
    next = std::min(next, bus_next_event(b));
  }
  return std::min(next, schedule_.next_timer().first);
}

bool Simulator::bus_step(int bus, Nanos t) {
  BusState& b = buses_[static_cast<size_t>(bus)];
  if (b.current) {
    complete(bus);
    return true;
  }
  // The bus is free: of the head frames ready by then, arbitration lets the lowest
  // identifier go (each source sends its own frames in order); of equal ones the one
  // offered first.
  std::deque<TxItem>* best = nullptr;
  uint64_t source = 0;
  const auto rank = [](const TxItem& item) {
    return std::make_tuple(arbitration_rank(item.frame), item.ready, item.seq);
  };
  const auto consider = [&](std::deque<TxItem>& q, uint64_t serial, Nanos not_before) {
    if (q.empty() || std::max(q.front().ready, not_before) > t) {
      return;
    }
    if (best == nullptr || rank(q.front()) < rank(best->front())) {
      best = &q;
      source = serial;
    }
  };
  for (const auto& ch : channels_) {
    if (ch->bus == bus) {
      consider(ch->tx, ch->serial, b.channels_held_until);
    }
  }
  Node* offering = schedule_.arbitration_winner(bus, t);
  if (offering != nullptr) {
    consider(offering->tx(), offering->serial(), 0);
  }
  if (best == nullptr) {
    return false;
  }
  InFlight f;
  f.item = std::move(best->front());
  best->pop_front();
  if (offering != nullptr && best == &offering->tx()) {
    schedule_.update(*offering);
  }
  f.start = t;
  f.end = t + bits_to_ns(frame_bits(f.item.frame), f.item.bitrate);
  f.source = source;
  b.current = std::move(f);
  return false;
}

void Simulator::complete(int bus) {
  BusState& b = buses_[static_cast<size_t>(bus)];
  const InFlight f = std::move(*b.current);
  b.current.reset();
  b.free_at = f.end + bits_to_ns(INTERFRAME_BITS, f.item.bitrate);
  const CanFrame& frame = f.item.frame;

  std::string source_name;
  for (const auto& ch : channels_) {
    const bool own = ch->serial == f.source;
    if (own) {
      source_name = "channel " + std::to_string(ch->id);
    }
    if (ch->bus != bus || (own && !ch->loopback) || ch->bitrate != f.item.bitrate ||
        !accepts_kind(ch->flags, frame.ext) || !passes(ch->filters, frame)) {
      continue;
    }
    if (ch->rx.size() >= RX_BUFFER_FRAMES) {
      ch->overflow = true;
      continue;
    }
    unsigned long status = frame.ext ? j2534::CAN_29BIT_ID : 0;
    if (own) {
      status |= j2534::TX_MSG_TYPE;
    }
    ch->rx.push_back(RxEntry{frame, status, f.end});
  }
  if (f.item.ticket) {
    ++f.item.ticket->sent;
  }
  Node* origin = schedule_.find(f.source);
  if (origin != nullptr) {
    source_name = origin->name();
  }
  b.log.push_back(
      BusLogEntry{f.end, frame, f.item.bitrate, source_name.empty() ? "closed channel" : source_name});
  if (b.log.size() > BUS_LOG_ENTRIES) {
    b.log.pop_front();
    ++b.log_dropped;
  }
  const uint32_t rate = node_bitrate(bus);
  // A node that only talks neither hears others nor cares about its own frames.
  for (Node* n : schedule_.listeners(bus)) {
    if (n == origin) {
      n->sent(f.item, f.end);
    } else if (f.item.bitrate == rate) {
      n->heard(frame, f.end);
    } else {
      continue;
    }
    schedule_.update(*n);
  }
}

void Simulator::advance(Nanos now) {
  if (!device_open_) {
    return;
  }
  bool progressed = false;
  // Events in time order up to now; the bound only guards against a node that never moves on.
  for (int guard = 0; guard < 1000000; ++guard) {
    Nanos best = NEVER;
    int bus = -1;
    Node* node = nullptr;
    for (int b = 0; b < BUS_COUNT; ++b) {
      const Nanos t = bus_next_event(b);
      if (t < best) {
        best = t;
        bus = b;
      }
    }
    // On a tie a frame on the wire ends first, so the nodes hear it, but the timers due
    // run before a free bus is taken, so every frame offered at that moment arbitrates;
    // of nodes due at once the earlier one runs first.
    const auto [timer, due] = schedule_.next_timer();
    if (timer < best || (timer == best && bus >= 0 && !buses_[static_cast<size_t>(bus)].current)) {
      best = timer;
      node = due;
    }
    if (best > now) {
      break;
    }
    if (node != nullptr) {
      node->timer(best);
      schedule_.update(*node);
    } else {
      progressed = bus_step(bus, best) || progressed;
    }
  }
  if (progressed) {
    progress_.notify_all();
  }
}

void Simulator::run(std::shared_ptr<Generation> gen) {
  pthread_setname_np(pthread_self(), "tarkvel-sim");
  std::unique_lock<std::mutex> lock(m_);
  while (!gen->stop) {
    try {
      const Nanos now = now_ns();
      advance(now);
      const Nanos next = next_event_time();
      const Nanos wake = std::max(std::min(next, now + MAX_THREAD_SLEEP), now + MIN_THREAD_SLEEP);
      wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake)));
    } catch (...) {
      // Out of memory at worst; the next turn tries again.
      wake_.wait_for(lock, std::chrono::milliseconds(1));
    }
  }
}

}  // namespace tarkvel::sim
