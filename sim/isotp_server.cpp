/*
 * Turns CAN frames into whole messages and back, with separate states for reception and
 * transmission. heard() sorts a frame by the upper half of its first byte and feeds the reception
 * or passes a flow control to the transmission, which sent() moves on as each frame leaves the
 * bus. Waits are absolute times, NEVER when unused, so the owner has to ask next_time() and call
 * timer() when that time comes. send_message() overwrites the state of a transfer, so call it only
 * while sending() is false.
 */
#include "isotp_server.h"

#include <algorithm>

namespace tarkvel::sim {

namespace {
// N_Bs and N_Cr: how long one side waits for the other's next frame.
constexpr Nanos N_TIMEOUT = 1000 * MS;
constexpr uint8_t FS_CTS = 0;
constexpr uint8_t FS_WAIT = 1;
constexpr uint8_t FS_OVFL = 2;
}  // namespace

// For example, 0x14 gives 20 ms and 0xF3 gives 300 us.
Nanos st_min_ns(uint8_t st_min) {
  if (st_min <= 0x7F) {
    return st_min * MS;
  }
  if (st_min >= 0xF1 && st_min <= 0xF9) {
    return (st_min - 0xF0) * 100 * US;
  }
  return 0x7F * MS;
}

void IsoTpServer::transmit(std::vector<uint8_t> bytes, Nanos ready, int tag) {
  if (cfg_.padding) {
    bytes.resize(8, *cfg_.padding);
  }
  link_.transmit(make_frame(cfg_.tx_id, cfg_.ext, bytes), ready, tag);
}

void IsoTpServer::flow_control(uint8_t status, Nanos t) {
  transmit({static_cast<uint8_t>(0x30 | status), static_cast<uint8_t>(cfg_.block_size), cfg_.st_min}, t,
           TAG_FC);
}

void IsoTpServer::heard(const CanFrame& f, Nanos t) {
  if (f.ext != cfg_.ext || f.dlc == 0) {
    return;
  }
  const bool physical = f.id == cfg_.rx_id;
  // If both ids are equal the frame counts as physical, which matters because segmented requests
  // are taken only on the physical id.
  const bool functional = cfg_.functional_id && f.id == *cfg_.functional_id && !physical;
  if (!physical && !functional) {
    return;
  }
  const uint8_t pci = f.data[0];
  switch (pci >> 4) {
    case 0x0: {
      const size_t len = pci & 0x0F;
      // A length beyond the bytes present is ignored before any state changes, so such a frame
      // does not end a running reception: 0x05 with a dlc of 5 has only 4 bytes behind it.
      if (len == 0 || len > static_cast<size_t>(f.dlc - 1)) {
        return;
      }
      if (physical) {
        // A new request ends a reception in progress.
        receiving_ = false;
        rx_fc_due_ = rx_deadline_ = NEVER;
      }
      link_.received(std::vector<uint8_t>(f.data.begin() + 1, f.data.begin() + 1 + static_cast<long>(len)),
                     functional, t);
      return;
    }
    case 0x1: {
      if (!physical || f.dlc < 8) {
        return;
      }
      // The length has 12 bits: 0x10 0x14 announces 20 bytes, 6 in this frame and 7 in each of two
      // more.
      const size_t len = (static_cast<size_t>(pci & 0x0F) << 8) | f.data[1];
      if (len < 8) {
        return;
      }
      if (cfg_.overflow || len > static_cast<size_t>(cfg_.max_rx)) {
        receiving_ = false;
        rx_fc_due_ = rx_deadline_ = NEVER;
        flow_control(FS_OVFL, t);
        return;
      }
      // A new first frame restarts the reception. Its flow control is only marked as due here;
      // timer() sends it, after any configured wait frames.
      receiving_ = true;
      rx_expected_ = len;
      rx_buffer_.assign(f.data.begin() + 2, f.data.begin() + 8);
      rx_sn_ = 1;
      rx_block_count_ = 0;
      rx_waits_left_ = cfg_.wait_frames;
      rx_fc_due_ = t;
      rx_deadline_ = NEVER;
      return;
    }
    case 0x2: {
      // While a flow control is still due the next block is not open, so consecutive frames are
      // dropped.
      if (!physical || !receiving_ || rx_fc_due_ != NEVER) {
        return;
      }
      if ((pci & 0x0F) != rx_sn_) {
        receiving_ = false;
        rx_deadline_ = NEVER;
        return;
      }
      rx_sn_ = static_cast<uint8_t>((rx_sn_ + 1) & 0x0F);
      // The third limit cuts off padding: of a 10-byte message 6 bytes came first, so only 4 are
      // taken here.
      const size_t take =
          std::min<size_t>({7, static_cast<size_t>(f.dlc - 1), rx_expected_ - rx_buffer_.size()});
      rx_buffer_.insert(rx_buffer_.end(), f.data.begin() + 1, f.data.begin() + 1 + static_cast<long>(take));
      if (rx_buffer_.size() >= rx_expected_) {
        receiving_ = false;
        rx_deadline_ = NEVER;
        // The reception is closed before the hand-over, so received() finds no transfer in
        // progress if it leads back here.
        link_.received(std::move(rx_buffer_), false, t);
        rx_buffer_.clear();
        return;
      }
      rx_deadline_ = t + N_TIMEOUT;
      if (cfg_.block_size > 0 && ++rx_block_count_ == cfg_.block_size) {
        rx_block_count_ = 0;
        rx_fc_due_ = t;
      }
      return;
    }
    case 0x3:
      if (physical) {
        heard_flow_control(f, t);
      }
      return;
    default:
      return;
  }
}

void IsoTpServer::heard_flow_control(const CanFrame& f, Nanos t) {
  if (tx_state_ != TxState::WaitFlowControl || f.dlc < 3) {
    return;
  }
  switch (f.data[0] & 0x0F) {
    case FS_CTS:
      // A block size of 0 means no further flow control; sent() then never counts the block down.
      tx_block_size_ = f.data[1];
      tx_block_left_ = tx_block_size_;
      tx_st_min_ = st_min_ns(f.data[2]);
      tx_state_ = TxState::Sending;
      tx_deadline_ = NEVER;
      // STmin also separates the last frame of a block from the first of the next.
      send_next_consecutive(tx_offset_ > 6 ? std::max(t, tx_last_cf_end_ + tx_st_min_) : t);
      return;
    // Each wait restarts the full timeout, and their number is not limited.
    case FS_WAIT:
      tx_deadline_ = t + N_TIMEOUT;
      return;
    default:  // overflow or an invalid status ends the transfer
      tx_state_ = TxState::Idle;
      tx_deadline_ = NEVER;
      return;
  }
}

void IsoTpServer::send_next_consecutive(Nanos ready) {
  const size_t take = std::min<size_t>(7, tx_payload_.size() - tx_offset_);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(0x20 | tx_sn_)};
  bytes.insert(bytes.end(), tx_payload_.begin() + static_cast<long>(tx_offset_),
               tx_payload_.begin() + static_cast<long>(tx_offset_ + take));
  // Offset and number advance when the frame is queued, so in sent() an offset at the end means
  // the last frame has left.
  tx_offset_ += take;
  tx_sn_ = static_cast<uint8_t>((tx_sn_ + 1) & 0x0F);
  transmit(std::move(bytes), ready, TAG_CF);
}

void IsoTpServer::sent(int tag, Nanos end) {
  // A tag counts only in its matching state, so a frame that ends after its transfer was dropped
  // changes nothing.
  if (tag == TAG_SF && tx_state_ == TxState::SingleQueued) {
    tx_state_ = TxState::Idle;
  } else if (tag == TAG_FF && tx_state_ == TxState::WaitFirstSent) {
    tx_state_ = TxState::WaitFlowControl;
    tx_deadline_ = end + N_TIMEOUT;
  } else if (tag == TAG_CF && tx_state_ == TxState::Sending) {
    tx_last_cf_end_ = end;
    if (tx_offset_ >= tx_payload_.size()) {
      tx_state_ = TxState::Idle;
    } else if (tx_block_size_ > 0 && --tx_block_left_ == 0) {
      tx_state_ = TxState::WaitFlowControl;
      tx_deadline_ = end + N_TIMEOUT;
    } else {
      send_next_consecutive(end + tx_st_min_);
    }
  } else if (tag == TAG_FC && receiving_ && rx_fc_due_ == NEVER && rx_deadline_ == NEVER) {
    rx_deadline_ = end + N_TIMEOUT;
  }
}

void IsoTpServer::send_message(const std::vector<uint8_t>& payload, Nanos t) {
  if (payload.size() <= 7) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    tx_state_ = TxState::SingleQueued;
    transmit(std::move(bytes), t, TAG_SF);
    return;
  }
  tx_payload_ = payload;
  tx_offset_ = 6;
  tx_sn_ = 1;
  // Only 12 bits of the size are sent, so the payload may have at most 4095 bytes.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(0x10 | ((payload.size() >> 8) & 0x0F)),
                             static_cast<uint8_t>(payload.size() & 0xFF)};
  bytes.insert(bytes.end(), payload.begin(), payload.begin() + 6);
  tx_state_ = TxState::WaitFirstSent;
  transmit(std::move(bytes), t, TAG_FF);
}

Nanos IsoTpServer::next_time() const {
  return std::min({rx_fc_due_, rx_deadline_, tx_deadline_});
}

void IsoTpServer::timer(Nanos t) {
  if (rx_fc_due_ <= t) {
    // With 2 wait frames and a 10 ms interval, waits go out at 0 and 10 ms and the clearance at 20
    // ms.
    if (rx_waits_left_ > 0) {
      --rx_waits_left_;
      flow_control(FS_WAIT, t);
      rx_fc_due_ = t + cfg_.wait_interval;
    } else {
      flow_control(FS_CTS, t);
      rx_fc_due_ = NEVER;
      rx_deadline_ = NEVER;  // set once the flow control is on the bus
    }
  }
  if (rx_deadline_ <= t) {
    receiving_ = false;
    rx_deadline_ = NEVER;
  }
  if (tx_deadline_ <= t) {
    tx_state_ = TxState::Idle;
    tx_deadline_ = NEVER;
  }
}

}  // namespace tarkvel::sim
