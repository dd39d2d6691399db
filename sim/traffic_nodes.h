// Nodes that only talk: cyclic frames, filler load and frames injected by SimControl.
#pragma once

#include <map>

#include "node.h"
#include "scenario.h"

namespace tarkvel::sim {

// Sends one frame per period; the counter and sequence bytes are computed from the cycle number,
// so no per-byte state is kept.
class CyclicNode : public Node {
 public:
  CyclicNode(NodeHost& host, int bus, CyclicSpec spec);
  void start(Nanos t) override;
  bool listens() const override { return false; }
  Nanos next_time() const override { return next_; }
  void timer(Nanos t) override;

 private:
  CanFrame frame_number(uint64_t k) const;
  CyclicSpec spec_;
  Nanos next_ = NEVER;
  // The current cycle number, advanced even when no frame was sent.
  uint64_t count_ = 0;
};

// Fills the bus to a set percentage by spacing its frames according to their length and the bus's
// bitrate.
class LoadNode : public Node {
 public:
  LoadNode(NodeHost& host, int bus, LoadSpec spec);
  void start(Nanos t) override;
  bool listens() const override { return false; }
  Nanos next_time() const override { return next_; }
  void timer(Nanos t) override;

 private:
  LoadSpec spec_;
  Nanos next_ = NEVER;
  // Frames handed over, not timer runs: a skipped turn leaves it unchanged.
  uint64_t count_ = 0;
};

class InjectNode : public Node {
 public:
  InjectNode(NodeHost& host, int bus);
  void add(Nanos at, const CanFrame& f, uint32_t bitrate);
  void clear() { planned_.clear(); }
  bool listens() const override { return false; }
  // The map is sorted by time, so its first key is the earliest frame due.
  Nanos next_time() const override { return planned_.empty() ? NEVER : planned_.begin()->first; }
  void timer(Nanos t) override;

 private:
  struct Planned {
    CanFrame frame;
    uint32_t bitrate;
  };
  // Frames may share a time; equal keys keep the order in which they were added.
  std::multimap<Nanos, Planned> planned_;
};

}  // namespace tarkvel::sim
