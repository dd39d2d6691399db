/*
 * Turns a JSON scenario into the Scenario that tells the simulator what runs on each bus.
 * parse_scenario goes through the buses by name and hands their parts to parsers that start from a
 * spec's member defaults and overwrite them. A path such as buses.6/14.cyclic[0] grows on the way
 * down, so a SpecError can name the spot; the first one thrown ends the parse. Order matters
 * inside a parser: the frame format is read before the identifiers it limits, and a frame's data
 * before the byte positions that point into it.
 */
#include "scenario.h"

namespace tarkvel::sim {

namespace {

constexpr uint64_t MAX_MS = 3600000;

// Reads a duration in milliseconds and returns nanoseconds. A null counts as absent; the fallback
// is in nanoseconds already and is returned without a range check. Fractions survive: 2.5 becomes
// 2500000 ns.
Nanos get_ms(const Json& obj, const char* key, Nanos fallback, uint64_t min_ms, const std::string& where) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return fallback;
  }
  const double ms = get_double(obj, key, 0, static_cast<double>(min_ms), static_cast<double>(MAX_MS), where);
  return static_cast<Nanos>(ms * static_cast<double>(MS));
}

// The limit follows the frame format, 29 bits or 11, so callers must have read "ext" first.
uint32_t identifier(const Json& obj, const char* key, uint32_t fallback, bool ext, const std::string& where) {
  return static_cast<uint32_t>(get_uint(obj, key, fallback, ext ? 0x1FFFFFFF : 0x7FF, where));
}

CyclicSpec parse_cyclic(const Json& j, const std::string& where) {
  require_object(j, where);
  check_keys(j, {"name", "id", "ext", "period_ms", "offset_ms", "data", "counters", "sequences"}, where);
  CyclicSpec c;
  c.name = get_string(j, "name", "", where);
  // The fallback 0 below is a valid identifier, and the one that beats the others in arbitration,
  // so a missing id is refused before it can slip in.
  if (!j.contains("id")) {
    throw SpecError(where + ": \"id\" is missing");
  }
  c.ext = get_bool(j, "ext", false, where);
  c.id = identifier(j, "id", 0, c.ext, where);
  c.period = get_ms(j, "period_ms", 100 * MS, 1, where);
  c.offset = get_ms(j, "offset_ms", 0, 0, where);
  if (j.contains("data")) {
    c.data = to_bytes(j["data"], where + ".data");
  }
  // A classic CAN frame carries at most 8 bytes, and make_frame would drop the rest without an
  // error.
  if (c.data.size() > 8) {
    throw SpecError(where + ".data: more than 8 bytes");
  }
  // Checks a position against the data just read, so "data" must be parsed before counters and
  // sequences. With data "00 01" the positions 0 and 1 pass and 2 is refused; with no data even
  // the default position 0 is refused.
  const auto byte_index = [&](const Json& e, const std::string& w) {
    const int index = static_cast<int>(get_uint(e, "byte", 0, 7, w));
    if (index >= static_cast<int>(c.data.size())) {
      throw SpecError(w + ".byte: the frame has no byte " + std::to_string(index));
    }
    return index;
  };
  if (j.contains("counters")) {
    const Json& list = require_array(j["counters"], where + ".counters");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string w = where + ".counters[" + std::to_string(i) + "]";
      require_object(list[i], w);
      check_keys(list[i], {"byte", "step", "max"}, w);
      CounterSpec k;
      k.byte = byte_index(list[i], w);
      k.step = static_cast<int>(get_uint(list[i], "step", 1, 255, w));
      k.max = static_cast<int>(get_uint(list[i], "max", 255, 255, w));
      c.counters.push_back(k);
    }
  }
  if (j.contains("sequences")) {
    const Json& list = require_array(j["sequences"], where + ".sequences");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string w = where + ".sequences[" + std::to_string(i) + "]";
      require_object(list[i], w);
      check_keys(list[i], {"byte", "values"}, w);
      SequenceSpec s;
      s.byte = byte_index(list[i], w);
      if (!list[i].contains("values")) {
        throw SpecError(w + ": \"values\" is missing");
      }
      s.values = to_bytes(list[i]["values"], w + ".values");
      if (s.values.empty()) {
        throw SpecError(w + ".values: empty");
      }
      c.sequences.push_back(s);
    }
  }
  return c;
}

LoadSpec parse_load(const Json& j, const std::string& where) {
  require_object(j, where);
  check_keys(j, {"percent", "id", "ext", "dlc"}, where);
  LoadSpec l;
  l.percent = get_double(j, "percent", 0, 0, 100, where);
  l.ext = get_bool(j, "ext", false, where);
  // The default identifiers lie near the top of their ranges, so filler frames lose arbitration to
  // nearly all others: 0x7F0 yields to each standard identifier below it.
  l.id = identifier(j, "id", l.ext ? 0x1FFFFFF0 : 0x7F0, l.ext, where);
  l.dlc = static_cast<int>(get_uint(j, "dlc", 8, 8, where));
  return l;
}

UdsEcuSpec parse_ecu(const Json& j, const std::string& where) {
  require_object(j, where);
  check_keys(j,
             {"name", "request_id", "response_id", "functional_id", "ext", "block_size", "st_min",
              "wait_frames", "wait_interval_ms", "overflow", "max_request", "padding", "response_delay_ms",
              "vin", "dids", "dtcs", "pending"},
             where);
  // The member defaults of the spec serve as fallbacks for the identifiers, the delays and the
  // VIN. Where a literal is passed instead, as for max_request or padding, it repeats the header's
  // default and the two must be kept equal.
  UdsEcuSpec e;
  e.name = get_string(j, "name", "", where);
  e.ext = get_bool(j, "ext", false, where);
  e.request_id = identifier(j, "request_id", e.request_id, e.ext, where);
  e.response_id = identifier(j, "response_id", e.response_id, e.ext, where);
  // Null and absent differ here: null takes the functional address away, an absent key keeps
  // 0x7DF. The dereference is valid because the spec starts with a value. "padding" below works
  // the same way.
  if (j.contains("functional_id") && j["functional_id"].is_null()) {
    e.functional_id.reset();
  } else {
    e.functional_id = identifier(j, "functional_id", *e.functional_id, e.ext, where);
  }
  e.block_size = static_cast<int>(get_uint(j, "block_size", 0, 255, where));
  e.st_min = static_cast<uint8_t>(get_uint(j, "st_min", 0, 255, where));
  e.wait_frames = static_cast<int>(get_uint(j, "wait_frames", 0, 1000, where));
  e.wait_interval = get_ms(j, "wait_interval_ms", e.wait_interval, 0, where);
  e.overflow = get_bool(j, "overflow", false, where);
  e.max_request = static_cast<int>(get_uint(j, "max_request", 4095, 4095, where));
  if (j.contains("padding") && j["padding"].is_null()) {
    e.padding.reset();
  } else {
    e.padding = static_cast<uint8_t>(get_uint(j, "padding", 0xAA, 255, where));
  }
  e.response_delay = get_ms(j, "response_delay_ms", e.response_delay, 0, where);
  e.vin = get_string(j, "vin", e.vin, where);
  // A vehicle identification number has 17 characters. The default passes through this check too,
  // so it must keep that length.
  if (e.vin.size() != 17) {
    throw SpecError(where + ".vin: 17 characters are needed");
  }
  if (j.contains("dids")) {
    const Json& dids = require_object(j["dids"], where + ".dids");
    for (auto it = dids.begin(); it != dids.end(); ++it) {
      const std::string w = where + ".dids." + it.key();
      // Keys are hexadecimal with or without the prefix: "F18C" and "0xF18C" both give 0xF18C. If
      // a scenario holds both, the entry met later replaces the earlier one.
      const auto did = static_cast<uint16_t>(
          to_uint(Json(it.key().rfind("0x", 0) == 0 ? it.key() : "0x" + it.key()), 0xFFFF, w));
      e.dids[did] = to_bytes(it.value(), w);
    }
  }
  if (j.contains("dtcs")) {
    const Json& list = require_array(j["dtcs"], where + ".dtcs");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string w = where + ".dtcs[" + std::to_string(i) + "]";
      require_object(list[i], w);
      check_keys(list[i], {"code", "status"}, w);
      DtcSpec d;
      // A trouble code is three bytes, hence the limit. An absent status becomes 0x09 here, not
      // the 0 of DtcSpec.
      d.code = static_cast<uint32_t>(get_uint(list[i], "code", 0, 0xFFFFFF, w));
      d.status = static_cast<uint8_t>(get_uint(list[i], "status", 0x09, 255, w));
      e.dtcs.push_back(d);
    }
  }
  if (j.contains("pending")) {
    const Json& list = require_array(j["pending"], where + ".pending");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string w = where + ".pending[" + std::to_string(i) + "]";
      require_object(list[i], w);
      check_keys(list[i], {"service", "count", "interval_ms"}, w);
      PendingSpec p;
      p.service = static_cast<uint8_t>(get_uint(list[i], "service", 0, 255, w));
      p.count = static_cast<int>(get_uint(list[i], "count", 1, 100, w));
      p.interval = get_ms(list[i], "interval_ms", p.interval, 0, w);
      e.pending.push_back(p);
    }
  }
  return e;
}

J1939NodeSpec parse_j1939(const Json& j, const std::string& where) {
  require_object(j, where);
  check_keys(j, {"name", "address", "priority", "response_delay_ms", "bam_interval_ms", "pgns"}, where);
  J1939NodeSpec n;
  n.name = get_string(j, "name", "", where);
  // Addresses end at 0xFD because J1939 reserves 0xFE as the null address and 0xFF as the global
  // one.
  n.address = static_cast<uint8_t>(get_uint(j, "address", 0, 0xFD, where));
  n.priority = static_cast<int>(get_uint(j, "priority", 6, 7, where));
  n.response_delay = get_ms(j, "response_delay_ms", n.response_delay, 0, where);
  n.bam_interval = get_ms(j, "bam_interval_ms", n.bam_interval, 0, where);
  if (j.contains("pgns")) {
    const Json& pgns = require_object(j["pgns"], where + ".pgns");
    for (auto it = pgns.begin(); it != pgns.end(); ++it) {
      const std::string w = where + ".pgns." + it.key();
      // Unlike a DID key, this one gets no 0x put in front, so a hexadecimal PGN carries its own
      // prefix, as "0xFEEB" does. The limit is the largest 18-bit value.
      const auto pgn = static_cast<uint32_t>(to_uint(Json(it.key()), 0x3FFFF, w));
      std::vector<uint8_t> data = to_bytes(it.value(), w);
      // 1785 bytes is the most the J1939 transport protocol carries: 255 packets of 7 bytes.
      if (data.empty() || data.size() > 1785) {
        throw SpecError(w + ": 1 to 1785 bytes are needed");
      }
      n.pgns[pgn] = std::move(data);
    }
  }
  return n;
}

// Keeps the array's order; an absent key gives an empty vector. Callers name T because it cannot
// be deduced from the arguments. The index goes into the path, so the second cyclic frame of bus 1
// is buses.1.cyclic[1].
template <typename T, typename F>
std::vector<T> parse_list(const Json& bus, const char* key, const std::string& where, F parse) {
  std::vector<T> out;
  if (!bus.contains(key)) {
    return out;
  }
  const Json& list = require_array(bus[key], where + "." + key);
  for (size_t i = 0; i < list.size(); ++i) {
    out.push_back(parse(list[i], where + "." + key + "[" + std::to_string(i) + "]"));
  }
  return out;
}

}  // namespace

// The fallback text makes an absent key mean TakeBack, which is also Scenario's own default.
// Matching is exact, so any other spelling ends in the throw.
WriteTimeout parse_write_timeout(const Json& obj, const char* key, const std::string& where) {
  const std::string name = get_string(obj, key, "take_back", where);
  if (name == "take_back") {
    return WriteTimeout::TakeBack;
  }
  if (name == "keep") {
    return WriteTimeout::Keep;
  }
  if (name == "at_once") {
    return WriteTimeout::AtOnce;
  }
  throw SpecError(where + "." + key + ": \"take_back\", \"keep\" or \"at_once\"");
}

Scenario parse_scenario(const Json& doc) {
  require_object(doc, "scenario");
  check_keys(doc, {"buses", "write_timeout"}, "scenario");
  Scenario s;
  // Read before the early return, so a scenario without buses can still choose the time-out
  // behaviour.
  s.write_timeout = parse_write_timeout(doc, "write_timeout", "scenario");
  if (!doc.contains("buses")) {
    return s;
  }
  const Json& buses = require_object(doc["buses"], "buses");
  // Each name leads to its own slot, so the order in the document does not matter, and a bus left
  // out keeps a default BusSpec with no nodes.
  for (auto it = buses.begin(); it != buses.end(); ++it) {
    const std::string where = "buses." + it.key();
    const auto index = bus_from_name(it.key());
    if (!index) {
      throw SpecError(where + ": the buses are \"6/14\", \"3/11\" and \"1\"");
    }
    const Json& b = require_object(it.value(), where);
    check_keys(b, {"bitrate", "no_ack_ms", "cyclic", "load", "uds_ecus", "j1939_nodes"}, where);
    BusSpec& spec = s.buses[static_cast<size_t>(*index)];
    spec.no_ack = get_ms(b, "no_ack_ms", 0, 0, where);
    if (b.contains("bitrate") && !(b["bitrate"].is_string() && b["bitrate"] == "auto")) {
      spec.bitrate = static_cast<uint32_t>(get_uint(b, "bitrate", 0, 1000000, where));
      if (*spec.bitrate < 1000) {
        throw SpecError(where + ".bitrate: at least 1000 bit/s");
      }
    }
    spec.cyclic = parse_list<CyclicSpec>(b, "cyclic", where, parse_cyclic);
    if (b.contains("load")) {
      spec.load = parse_load(b["load"], where + ".load");
    }
    spec.ecus = parse_list<UdsEcuSpec>(b, "uds_ecus", where, parse_ecu);
    spec.j1939 = parse_list<J1939NodeSpec>(b, "j1939_nodes", where, parse_j1939);
  }
  return s;
}

// A string literal that lives as long as the program and must not be freed. The text has to obey
// the parsers' rules: the counter of "speed" may sit on byte 7 because its data has eight bytes,
// and its max of 15 makes it run from 0 to 15.
const char* default_scenario_text() {
  return R"json({
  "buses": {
    "6/14": {
      "bitrate": "auto",
      "cyclic": [
        {"name": "engine", "id": "0x0C9", "period_ms": 20, "data": "00 0F A0 3C 00 00 00 00",
         "counters": [{"byte": 0}], "sequences": [{"byte": 2, "values": "A0 A8 B0 B8 C0 B8 B0 A8"}]},
        {"name": "speed", "id": "0x3E9", "period_ms": 100, "data": "00 00 12 34 00 00 00 00",
         "counters": [{"byte": 7, "max": 15}], "sequences": [{"byte": 1, "values": "00 10 20 30 40 30 20 10"}]},
        {"name": "body", "id": "0x4C1", "period_ms": 500, "offset_ms": 5, "data": "01 00 00 80"}
      ],
      "uds_ecus": [
        {"name": "engine", "request_id": "0x7E0", "response_id": "0x7E8", "functional_id": "0x7DF",
         "vin": "TKVSM000000000001",
         "dids": {"F18C": {"ascii": "SIM-0001"}},
         "dtcs": [{"code": "0x012300", "status": "0x09"}, {"code": "0xC07300", "status": "0x08"}],
         "pending": [{"service": "0x19", "count": 1, "interval_ms": 50}]},
        {"name": "transmission", "request_id": "0x7E1", "response_id": "0x7E9", "functional_id": "0x7DF",
         "vin": "TKVSM000000000001", "block_size": 2, "st_min": 5,
         "dtcs": [{"code": "0x070000", "status": "0x2F"}]}
      ]
    },
    "3/11": {
      "bitrate": "auto",
      "cyclic": [
        {"name": "EEC1", "id": "0x0CF00400", "ext": true, "period_ms": 50, "data": "F0 7D 7D 00 1A FF FF 7D",
         "counters": [{"byte": 3}], "sequences": [{"byte": 4, "values": "1A 1C 20 24 20 1C"}]},
        {"name": "CCVS", "id": "0x18FEF100", "ext": true, "period_ms": 100, "data": "FF 00 19 00 00 00 00 FF",
         "sequences": [{"byte": 2, "values": "19 1A 1B 1C 1B 1A"}]},
        {"name": "ET1", "id": "0x18FEEE00", "ext": true, "period_ms": 1000, "data": "5A FF 20 4E FF FF FF FF"}
      ],
      "j1939_nodes": [
        {"name": "engine", "address": "0x00",
         "pgns": {"0xFEEB": {"ascii": "TRK*SIM-ENGINE*0000001*UNIT1*"},
                  "0xEE00": "01 00 20 00 00 00 00 10"}}
      ]
    },
    "1": {
      "bitrate": "auto",
      "cyclic": [
        {"name": "sw-body", "id": "0x100", "period_ms": 250, "data": "00 01", "counters": [{"byte": 0}]},
        {"name": "sw-lamps", "id": "0x621", "period_ms": 1000, "data": "00 40 00 00 00"}
      ]
    }
  }
})json";
}

}  // namespace tarkvel::sim
