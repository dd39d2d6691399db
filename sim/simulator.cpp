/*
 * Answers an application's PassThru calls for a simulated adapter with one device, its channels
 * and the nodes of the scenario. Each call locks m_, builds a Call from its arguments, lets
 * forced() answer in its place and then makes its own checks. open creates the injectors, the
 * nodes and a thread; reads and writes bring the simulation up to the present with advance()
 * before they use a queue. wake_ is signalled on new work or a stop, while waiting reads and
 * writes sleep on progress_. close stops the thread and joins it after releasing m_.
 */
#include "simulator.h"

#include <algorithm>
#include <cstring>

#include "j1939_node.h"
#include "simulator_call.h"
#include "uds_ecu.h"

namespace tarkvel::sim {

// The data shown is cut to LOGGED_BYTES, while DataSize appears as the message states it. A
// caller's DataSize may exceed the array, so the array's size bounds the read as well.
Json msg_json(const PASSTHRU_MSG& m, bool received) {
  Json j = Json::object();
  j["ProtocolID"] = m.ProtocolID;
  if (received) {
    j["RxStatus"] = m.RxStatus;
    j["Timestamp"] = m.Timestamp;
  } else {
    j["TxFlags"] = m.TxFlags;
  }
  j["DataSize"] = m.DataSize;
  j["Data"] = hex_bytes(m.Data, std::min<size_t>({m.DataSize, PASSTHRU_MSG_DATA_SIZE, LOGGED_BYTES}));
  return j;
}

std::string hex_number(unsigned long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%lX", v);
  return buf;
}

namespace {

std::vector<uint8_t> text_bytes(const char* s) {
  return std::vector<uint8_t>(s, s + std::strlen(s));
}

Json msgs_json(const PASSTHRU_MSG* msgs, size_t n, bool received) {
  Json list = Json::array();
  for (size_t i = 0; i < std::min(n, LOGGED_MSGS); ++i) {
    list.push_back(msg_json(msgs[i], received));
  }
  return list;
}

// Rates must match exactly, and the table depends on the protocol: 33333 passes for single-wire
// CAN alone, 500000 for the others.
bool valid_bitrate(unsigned long protocol, unsigned long baud) {
  static constexpr unsigned long CAN_RATES[] = {95200, 100000, 125000, 250000, 500000, 1000000};
  static constexpr unsigned long SW_RATES[] = {33333, 83333};
  if (protocol == j2534::PROTOCOL_SW_CAN_PS) {
    return std::find(std::begin(SW_RATES), std::end(SW_RATES), baud) != std::end(SW_RATES);
  }
  return std::find(std::begin(CAN_RATES), std::end(CAN_RATES), baud) != std::end(CAN_RATES);
}

// Copies at most TEXT_BUFFER_SIZE bytes. A shorter text gets a terminator, one that fills the
// buffer gets none, so a caller who needs it must pass at least one byte less.
void copy_text(const std::vector<uint8_t>& text, char* out) {
  const size_t n = std::min(text.size(), j2534::TEXT_BUFFER_SIZE);
  std::memcpy(out, text.data(), n);
  if (n < j2534::TEXT_BUFFER_SIZE) {
    out[n] = '\0';
  }
}

}  // namespace

// Received messages are kept as compact records and become JSON here. Each is turned back into a
// PASSTHRU_MSG so that msg_json formats it like any other. The copy takes its length from the
// stored bytes, not from data_size.
Json Simulator::call_json(const LoggedCall& call) {
  Json entry = call.entry;
  if (call.received) {
    Json list = Json::array();
    for (const LoggedRecord& r : *call.received) {
      PASSTHRU_MSG m{};
      m.ProtocolID = r.protocol;
      m.RxStatus = r.rx_status;
      m.Timestamp = r.timestamp;
      m.DataSize = r.data_size;
      std::memcpy(m.Data, r.data.data(), r.data.size());
      list.push_back(msg_json(m, true));
    }
    entry["out"]["msgs"] = std::move(list);
  }
  return entry;
}

Simulator& Simulator::instance() {
  // Never destroyed: nothing of the adapter runs during static destruction.
  static Simulator* const sim = new Simulator();
  return *sim;
}

Simulator::Simulator() : loaded_at_(now_ns()) {
  reset_state();
}

// Puts settings, fail rules, the call log and the buses back to their start values. It does not
// itself close channels or stop the thread; shutdown_device does that.
void Simulator::reset_state() {
  first_device_id_ = 1;
  first_channel_id_ = 2;
  next_channel_id_ = first_channel_id_;
  firmware_text_ = text_bytes("1.0");
  dll_text_ = text_bytes("1.0");
  api_text_ = text_bytes("04.04");
  last_error_override_.reset();
  last_error_.clear();
  fail_rules_.clear();
  calls_.clear();
  calls_dropped_ = 0;
  for (BusState& b : buses_) {
    b = BusState{};
  }
  load_scenario_from_environment();
  write_timeout_ = scenario_.write_timeout;
}

// --- device and channels ----------------------------------------------------------------

std::shared_ptr<Channel> Simulator::find_channel(unsigned long id) const {
  // The shared pointer lets a waiting read or write keep its channel after disconnect has erased
  // it from the list; `closed` then tells it so.
  for (const auto& ch : channels_) {
    if (ch->id == id) {
      return ch;
    }
  }
  return nullptr;
}

unsigned long Simulator::timestamp_us(Nanos t) const {
  // SAE J2534 time stamps are 32-bit microseconds since the device was opened.
  return static_cast<unsigned long>((t - t0_) / US) & 0xFFFFFFFFUL;
}

// Replaces the nodes with those of the scenario, bus by bus: cyclic frames, load, ECUs, J1939
// nodes. NodeSchedule settles timers due at the same time by the order of its nodes, so a changed
// order here can change the traffic.
void Simulator::build_nodes(Nanos t) {
  nodes_.clear();
  for (int b = 0; b < BUS_COUNT; ++b) {
    const BusSpec& spec = scenario_.buses[static_cast<size_t>(b)];
    for (const CyclicSpec& c : spec.cyclic) {
      nodes_.push_back(std::make_unique<CyclicNode>(*this, b, c));
    }
    if (spec.load) {
      nodes_.push_back(std::make_unique<LoadNode>(*this, b, *spec.load));
    }
    for (const UdsEcuSpec& e : spec.ecus) {
      nodes_.push_back(std::make_unique<UdsEcuNode>(*this, b, e));
    }
    for (const J1939NodeSpec& j : spec.j1939) {
      nodes_.push_back(std::make_unique<J1939Node>(*this, b, j));
    }
  }
  for (auto& n : nodes_) {
    n->start(t);
  }
  // Comes last, because starting a node may set the times the schedule sorts by.
  reschedule_nodes();
}

void Simulator::start_scenario_holds(Nanos t) {
  for (int b = 0; b < BUS_COUNT; ++b) {
    // channels_held_until is a point in time, with 0 for no hold: a no_ack of 200 ms gives t + 200
    // ms.
    const Nanos hold = scenario_.buses[static_cast<size_t>(b)].no_ack;
    buses_[static_cast<size_t>(b)].channels_held_until = hold > 0 ? t + hold : 0;
  }
}

// Tears the session down while the caller holds m_, and hands back the thread for the caller to
// join once the lock is released. Waiting reads and writes hold their own pointer to a channel, so
// `closed` is set before the list is cleared.
std::unique_ptr<std::thread> Simulator::shutdown_device() {
  for (auto& ch : channels_) {
    ch->closed = true;
  }
  channels_.clear();
  nodes_.clear();
  for (auto& inj : injectors_) {
    inj.reset();
  }
  reschedule_nodes();
  for (BusState& b : buses_) {
    // Also ends the last wait in write_msgs, which goes on while a frame of its ticket is on a
    // bus.
    b.current.reset();
  }
  device_open_ = false;
  if (generation_) {
    // The thread shares this Generation, so the stop still reaches it if a new open installs
    // another one before it has finished.
    generation_->stop = true;
    generation_.reset();
  }
  wake_.notify_all();
  progress_.notify_all();
  return std::move(thread_);
}

long Simulator::open(void* name, unsigned long* device_id) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruOpen", {{"pName", name == nullptr ? Json(nullptr) : Json("non-null")}});
  if (auto f = call.forced()) {
    return *f;
  }
  if (device_id == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "pDeviceID is null");
  }
  if (!scenario_error_.empty()) {
    return call.fail(E::ERR_FAILED, scenario_error_);
  }
  if (device_open_) {
    return call.fail(E::ERR_DEVICE_IN_USE, "the device is already open");
  }
  const Nanos now = now_ns();
  auto gen = std::make_shared<Generation>();
  // The thread is created before the device state changes: if creation throws, device_open_ and
  // generation_ are as they were. m_ stays held until open returns, so whatever the thread does
  // under the lock sees the finished session.
  thread_ = std::make_unique<std::thread>([this, gen] { run(gen); });
  generation_ = gen;
  device_open_ = true;
  device_id_ = first_device_id_;
  t0_ = now;
  next_channel_id_ = first_channel_id_;
  next_filter_id_ = 1;
  // Clears what the last session left. start_scenario_holds must come after this, or its holds
  // would be wiped.
  for (BusState& b : buses_) {
    b = BusState{};
  }
  for (int b = 0; b < BUS_COUNT; ++b) {
    injectors_[static_cast<size_t>(b)] = std::make_unique<InjectNode>(*this, b);
  }
  build_nodes(now);
  start_scenario_holds(now);
  *device_id = device_id_;
  call.out["DeviceID"] = device_id_;
  return call.ok();
}

long Simulator::close(unsigned long device_id) {
  // The handle outlives the inner block, so the join below happens without m_. Joining under the
  // lock would hang if the thread were waiting for it.
  std::unique_ptr<std::thread> stopped;
  long result = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    Call call(*this, "PassThruClose", {{"DeviceID", device_id}});
    if (auto f = call.forced()) {
      return *f;
    }
    if (!device_open_ || device_id != device_id_) {
      return call.fail(E::ERR_INVALID_DEVICE_ID, "no open device " + std::to_string(device_id));
    }
    stopped = shutdown_device();
    result = call.ok();
  }
  if (stopped) {
    stopped->join();
  }
  return result;
}

long Simulator::connect(unsigned long device_id, unsigned long protocol, unsigned long flags,
                        unsigned long baud, unsigned long* channel_id) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruConnect",
            {{"DeviceID", device_id}, {"ProtocolID", protocol}, {"Flags", flags}, {"BaudRate", baud}});
  if (auto f = call.forced()) {
    return *f;
  }
  if (!device_open_ || device_id != device_id_) {
    return call.fail(E::ERR_INVALID_DEVICE_ID, "no open device " + std::to_string(device_id));
  }
  if (channel_id == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "pChannelID is null");
  }
  if (protocol != j2534::PROTOCOL_CAN && protocol != j2534::PROTOCOL_CAN_PS &&
      protocol != j2534::PROTOCOL_SW_CAN_PS) {
    return call.fail(E::ERR_INVALID_PROTOCOL_ID, "protocol " + hex_number(protocol) + " is not supported");
  }
  if ((flags & ~(j2534::CAN_29BIT_ID | j2534::CAN_ID_BOTH)) != 0) {
    return call.fail(E::ERR_INVALID_FLAGS, "flags " + hex_number(flags) + " are not supported");
  }
  if (!valid_bitrate(protocol, baud)) {
    return call.fail(E::ERR_INVALID_BAUDRATE, "bit rate " + std::to_string(baud) + " is not supported");
  }
  // Plain CAN has a single channel, as its pins are fixed; the pin-switched protocols may have
  // several open.
  if (protocol == j2534::PROTOCOL_CAN) {
    for (const auto& ch : channels_) {
      if (ch->protocol == j2534::PROTOCOL_CAN) {
        return call.fail(E::ERR_CHANNEL_IN_USE, "a CAN channel is already open");
      }
    }
  }
  auto ch = std::make_shared<Channel>();
  // Ids are 32 bits wide, as J2534 clients hold them, and an id that `ids` set while
  // channels are open never names two of them.
  ch->id = next_channel_id_;
  while (find_channel(ch->id)) {
    ch->id = (ch->id + 1) & 0xFFFFFFFFUL;
  }
  next_channel_id_ = (ch->id + 1) & 0xFFFFFFFFUL;
  ch->serial = next_serial();
  ch->protocol = protocol;
  ch->flags = flags;
  ch->bitrate = static_cast<uint32_t>(baud);
  // Plain CAN is wired to pins 6/14; the pin-switched protocols wait for J1962_PINS.
  ch->bus = protocol == j2534::PROTOCOL_CAN ? BUS_6_14 : -1;
  // Time moves forward before the channel joins, so what happened on the buses up to now is
  // settled without it.
  advance(now_ns());
  channels_.push_back(ch);
  wake_.notify_all();
  *channel_id = ch->id;
  call.out["ChannelID"] = ch->id;
  return call.ok();
}

long Simulator::disconnect(unsigned long channel_id) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruDisconnect", {{"ChannelID", channel_id}});
  if (auto f = call.forced()) {
    return *f;
  }
  const auto it = std::find_if(channels_.begin(), channels_.end(),
                               [&](const std::shared_ptr<Channel>& ch) { return ch->id == channel_id; });
  if (it == channels_.end()) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  // Advancing first gives frames that were due by now their turn before the queue is emptied.
  advance(now_ns());
  (*it)->closed = true;
  (*it)->tx.clear();
  channels_.erase(it);
  progress_.notify_all();
  wake_.notify_all();
  return call.ok();
}

// Waits until the wanted number of frames is there or time is up, then hands over what it has. The
// wait has to release m_, hence the unique_lock; other calls, even a disconnect of this channel,
// can run meanwhile.
long Simulator::read_msgs(unsigned long channel_id, PASSTHRU_MSG* msgs, unsigned long* num,
                          unsigned long timeout) {
  std::unique_lock<std::mutex> lock(m_);
  Json args = {{"ChannelID", channel_id},
               {"NumMsgs", num == nullptr ? Json(nullptr) : Json(*num)},
               {"Timeout", timeout},
               {"pMsg", msgs == nullptr ? Json(nullptr) : Json("non-null")}};
  Call call(*this, "PassThruReadMsgs", std::move(args));
  if (auto f = call.forced(num)) {
    return *f;
  }
  const auto ch = find_channel(channel_id);
  if (!ch) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  if (msgs == nullptr || num == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "pMsg or pNumMsgs is null");
  }
  const unsigned long want = *num;
  *num = 0;
  advance(now_ns());
  if (want > 0 && timeout > 0 && !ch->overflow) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    progress_.wait_until(lock, deadline, [&] { return ch->closed || ch->overflow || ch->rx.size() >= want; });
    advance(now_ns());
  }
  if (ch->closed) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "the channel was closed during the read");
  }
  const size_t n = std::min<size_t>(want, ch->rx.size());
  for (size_t i = 0; i < n; ++i) {
    const RxEntry& e = ch->rx[i];
    PASSTHRU_MSG& m = msgs[i];
    const auto bytes = wire_bytes(e.frame);
    m.ProtocolID = ch->protocol;
    m.RxStatus = e.rx_status;
    m.TxFlags = 0;
    m.Timestamp = timestamp_us(e.t);
    // Four identifier bytes come before the data: a frame with 8 data bytes gives 12.
    m.DataSize = 4 + e.frame.dlc;
    m.ExtraDataIndex = m.DataSize;
    std::memcpy(m.Data, bytes.data(), m.DataSize);
  }
  ch->rx.erase(ch->rx.begin(), ch->rx.begin() + static_cast<long>(n));
  *num = n;
  call.out["NumMsgs"] = n;
  call.received(msgs, n);
  // The frames copied above are still delivered, with *num set; the overflow is reported once and
  // then cleared.
  if (ch->overflow) {
    ch->overflow = false;
    return call.fail(E::ERR_BUFFER_OVERFLOW, "frames were lost to a full receive buffer");
  }
  if (want == 0) {
    return call.ok();
  }
  if (n == 0) {
    return timeout == 0 ? call.fail(E::ERR_BUFFER_EMPTY, "the receive buffer is empty")
                        : call.fail(E::ERR_TIMEOUT, "no frame within " + std::to_string(timeout) + " ms");
  }
  // With 10 frames wanted and 3 there, a timeout of 0 returns success with *num at 3, while a
  // longer one returns ERR_TIMEOUT, also with 3.
  if (n < want && timeout > 0) {
    return call.fail(E::ERR_TIMEOUT, std::to_string(n) + " of " + std::to_string(want) + " frames within " +
                                         std::to_string(timeout) + " ms");
  }
  return call.ok();
}

// Drops the queued frames of one write and keeps the rest in order. The ticket must not be null:
// writes without a time-out carry a null one, so all their frames would match.
void Simulator::withdraw(Channel& ch, const std::shared_ptr<WriteTicket>& ticket) {
  ch.tx.erase(std::remove_if(ch.tx.begin(), ch.tx.end(), [&](const TxItem& i) { return i.ticket == ticket; }),
              ch.tx.end());
}

long Simulator::write_msgs(unsigned long channel_id, PASSTHRU_MSG* msgs, unsigned long* num,
                           unsigned long timeout) {
  std::unique_lock<std::mutex> lock(m_);
  Json args = {{"ChannelID", channel_id},
               {"NumMsgs", num == nullptr ? Json(nullptr) : Json(*num)},
               {"Timeout", timeout},
               {"msgs", msgs == nullptr || num == nullptr ? Json(nullptr) : msgs_json(msgs, *num, false)}};
  Call call(*this, "PassThruWriteMsgs", std::move(args));
  if (auto f = call.forced(num)) {
    return *f;
  }
  const auto ch = find_channel(channel_id);
  if (!ch) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "no channel " + std::to_string(channel_id));
  }
  if (msgs == nullptr || num == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "pMsg or pNumMsgs is null");
  }
  const unsigned long offered = *num;
  *num = 0;
  if (offered == 0) {
    call.out["NumMsgs"] = 0;
    return call.ok();
  }
  if (ch->bus < 0) {
    return call.fail(E::ERR_FAILED, "no pins are selected on this channel");
  }
  advance(now_ns());
  // Free room in the queue limits what is taken: with 5 places left and 8 messages offered, 5 go
  // in and, if nothing else fails, the call ends in ERR_BUFFER_FULL with *num at 5. The inner min
  // keeps the unsigned difference from wrapping.
  const size_t take = std::min<size_t>(offered, TX_QUEUE_FRAMES - std::min(TX_QUEUE_FRAMES, ch->tx.size()));
  // Every record is checked before any is queued, so a refused write sends nothing.
  std::vector<CanFrame> frames;
  frames.reserve(take);
  for (size_t i = 0; i < take; ++i) {
    const PASSTHRU_MSG& m = msgs[i];
    const std::string which = "message " + std::to_string(i) + ": ";
    if (m.ProtocolID != ch->protocol) {
      return call.fail(E::ERR_MSG_PROTOCOL_ID,
                       which + "ProtocolID " + hex_number(m.ProtocolID) + " is not the channel's");
    }
    if (m.DataSize < 4 || m.DataSize > 12) {
      return call.fail(E::ERR_INVALID_MSG,
                       which + "DataSize " + std::to_string(m.DataSize) + " is not 4..12");
    }
    const bool ext = (m.TxFlags & j2534::CAN_29BIT_ID) != 0;
    if (!accepts_kind(ch->flags, ext)) {
      return call.fail(E::ERR_INVALID_MSG, which + (ext ? "29-bit frame on an 11-bit channel"
                                                        : "11-bit frame on a 29-bit channel"));
    }
    CanFrame f;
    // The identifier comes high byte first: 00 00 07 E0 gives 0x7E0.
    f.id = (static_cast<uint32_t>(m.Data[0]) << 24) | (static_cast<uint32_t>(m.Data[1]) << 16) |
           (static_cast<uint32_t>(m.Data[2]) << 8) | m.Data[3];
    f.ext = ext;
    f.dlc = static_cast<uint8_t>(m.DataSize - 4);
    std::copy(m.Data + 4, m.Data + m.DataSize, f.data.begin());
    if (f.id > (ext ? 0x1FFFFFFFu : 0x7FFu)) {
      return call.fail(E::ERR_INVALID_MSG, which + "identifier " + hex_number(f.id) + " is too large");
    }
    frames.push_back(f);
  }
  const Nanos now = now_ns();
  // No time-out means no ticket: the call does not wait for these frames, and withdraw cannot
  // single them out.
  auto ticket = timeout > 0 ? std::make_shared<WriteTicket>() : nullptr;
  for (const CanFrame& f : frames) {
    TxItem item;
    item.frame = f;
    item.bitrate = ch->bitrate;
    item.ready = now;
    item.seq = next_seq();
    item.ticket = ticket;
    ch->tx.push_back(std::move(item));
  }
  wake_.notify_all();
  if (ticket && write_timeout_ == WriteTimeout::AtOnce &&
      buses_[static_cast<size_t>(ch->bus)].channels_held_until > now) {
    // As a driver that hands the frames to its adapter and does not wait for an acknowledgement.
    call.out["NumMsgs"] = 0;
    return call.fail(E::ERR_TIMEOUT, "no node acknowledges; the messages stay queued");
  }
  const auto full = [&]() {
    return call.fail(E::ERR_BUFFER_FULL, "the transmit queue took " + std::to_string(take) + " of " +
                                             std::to_string(offered) + " messages");
  };
  if (!ticket) {
    *num = take;
    call.out["NumMsgs"] = take;
    return take < offered ? full() : call.ok();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  progress_.wait_until(lock, deadline, [&] { return ch->closed || ticket->sent >= take; });
  advance(now_ns());
  if (!ch->closed && ticket->sent < take) {
    // Time is up: what has not started is taken back or stays queued, as the driver
    // behaviour says; a frame on the wire completes either way.
    if (write_timeout_ == WriteTimeout::TakeBack) {
      withdraw(*ch, ticket);
    }
    // This wait has no deadline. A frame that completes during it still counts, because
    // ticket->sent is read afterwards; a shutdown ends the wait by clearing `current`.
    progress_.wait(lock, [&] {
      for (const BusState& b : buses_) {
        if (b.current && b.current->item.ticket == ticket) {
          return false;
        }
      }
      return true;
    });
  }
  *num = ticket->sent;
  call.out["NumMsgs"] = ticket->sent;
  if (ch->closed) {
    return call.fail(E::ERR_INVALID_CHANNEL_ID, "the channel was closed during the write");
  }
  // A time-out goes before a full queue: with 8 offered, 5 taken and 3 sent the answer is
  // ERR_TIMEOUT and 3; with all 5 sent it is ERR_BUFFER_FULL and 5.
  if (ticket->sent < take) {
    return call.fail(E::ERR_TIMEOUT, std::to_string(ticket->sent) + " of " + std::to_string(take) +
                                         " messages sent within " + std::to_string(timeout) + " ms");
  }
  return take < offered ? full() : call.ok();
}

long Simulator::read_version(unsigned long device_id, char* firmware, char* dll, char* api) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruReadVersion", {{"DeviceID", device_id}});
  if (auto f = call.forced()) {
    return *f;
  }
  if (!device_open_ || device_id != device_id_) {
    return call.fail(E::ERR_INVALID_DEVICE_ID, "no open device " + std::to_string(device_id));
  }
  if (firmware == nullptr || dll == nullptr || api == nullptr) {
    return call.fail(E::ERR_NULL_PARAMETER, "a version buffer is null");
  }
  copy_text(firmware_text_, firmware);
  copy_text(dll_text_, dll);
  copy_text(api_text_, api);
  return call.ok();
}

long Simulator::get_last_error(char* text) {
  std::lock_guard<std::mutex> lock(m_);
  Call call(*this, "PassThruGetLastError", Json::object());
  // forced() may store an error text of its own, and the text asked about must outlast a forced
  // failure of this very call.
  const std::string kept = last_error_;
  if (auto f = call.forced()) {
    last_error_ = kept;
    return *f;
  }
  if (text == nullptr) {
    return call.refuse(E::ERR_NULL_PARAMETER);
  }
  if (last_error_override_) {
    copy_text(*last_error_override_, text);
  } else {
    // One byte shorter than the buffer, so that copy_text has room for the terminator. The
    // override above is copied as it is and may fill the buffer.
    const std::string shown = last_error_.substr(0, j2534::TEXT_BUFFER_SIZE - 1);
    copy_text(std::vector<uint8_t>(shown.begin(), shown.end()), text);
  }
  call.out["text"] = last_error_override_
                         ? hex_bytes(last_error_override_->data(), last_error_override_->size())
                         : last_error_;
  return call.ok();
}

}  // namespace tarkvel::sim
