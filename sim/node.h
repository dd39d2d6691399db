// A simulated participant of one bus: it hears the frames on its bus, sends its own and
// keeps timers, all in the simulation's time.
#pragma once

#include <deque>
#include <string>

#include "sim_types.h"

namespace tarkvel::sim {

class NodeHost {
 public:
  virtual ~NodeHost() = default;
  // The rate the nodes of a bus speak at right now.
  virtual uint32_t node_bitrate(int bus) const = 0;
  virtual uint64_t next_seq() = 0;
  virtual uint64_t next_serial() = 0;
};

class Node {
 public:
  Node(NodeHost& host, int bus, std::string name, size_t tx_limit);
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  int bus() const { return bus_; }
  uint64_t serial() const { return serial_; }
  const std::string& name() const { return name_; }
  std::deque<TxItem>& tx() { return tx_; }

  // The device was opened at `t`: the node begins its life.
  virtual void start(Nanos t) { (void)t; }
  // A frame of another source ended on the bus at `t`.
  virtual void heard(const CanFrame& f, Nanos t) {
    (void)f;
    (void)t;
  }
  // One of the node's own frames ended on the bus at `end`.
  virtual void sent(const TxItem& item, Nanos end) {
    (void)item;
    (void)end;
  }
  // Whether heard() and sent() matter to the node. One that only talks says no, and the
  // buses then pass it by: a frame costs nothing per such node.
  virtual bool listens() const { return true; }
  virtual Nanos next_time() const { return NEVER; }
  virtual void timer(Nanos t) { (void)t; }

 protected:
  // Offers a frame; a full transmit queue drops it, as a busy controller would.
  bool send(const CanFrame& f, Nanos ready, int tag = -1, uint32_t bitrate = 0);
  bool pending(int tag) const;
  NodeHost& host_;

 private:
  int bus_;
  uint64_t serial_;
  std::string name_;
  size_t tx_limit_;
  std::deque<TxItem> tx_;
};

}  // namespace tarkvel::sim
