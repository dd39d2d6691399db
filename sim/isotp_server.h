// The ECU side of ISO 15765-2 on classic CAN with normal addressing: receives requests
// (single frame or segmented, with its own flow control) and sends responses (single
// frame or segmented, paced by the tester's flow control).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim_types.h"

namespace tarkvel::sim {

struct IsoTpConfig {
  uint32_t rx_id = 0;
  uint32_t tx_id = 0;
  std::optional<uint32_t> functional_id;
  bool ext = false;
  int block_size = 0;
  uint8_t st_min = 0;
  int wait_frames = 0;
  Nanos wait_interval = 10 * MS;
  bool overflow = false;
  int max_rx = 4095;
  std::optional<uint8_t> padding;
};

// Separation time of a flow-control STmin byte; reserved values count as 127 ms.
Nanos st_min_ns(uint8_t st_min);

class IsoTpServer {
 public:
  class Link {
   public:
    virtual ~Link() = default;
    virtual void transmit(const CanFrame& f, Nanos ready, int tag) = 0;
    virtual void received(std::vector<uint8_t> message, bool functional, Nanos t) = 0;
  };

  IsoTpServer(IsoTpConfig config, Link& link) : cfg_(std::move(config)), link_(link) {}

  void heard(const CanFrame& f, Nanos t);
  void sent(int tag, Nanos end);
  Nanos next_time() const;
  void timer(Nanos t);
  bool sending() const { return tx_state_ != TxState::Idle; }
  void send_message(const std::vector<uint8_t>& payload, Nanos t);

  static constexpr int TAG_SF = 1;
  static constexpr int TAG_FF = 2;
  static constexpr int TAG_CF = 3;
  static constexpr int TAG_FC = 4;

 private:
  enum class TxState { Idle, SingleQueued, WaitFirstSent, WaitFlowControl, Sending };
  void transmit(std::vector<uint8_t> bytes, Nanos ready, int tag);
  void flow_control(uint8_t status, Nanos t);
  void heard_flow_control(const CanFrame& f, Nanos t);
  void send_next_consecutive(Nanos ready);

  IsoTpConfig cfg_;
  Link& link_;

  // Reception of a segmented request.
  bool receiving_ = false;
  std::vector<uint8_t> rx_buffer_;
  size_t rx_expected_ = 0;
  uint8_t rx_sn_ = 1;
  int rx_block_count_ = 0;
  int rx_waits_left_ = 0;
  Nanos rx_fc_due_ = NEVER;
  Nanos rx_deadline_ = NEVER;

  // Transmission of a response.
  TxState tx_state_ = TxState::Idle;
  std::vector<uint8_t> tx_payload_;
  size_t tx_offset_ = 0;
  uint8_t tx_sn_ = 1;
  int tx_block_size_ = 0;
  int tx_block_left_ = 0;
  Nanos tx_st_min_ = 0;
  Nanos tx_last_cf_end_ = 0;
  Nanos tx_deadline_ = NEVER;
};

}  // namespace tarkvel::sim
