// A J1939 node that answers requests (PGN 0xEA00) for the parameter groups it holds.
#pragma once

#include "node.h"
#include "scenario.h"

namespace tarkvel::sim {

class J1939Node : public Node {
 public:
  J1939Node(NodeHost& host, int bus, J1939NodeSpec spec);
  void heard(const CanFrame& f, Nanos t) override;

 private:
  uint32_t make_id(int priority, uint32_t pgn, uint8_t destination) const;
  void send_bam(uint32_t pgn, const std::vector<uint8_t>& data, Nanos t);
  J1939NodeSpec spec_;
};

}  // namespace tarkvel::sim
