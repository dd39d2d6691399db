// The settings a caller gives a channel: its message filters and PassThruIoctl.
#include <algorithm>
#include <mutex>
#include <string>

#include "simulator_call.h"

namespace tarkvel::sim {

// Changes what a channel hears, which bus it is on and what waits in its queues, on behalf of the
// J2534 caller. The three public calls lock m_, log their arguments through a Call, let a forced
// result go out before any check, then look up the channel and test the input before touching it.
// Filters stored here are read by the bus engine when a frame ends. ioctl also brings simulated
// time up to now and hands single parameters to set_config and get_config, which rely on its lock.
long Simulator::start_filter(unsigned long channel_id, unsigned long type, PASSTHRU_MSG* mask,
                             PASSTHRU_MSG* pattern, PASSTHRU_MSG* flow, unsigned long* filter_id) {
  std::lock_guard<std::mutex> lock(m_);
  Json args = {{"ChannelID", channel_id},
               {"FilterType", type},
               {"pMaskMsg", mask == nullptr ? Json(nullptr) : msg_json(*mask, false)},
               {"pPatternMsg", pattern == nullptr ? Json(nullptr) : msg_json(*pattern, false)},
               {"pFlowControlMsg", flow == nullptr ? Json(nullptr) : msg_json(*flow, false)}};
  Call call(*this, "PassThruStartMsgFilter", std::move(args));
  if (auto f = call.forced()) {
    return *f;
  }
  const auto ch = find_channel(channel_id);
  if (!ch) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  if (mask == nullptr || pattern == nullptr || filter_id == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "pMaskMsg, pPatternMsg or pFilterID is null");
  }
  if (type != j2534::PASS_FILTER && type != j2534::BLOCK_FILTER) {
    return call.fail(E::ERR_FAILED, "filter type " + hex_number(type) + " is not supported on CAN");
  }
  if (mask->ProtocolID != ch->protocol || pattern->ProtocolID != ch->protocol) {
    return call.fail(E::ERR_MSG_PROTOCOL_ID, "the mask or pattern has another ProtocolID than the channel");
  }
  // Twelve bytes are the four identifier bytes and eight data bytes of wire_bytes. With DataSize
  // 4, mask FF FF FF FF and pattern 00 00 07 E8 match identifier 0x7E8 whatever its data; a mask
  // longer than a frame does not match it.
  if (mask->DataSize != pattern->DataSize || mask->DataSize < 1 || mask->DataSize > 12) {
    return call.fail(E::ERR_INVALID_MSG, "mask and pattern need the same DataSize of 1..12");
  }
  if (ch->filters.size() >= FILTERS_PER_CHANNEL) {
    return call.fail(E::ERR_EXCEEDED_LIMIT, "the channel has 10 filters already");
  }
  Filter f;
  f.id = next_filter_id_++;
  // A counter that wraps round to 0 moves on to 1, so 0 is not handed out after a wrap.
  if (next_filter_id_ == 0) {
    next_filter_id_ = 1;
  }
  f.type = type;
  f.mask.assign(mask->Data, mask->Data + mask->DataSize);
  f.pattern.assign(pattern->Data, pattern->Data + pattern->DataSize);
  ch->filters.push_back(std::move(f));
  *filter_id = ch->filters.back().id;
  call.out["FilterID"] = *filter_id;
  return call.ok();
}

long Simulator::stop_filter(unsigned long channel_id, unsigned long filter_id) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruStopMsgFilter", {{"ChannelID", channel_id}, {"FilterID", filter_id}});
  if (auto f = call.forced()) {
    return *f;
  }
  const auto ch = find_channel(channel_id);
  if (!ch) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  const auto it = std::find_if(ch->filters.begin(), ch->filters.end(),
                               [&](const Filter& f) { return f.id == filter_id; });
  if (it == ch->filters.end()) {
    return call.fail(E::ERR_INVALID_FILTER_ID, "no filter " + std::to_string(filter_id) + " on this channel");
  }
  // Frames need a matching pass filter and no matching block filter, so taking away the last pass
  // filter silences the channel, while taking away a block filter can let more through.
  ch->filters.erase(it);
  return call.ok();
}

unsigned long Simulator::set_config(Channel& ch, const SCONFIG& p, std::string& why) {
  switch (p.Parameter) {
    case j2534::LOOPBACK:
      if (p.Value > 1) {
        why = "LOOPBACK is 0 or 1";
        return E::ERR_INVALID_IOCTL_VALUE;
      }
      ch.loopback = p.Value == 1;
      return E::STATUS_NOERROR;
    case j2534::J1962_PINS: {
      if (ch.protocol == j2534::PROTOCOL_CAN) {
        why = "plain CAN is wired to pins 6/14";
        return E::ERR_NOT_SUPPORTED;
      }
      const auto bus = bus_from_pins(p.Value);
      // A PROTOCOL_SW_CAN_PS channel fits only BUS_SW_CAN and the other protocols only the
      // remaining buses; pins that name no bus fit neither.
      const bool fits =
          bus && (ch.protocol == j2534::PROTOCOL_SW_CAN_PS ? *bus == BUS_SW_CAN : *bus != BUS_SW_CAN);
      if (!fits) {
        why = "pins " + hex_number(p.Value) + " do not fit this protocol";
        return E::ERR_PIN_INVALID;
      }
      // Plain CAN channels are left out, so they can share a bus with this one, and so is the
      // channel itself, so setting the pins it already has succeeds.
      for (const auto& other : channels_) {
        if (other.get() != &ch && other->protocol != j2534::PROTOCOL_CAN && other->bus == *bus) {
          why = "pins " + hex_number(p.Value) + " are held by channel " + std::to_string(other->id);
          return E::ERR_PIN_IN_USE;
        }
      }
      // The bus engine picks queued frames by the channel's present bus, so frames left from
      // before the move would go out on the new one. Setting the same pins again keeps the queue.
      if (ch.bus != *bus) {
        ch.tx.clear();
      }
      ch.bus = *bus;
      return E::STATUS_NOERROR;
    }
    default:
      why = "parameter " + hex_number(p.Parameter) + " cannot be set";
      return E::ERR_NOT_SUPPORTED;
  }
}

unsigned long Simulator::get_config(const Channel& ch, SCONFIG& p, std::string& why) const {
  switch (p.Parameter) {
    case j2534::DATA_RATE:
      p.Value = ch.bitrate;
      return E::STATUS_NOERROR;
    case j2534::LOOPBACK:
      p.Value = ch.loopback ? 1 : 0;
      return E::STATUS_NOERROR;
    case j2534::J1962_PINS:
      if (ch.protocol == j2534::PROTOCOL_CAN) {
        why = "plain CAN is wired to pins 6/14";
        return E::ERR_NOT_SUPPORTED;
      }
      p.Value = ch.bus < 0 ? 0 : bus_pins(ch.bus);
      return E::STATUS_NOERROR;
    default:
      why = "parameter " + hex_number(p.Parameter) + " is not known";
      return E::ERR_NOT_SUPPORTED;
  }
}

long Simulator::ioctl(unsigned long channel_id, unsigned long ioctl_id, void* input, void* output) {
  std::lock_guard<std::mutex> lock(m_);
  const bool config = ioctl_id == j2534::SET_CONFIG || ioctl_id == j2534::GET_CONFIG;
  const auto* list = static_cast<const SCONFIG_LIST*>(input);
  // Runs once for the log before the null checks, hence its own, and again after GET_CONFIG to
  // record the values filled in. Only the first LOGGED_MSGS parameters are recorded, though the
  // call handles the whole list.
  const auto params_json = [&]() {
    Json params = Json::array();
    if (config && list != nullptr && list->ConfigPtr != nullptr) {
      for (size_t i = 0; i < std::min<size_t>(list->NumOfParams, LOGGED_MSGS); ++i) {
        params.push_back({{"Parameter", list->ConfigPtr[i].Parameter}, {"Value", list->ConfigPtr[i].Value}});
      }
    }
    return params;
  };
  Json args = {{"ChannelID", channel_id},
               {"IoctlID", ioctl_id},
               {"pInput", input == nullptr ? Json(nullptr) : (config ? params_json() : Json("non-null"))},
               {"pOutput", output == nullptr ? Json(nullptr) : Json("non-null")}};
  Call call(*this, "PassThruIoctl", std::move(args));
  if (auto f = call.forced()) {
    return *f;
  }
  const auto ch = find_channel(channel_id);
  if (!ch) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  if (ioctl_id == j2534::CLEAR_TX_BUFFER) {
    // Taken as it comes, before the simulation catches up with the time since the
    // caller's last call: a write that just timed out clears what it left queued.
    ch->tx.clear();
    advance(now_ns());
    // advance signals only when a frame has ended, so waiters on progress_ are told separately
    // that the queue was emptied. A frame already on the wire has left tx and still completes.
    progress_.notify_all();
    return call.ok();
  }
  // Frames that ended before this call are delivered under the old settings, and CLEAR_RX_BUFFER
  // then discards them too.
  advance(now_ns());
  switch (ioctl_id) {
    case j2534::SET_CONFIG:
    case j2534::GET_CONFIG: {
      if (list == nullptr || (list->NumOfParams > 0 && list->ConfigPtr == nullptr)) {
        return call.fail(E::ERR_NULL_PARAMETER, "pInput or its ConfigPtr is null");
      }
      // Parameters take effect in list order and the first failure ends the call: if the second of
      // three is refused, the first stays applied and the third is not looked at.
      for (size_t i = 0; i < list->NumOfParams; ++i) {
        std::string why;
        const unsigned long status = ioctl_id == j2534::SET_CONFIG ? set_config(*ch, list->ConfigPtr[i], why)
                                                                   : get_config(*ch, list->ConfigPtr[i], why);
        if (status != E::STATUS_NOERROR) {
          return call.fail(status, why);
        }
      }
      if (ioctl_id == j2534::GET_CONFIG) {
        call.out["params"] = params_json();
      }
      wake_.notify_all();
      return call.ok();
    }
    case j2534::CLEAR_RX_BUFFER:
      ch->rx.clear();
      ch->overflow = false;
      return call.ok();
    case j2534::CLEAR_MSG_FILTERS:
      ch->filters.clear();
      return call.ok();
    default:
      return call.fail(E::ERR_INVALID_IOCTL_ID, "ioctl " + hex_number(ioctl_id) + " is not supported");
  }
}

}  // namespace tarkvel::sim
