/*
 * Simulates an ECU that answers diagnostic requests over ISO-TP. Frames heard go to the transport;
 * a complete request enters at received, which handles it at once or queues it. handle builds the
 * reply with answer and puts it in outputs_ with its due time, after any response-pending
 * messages. pump starts a due output whenever the transport is not sending, and takes the next
 * waiting request once outputs_ is empty; it runs after each timer, each sent frame and each
 * handled request.
 */
#include "uds_ecu.h"

#include <algorithm>

namespace tarkvel::sim {

namespace {

// Requests beyond this many are dropped without a reply.
constexpr size_t MAX_WAITING_REQUESTS = 8;
constexpr uint8_t NRC_SERVICE_NOT_SUPPORTED = 0x11;
constexpr uint8_t NRC_SUBFUNCTION_NOT_SUPPORTED = 0x12;
constexpr uint8_t NRC_INCORRECT_LENGTH = 0x13;
constexpr uint8_t NRC_RESPONSE_TOO_LONG = 0x14;
constexpr uint8_t NRC_REQUEST_OUT_OF_RANGE = 0x31;
constexpr uint8_t NRC_RESPONSE_PENDING = 0x78;
constexpr uint16_t DID_VIN = 0xF190;
constexpr uint8_t DTC_AVAILABILITY_MASK = 0xFF;

std::vector<uint8_t> negative(uint8_t sid, uint8_t nrc) {
  return {0x7F, sid, nrc};
}

// One DTC record: three code bytes and the status byte.
void append_dtc(std::vector<uint8_t>& out, const DtcSpec& d) {
  // High byte first: code 0x123456 with status 0x09 gives 12 34 56 09.
  out.insert(out.end(), {static_cast<uint8_t>(d.code >> 16), static_cast<uint8_t>(d.code >> 8),
                         static_cast<uint8_t>(d.code), d.status});
}

// Seen from the ECU: it receives on the request identifier and sends on the response identifier.
IsoTpConfig transport_config(const UdsEcuSpec& s) {
  IsoTpConfig c;
  c.rx_id = s.request_id;
  c.tx_id = s.response_id;
  c.functional_id = s.functional_id;
  c.ext = s.ext;
  c.block_size = s.block_size;
  c.st_min = s.st_min;
  c.wait_frames = s.wait_frames;
  c.wait_interval = s.wait_interval;
  c.overflow = s.overflow;
  c.max_rx = s.max_request;
  c.padding = s.padding;
  return c;
}

}  // namespace

UdsEcuNode::UdsEcuNode(NodeHost& host, int bus, UdsEcuSpec spec)
    : Node(host, bus, "uds:" + spec.name, 64), spec_(std::move(spec)), iso_(transport_config(spec_), *this) {
  start(0);
}

// Back to the scenario's values: the VIN and identifiers written by requests are undone, and
// queued replies and requests are dropped.
void UdsEcuNode::start(Nanos t) {
  (void)t;
  session_ = 1;
  vin_ = spec_.vin;
  dids_ = spec_.dids;
  outputs_.clear();
  waiting_.clear();
}

void UdsEcuNode::transmit(const CanFrame& f, Nanos ready, int tag) {
  send(f, ready, tag);
}

void UdsEcuNode::heard(const CanFrame& f, Nanos t) {
  iso_.heard(f, t);
}

void UdsEcuNode::sent(const TxItem& item, Nanos end) {
  // The transport learns of the sent frame first, since pump acts only if sending() has become
  // false.
  iso_.sent(item.tag, end);
  pump(end);
}

Nanos UdsEcuNode::next_time() const {
  Nanos next = iso_.next_time();
  // While a message is going out, a queued output cannot start, so its time is not reported; the
  // pump in sent picks it up afterwards.
  if (!outputs_.empty() && !iso_.sending()) {
    next = std::min(next, outputs_.front().at);
  }
  return next;
}

void UdsEcuNode::timer(Nanos t) {
  iso_.timer(t);
  pump(t);
}

void UdsEcuNode::received(std::vector<uint8_t> message, bool functional, Nanos t) {
  // TesterPresent without response only keeps the session; it never waits in line.
  if (message.size() == 2 && message[0] == 0x3E && message[1] == 0x80) {
    return;
  }
  Request r{std::move(message), functional};
  // A request also queues when others wait already, which keeps replies in order of arrival.
  if (idle() && waiting_.empty()) {
    handle(r, t);
  } else if (waiting_.size() < MAX_WAITING_REQUESTS) {
    waiting_.push_back(std::move(r));
  }
}

// Outputs go before waiting requests, so one request's pending messages and final reply are all
// handed over before the next request is looked at.
void UdsEcuNode::pump(Nanos t) {
  while (!iso_.sending()) {
    if (!outputs_.empty()) {
      // Not due yet: next_time reports this moment, and timer pumps again then.
      if (outputs_.front().at > t) {
        return;
      }
      iso_.send_message(outputs_.front().payload, t);
      outputs_.pop_front();
      continue;
    }
    if (waiting_.empty()) {
      return;
    }
    // Moved out and popped before handling, because handle calls pump again and that may change
    // waiting_.
    const Request r = std::move(waiting_.front());
    waiting_.pop_front();
    handle(r, t);
  }
}

void UdsEcuNode::handle(const Request& r, Nanos t) {
  std::optional<std::vector<uint8_t>> response = answer(r.payload);
  // Nothing to say, as when the positive response is suppressed; no response-pending messages are
  // sent either.
  if (!response) {
    return;
  }
  // Indexing is valid because answer never returns an empty vector, and one starting with 0x7F
  // comes from negative, with its code in the third byte. A wrong length is still reported on a
  // functional request.
  if (r.functional && (*response)[0] == 0x7F) {
    // Negative responses that only say "not here" stay silent on functional requests.
    const uint8_t nrc = (*response)[2];
    if (nrc == NRC_SERVICE_NOT_SUPPORTED || nrc == NRC_SUBFUNCTION_NOT_SUPPORTED ||
        nrc == NRC_REQUEST_OUT_OF_RANGE || nrc == 0x7E || nrc == 0x7F) {
      return;
    }
  }
  Nanos at = t + spec_.response_delay;
  const uint8_t sid = r.payload[0];
  // The first entry for the service applies. With a delay of 10 ms, a count of 2 and an interval
  // of 100 ms, pending messages are due at t+10 and t+110 ms and the final reply at t+210 ms.
  for (const PendingSpec& p : spec_.pending) {
    if (p.service != sid) {
      continue;
    }
    for (int i = 0; i < p.count; ++i) {
      outputs_.push_back({at, negative(sid, NRC_RESPONSE_PENDING)});
      at += p.interval;
    }
    break;
  }
  outputs_.push_back({at, std::move(*response)});
  // Lets a reply with no delay start right away.
  pump(t);
}

// Builds the reply, or nullopt for silence. Session changes and writes take effect here, before
// the response delay has passed.
std::optional<std::vector<uint8_t>> UdsEcuNode::answer(const std::vector<uint8_t>& req) {
  if (req.empty()) {
    return std::nullopt;
  }
  const uint8_t sid = req[0];
  // Both lambdas read req[1], so call them only after the length check. The top bit asks for no
  // positive response: 0x83 is subfunction 3, suppressed.
  const auto sub = [&]() { return static_cast<uint8_t>(req[1] & 0x7F); };
  const auto suppressed = [&]() { return (req[1] & 0x80) != 0; };
  switch (sid) {
    case 0x10: {  // DiagnosticSessionControl
      if (req.size() != 2) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      if (sub() < 1 || sub() > 3) {
        return negative(sid, NRC_SUBFUNCTION_NOT_SUPPORTED);
      }
      session_ = sub();
      // Tested after the error checks, so a bad subfunction is answered even with the suppress bit
      // set.
      if (suppressed()) {
        return std::nullopt;
      }
      // P2 50 ms, P2* 5000 ms.
      return std::vector<uint8_t>{0x50, sub(), 0x00, 0x32, 0x01, 0xF4};
    }
    case 0x11: {  // ECUReset
      if (req.size() != 2) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      if (sub() < 1 || sub() > 3) {
        return negative(sid, NRC_SUBFUNCTION_NOT_SUPPORTED);
      }
      // Only the session falls back; values written with 0x2E survive this reset until start is
      // called.
      session_ = 1;
      if (suppressed()) {
        return std::nullopt;
      }
      return std::vector<uint8_t>{0x51, sub()};
    }
    case 0x3E: {  // TesterPresent
      if (req.size() != 2) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      if (sub() != 0) {
        return negative(sid, NRC_SUBFUNCTION_NOT_SUPPORTED);
      }
      if (suppressed()) {
        return std::nullopt;
      }
      return std::vector<uint8_t>{0x7E, 0x00};
    }
    case 0x22: {  // ReadDataByIdentifier, one or more identifiers
      // The service byte plus two bytes per identifier, so a valid length is odd and at least 3.
      if (req.size() < 3 || (req.size() - 1) % 2 != 0) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      std::vector<uint8_t> out{0x62};
      bool any = false;
      for (size_t i = 1; i + 1 < req.size(); i += 2) {
        const auto did = static_cast<uint16_t>((req[i] << 8) | req[i + 1]);
        const std::vector<uint8_t>* value = nullptr;
        // Declared outside the branch so that value still points to live bytes when they are
        // copied below.
        std::vector<uint8_t> vin_bytes;
        if (did == DID_VIN) {
          vin_bytes.assign(vin_.begin(), vin_.end());
          value = &vin_bytes;
        } else if (const auto it = dids_.find(did); it != dids_.end()) {
          value = &it->second;
        }
        if (value == nullptr) {
          // An unknown identifier is left out of the reply; the request fails only if none is
          // known.
          continue;
        }
        any = true;
        out.push_back(req[i]);
        out.push_back(req[i + 1]);
        out.insert(out.end(), value->begin(), value->end());
      }
      if (!any) {
        return negative(sid, NRC_REQUEST_OUT_OF_RANGE);
      }
      // 4095 is the largest length that fits the 12-bit field of a classic ISO-TP first frame.
      if (out.size() > 4095) {
        return negative(sid, NRC_RESPONSE_TOO_LONG);
      }
      return out;
    }
    case 0x2E: {  // WriteDataByIdentifier
      if (req.size() < 4) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      const auto did = static_cast<uint16_t>((req[1] << 8) | req[2]);
      const std::vector<uint8_t> value(req.begin() + 3, req.end());
      if (did == DID_VIN) {
        // A VIN is 17 characters long.
        if (value.size() != 17) {
          return negative(sid, NRC_INCORRECT_LENGTH);
        }
        vin_.assign(value.begin(), value.end());
      } else if (const auto it = dids_.find(did); it != dids_.end()) {
        // A write cannot resize an identifier: its length stays as the scenario set it.
        if (value.size() != it->second.size()) {
          return negative(sid, NRC_INCORRECT_LENGTH);
        }
        it->second = value;
      } else {
        return negative(sid, NRC_REQUEST_OUT_OF_RANGE);
      }
      return std::vector<uint8_t>{0x6E, req[1], req[2]};
    }
    case 0x19: {  // ReadDTCInformation
      if (req.size() < 2) {
        return negative(sid, NRC_INCORRECT_LENGTH);
      }
      const uint8_t report = sub();
      if (report == 0x01 || report == 0x02) {
        if (req.size() != 3) {
          return negative(sid, NRC_INCORRECT_LENGTH);
        }
        const uint8_t mask = req[2];
        std::vector<const DtcSpec*> hits;
        for (const DtcSpec& d : spec_.dtcs) {
          // One shared bit is enough: status 0x09 matches mask 0x08 but not 0x02. A mask of 0
          // matches nothing.
          if ((d.status & mask) != 0) {
            hits.push_back(&d);
          }
        }
        // Reports just the number of matches, high byte first: 300 gives 01 2C.
        if (report == 0x01) {
          // Format 0x01: ISO 14229-1 DTC format.
          return std::vector<uint8_t>{0x59,
                                      0x01,
                                      DTC_AVAILABILITY_MASK,
                                      0x01,
                                      static_cast<uint8_t>(hits.size() >> 8),
                                      static_cast<uint8_t>(hits.size())};
        }
        // With no matches the reply is still positive, just these three bytes.
        std::vector<uint8_t> out{0x59, 0x02, DTC_AVAILABILITY_MASK};
        for (const DtcSpec* d : hits) {
          append_dtc(out, *d);
        }
        return out;
      }
      // Lists the DTCs whatever their status, so the request carries no mask byte.
      if (report == 0x0A) {
        if (req.size() != 2) {
          return negative(sid, NRC_INCORRECT_LENGTH);
        }
        std::vector<uint8_t> out{0x59, 0x0A, DTC_AVAILABILITY_MASK};
        for (const DtcSpec& d : spec_.dtcs) {
          append_dtc(out, d);
        }
        return out;
      }
      return negative(sid, NRC_SUBFUNCTION_NOT_SUPPORTED);
    }
    default:
      return negative(sid, NRC_SERVICE_NOT_SUPPORTED);
  }
}

}  // namespace tarkvel::sim
