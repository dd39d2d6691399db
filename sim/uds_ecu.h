// A diagnostic ECU: UDS services over its own ISO-TP server.
#pragma once

#include <deque>

#include "isotp_server.h"
#include "node.h"
#include "scenario.h"

namespace tarkvel::sim {

class UdsEcuNode : public Node, private IsoTpServer::Link {
 public:
  UdsEcuNode(NodeHost& host, int bus, UdsEcuSpec spec);
  void start(Nanos t) override;
  void heard(const CanFrame& f, Nanos t) override;
  void sent(const TxItem& item, Nanos end) override;
  Nanos next_time() const override;
  void timer(Nanos t) override;

 private:
  struct Output {
    Nanos at;
    std::vector<uint8_t> payload;
  };
  struct Request {
    std::vector<uint8_t> payload;
    bool functional;
  };

  void transmit(const CanFrame& f, Nanos ready, int tag) override;
  void received(std::vector<uint8_t> message, bool functional, Nanos t) override;
  void pump(Nanos t);
  void handle(const Request& r, Nanos t);
  // The positive response, a negative one (7F sid nrc), or nothing when suppressed.
  std::optional<std::vector<uint8_t>> answer(const std::vector<uint8_t>& req);
  bool idle() const { return outputs_.empty() && !iso_.sending(); }

  UdsEcuSpec spec_;
  IsoTpServer iso_;
  std::deque<Output> outputs_;
  std::deque<Request> waiting_;
  uint8_t session_ = 1;
  std::string vin_;
  std::map<uint16_t, std::vector<uint8_t>> dids_;
};

}  // namespace tarkvel::sim
