// SimControl: the test harness's door into the simulated adapter.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim_control.h"
#include "simulator.h"

namespace tarkvel::sim {

namespace {

// Takes one JSON command, runs it against the simulator and writes one JSON answer into the
// caller's buffer. control parses the text under m_ and sends reset to cmd_reset and the rest
// through run_command; handlers throw SpecError to refuse and otherwise return an Answer. An
// Answer may carry a build step, run with m_ released, and a commit step, run only once the text
// has fitted into the buffer. The handlers assume m_ is held; inject, bus, scenario and no_ack
// call advance before they act, so that time up to now plays out under the old state.
const char* const FUNCTION_NAMES[] = {"PassThruOpen",           "PassThruClose",         "PassThruConnect",
                                      "PassThruDisconnect",     "PassThruReadMsgs",      "PassThruWriteMsgs",
                                      "PassThruStartMsgFilter", "PassThruStopMsgFilter", "PassThruIoctl",
                                      "PassThruReadVersion",    "PassThruGetLastError"};

Json ok_body() {
  return Json{{"ok", true}};
}

// The _hex form wins when both are given and may fill all 80 bytes; plain text stops at 79, which
// leaves room for a terminating zero.
std::vector<uint8_t> text_or_hex(const Json& cmd, const std::string& key) {
  const std::string hex_key = key + "_hex";
  if (cmd.contains(hex_key)) {
    std::vector<uint8_t> bytes = to_bytes(cmd[hex_key], hex_key);
    if (bytes.size() > j2534::TEXT_BUFFER_SIZE) {
      throw SpecError(hex_key + ": at most 80 bytes");
    }
    return bytes;
  }
  const std::string text = get_string(cmd, key.c_str(), "", "texts");
  if (text.size() >= j2534::TEXT_BUFFER_SIZE) {
    throw SpecError(key + ": at most 79 characters");
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Without the variable, or with it empty, the built-in scenario is used. A failure is not thrown
// on but kept as text: an unreadable /tmp/a.json leaves an empty scenario and the error "scenario
// /tmp/a.json: cannot be read".
void Simulator::load_scenario_from_environment() {
  scenario_error_.clear();
  const char* path = std::getenv("TARKVEL_SIM_SCENARIO");
  try {
    if (path == nullptr || *path == '\0') {
      scenario_ = parse_scenario(Json::parse(default_scenario_text()));
      return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw SpecError("cannot be read");
    }
    std::stringstream text;
    text << in.rdbuf();
    scenario_ = parse_scenario(parse_json(text.str(), "the file"));
  } catch (const std::exception& e) {
    // PassThruOpen then fails with this text, so a broken scenario is never run silently.
    scenario_ = Scenario{};
    scenario_error_ = std::string("scenario ") + (path != nullptr ? path : "") + ": " + e.what();
  }
}

long Simulator::control(const char* json_in, char* out, unsigned long out_len) {
  // Holds the simulator thread that a reset has stopped, so that it can be joined after the block
  // below has released m_. run needs m_ to leave its wait, so a join under the lock would never
  // return.
  std::unique_ptr<std::thread> stopped;
  long code = SIM_CONTROL_OK;
  {
    std::unique_lock<std::mutex> lock(m_);
    Answer answer;
    try {
      if (json_in == nullptr) {
        throw SpecError("no command");
      }
      const Json cmd = parse_json(json_in, "the command");
      if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string()) {
        throw SpecError("a command is an object with a text \"cmd\"");
      }
      answer = cmd["cmd"] == "reset" ? cmd_reset(stopped) : run_command(cmd);
      // Building a long answer without m_ lets PassThru calls and the simulator thread go on
      // meanwhile. The build function may therefore use only what it has captured, not members.
      if (answer.build) {
        lock.unlock();
        answer.body = answer.build();
        lock.lock();
      }
    } catch (const std::exception& e) {
      if (!lock.owns_lock()) {
        lock.lock();
      }
      answer = Answer{Json{{"error", e.what()}}, true, nullptr, nullptr};
    }
    code = answer.error ? SIM_CONTROL_REFUSED : SIM_CONTROL_OK;
    // Compact output; bytes that are not valid UTF-8 become the replacement character, where the
    // default handler would throw outside the try.
    std::string text = answer.body.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The terminating zero needs a byte too: an answer of 100 characters is refused with out_len
    // 100 and fits with 101. The refusal names the size needed and is itself cut to the buffer.
    // commit is then skipped, so a clear loses nothing that was not delivered; changes a handler
    // made directly stay.
    if (text.size() >= out_len || out == nullptr) {
      code = SIM_CONTROL_TOO_SMALL;
      text = Json{{"error", "the answer needs a buffer of " + std::to_string(text.size() + 1) + " bytes"},
                  {"needed", text.size() + 1}}
                 .dump();
      if (out != nullptr && out_len > 0) {
        const size_t n = std::min<size_t>(text.size(), out_len - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
      }
    } else {
      std::memcpy(out, text.data(), text.size() + 1);
      if (answer.commit) {
        answer.commit();
      }
    }
  }
  if (stopped) {
    stopped->join();
  }
  return code;
}

Simulator::Answer Simulator::run_command(const Json& cmd) {
  const std::string name = cmd["cmd"].get<std::string>();
  if (name == "ids") {
    return cmd_ids(cmd);
  }
  if (name == "inject") {
    return cmd_inject(cmd);
  }
  if (name == "fail") {
    return cmd_fail(cmd);
  }
  if (name == "texts") {
    return cmd_texts(cmd);
  }
  if (name == "calls") {
    return cmd_calls(cmd);
  }
  if (name == "bus") {
    return cmd_bus(cmd);
  }
  if (name == "scenario") {
    return cmd_scenario(cmd);
  }
  if (name == "write_timeout") {
    return cmd_write_timeout(cmd);
  }
  if (name == "no_ack") {
    return cmd_no_ack(cmd);
  }
  throw SpecError("unknown command \"" + name + "\"");
}

// The stopped thread goes back to control to be joined. A scenario error still present after the
// reset is reported beside ok instead of refusing the command.
Simulator::Answer Simulator::cmd_reset(std::unique_ptr<std::thread>& stopped) {
  stopped = shutdown_device();
  reset_state();
  Json body = ok_body();
  if (!scenario_error_.empty()) {
    body["scenario_error"] = scenario_error_;
  }
  return {body, false, nullptr, nullptr};
}

// A key left out keeps its present value, so a bare ids command reads both. Channel numbering goes
// back to the first id in either case.
Simulator::Answer Simulator::cmd_ids(const Json& cmd) {
  check_keys(cmd, {"cmd", "device", "channel"}, "ids");
  first_device_id_ = static_cast<unsigned long>(get_uint(cmd, "device", first_device_id_, 0xFFFFFFFF, "ids"));
  first_channel_id_ =
      static_cast<unsigned long>(get_uint(cmd, "channel", first_channel_id_, 0xFFFFFFFF, "ids"));
  next_channel_id_ = first_channel_id_;
  return {Json{{"ok", true}, {"device", first_device_id_}, {"channel", first_channel_id_}}, false, nullptr,
          nullptr};
}

Simulator::Answer Simulator::cmd_inject(const Json& cmd) {
  check_keys(cmd, {"cmd", "bus", "frames", "id", "ext", "data", "delay_ms", "bitrate"}, "inject");
  if (!device_open_) {
    throw SpecError("inject: the device is not open");
  }
  const auto bus = bus_from_name(get_string(cmd, "bus", "", "inject"));
  if (!bus) {
    throw SpecError("inject.bus: \"6/14\", \"3/11\" or \"1\"");
  }
  Json list = Json::array();
  // A frames list takes the place of a single frame written into the command itself. For that form
  // cmd and bus are removed, because the per-frame key check would refuse them.
  if (cmd.contains("frames")) {
    list = require_array(cmd["frames"], "inject.frames");
  } else {
    Json one = cmd;
    one.erase("cmd");
    one.erase("bus");
    list.push_back(one);
  }
  struct Planned {
    Nanos at;
    CanFrame frame;
    uint32_t bitrate;
  };
  // Frames are collected here first, so a mistake in the third one refuses the command with none
  // queued.
  std::vector<Planned> planned;
  const Nanos now = now_ns();
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "inject.frames[" + std::to_string(i) + "]";
    const Json& j = require_object(list[i], where);
    check_keys(j, {"id", "ext", "data", "delay_ms", "bitrate"}, where);
    if (!j.contains("id")) {
      throw SpecError(where + ": \"id\" is missing");
    }
    const bool ext = get_bool(j, "ext", false, where);
    const auto id = static_cast<uint32_t>(get_uint(j, "id", 0, ext ? 0x1FFFFFFF : 0x7FF, where));
    const std::vector<uint8_t> data =
        j.contains("data") ? to_bytes(j["data"], where + ".data") : std::vector<uint8_t>{};
    if (data.size() > 8) {
      throw SpecError(where + ".data: more than 8 bytes");
    }
    const double delay = get_double(j, "delay_ms", 0, 0, 3600000, where);
    const auto rate = static_cast<uint32_t>(get_uint(j, "bitrate", 0, 1000000, where));
    // Delays count from one common now, not from the frame before: 0, 10 and 10 put the last two
    // at the same moment, 10 ms on.
    planned.push_back(
        {now + static_cast<Nanos>(delay * static_cast<double>(MS)), make_frame(id, ext, data), rate});
  }
  advance(now);
  InjectNode& injector = *injectors_[static_cast<size_t>(*bus)];
  for (const Planned& p : planned) {
    injector.add(p.at, p.frame, p.bitrate);
  }
  // The schedule must learn the injector's new times, and the thread must be woken, as it may be
  // asleep until a later event.
  schedule_.update(injector);
  wake_.notify_all();
  return {Json{{"ok", true}, {"queued", planned.size()}}, false, nullptr, nullptr};
}

Simulator::Answer Simulator::cmd_fail(const Json& cmd) {
  check_keys(cmd, {"cmd", "function", "status", "nth", "every", "count", "clear"}, "fail");
  if (get_bool(cmd, "clear", false, "fail")) {
    fail_rules_.clear();
    return {ok_body(), false, nullptr, nullptr};
  }
  FailRule r;
  r.function = get_string(cmd, "function", "", "fail");
  // An exact match is demanded, as a misspelt name would give a rule that matches no call.
  if (std::find(std::begin(FUNCTION_NAMES), std::end(FUNCTION_NAMES), r.function) ==
      std::end(FUNCTION_NAMES)) {
    throw SpecError("fail.function: \"" + r.function + "\" is not a PassThru function");
  }
  if (!cmd.contains("status")) {
    throw SpecError("fail.status is missing");
  }
  r.status = static_cast<unsigned long>(get_uint(cmd, "status", 0, 0xFFFFFFFF, "fail"));
  r.nth = get_uint(cmd, "nth", 1, UINT64_MAX, "fail");
  if (r.nth == 0) {
    throw SpecError("fail.nth counts from 1");
  }
  r.every = get_bool(cmd, "every", false, "fail");
  if (cmd.contains("count")) {
    r.count = static_cast<unsigned long>(get_uint(cmd, "count", 0, 0xFFFFFFFF, "fail"));
  }
  fail_rules_.push_back(r);
  return {ok_body(), false, nullptr, nullptr};
}

Simulator::Answer Simulator::cmd_texts(const Json& cmd) {
  check_keys(
      cmd,
      {"cmd", "firmware", "dll", "api", "last_error", "firmware_hex", "dll_hex", "api_hex", "last_error_hex"},
      "texts");
  // Everything is checked before anything changes.
  std::optional<std::vector<uint8_t>> firmware, dll, api, last_error;
  bool clear_last_error = false;
  if (cmd.contains("firmware") || cmd.contains("firmware_hex")) {
    firmware = text_or_hex(cmd, "firmware");
  }
  if (cmd.contains("dll") || cmd.contains("dll_hex")) {
    dll = text_or_hex(cmd, "dll");
  }
  if (cmd.contains("api") || cmd.contains("api_hex")) {
    api = text_or_hex(cmd, "api");
  }
  // null removes the override, whereas an empty text sets an empty one. null also wins over
  // last_error_hex.
  if (cmd.contains("last_error") && cmd["last_error"].is_null()) {
    clear_last_error = true;
  } else if (cmd.contains("last_error") || cmd.contains("last_error_hex")) {
    last_error = text_or_hex(cmd, "last_error");
  }
  if (firmware) {
    firmware_text_ = *firmware;
  }
  if (dll) {
    dll_text_ = *dll;
  }
  if (api) {
    api_text_ = *api;
  }
  if (clear_last_error) {
    last_error_override_.reset();
  } else if (last_error) {
    last_error_override_ = *last_error;
  }
  return {ok_body(), false, nullptr, nullptr};
}

Simulator::Answer Simulator::cmd_calls(const Json& cmd) {
  check_keys(cmd, {"cmd", "function", "clear"}, "calls");
  const std::string function = get_string(cmd, "function", "", "calls");
  Json list = Json::array();
  for (const LoggedCall& c : calls_) {
    if (function.empty() || c.entry["fn"] == function) {
      list.push_back(call_json(c));
    }
  }
  Answer a{Json{{"calls", std::move(list)}, {"dropped", calls_dropped_}}, false, nullptr, nullptr};
  // The whole log is emptied, also when only one function was asked for. No build step is set, so
  // m_ stays held from the listing to the commit and no call can slip in between.
  if (get_bool(cmd, "clear", false, "calls")) {
    a.commit = [this] {
      calls_.clear();
      calls_dropped_ = 0;
    };
  }
  return a;
}

Simulator::Answer Simulator::cmd_bus(const Json& cmd) {
  check_keys(cmd, {"cmd", "bus", "clear"}, "bus");
  std::optional<int> only;
  if (cmd.contains("bus")) {
    only = bus_from_name(get_string(cmd, "bus", "", "bus"));
    if (!only) {
      throw SpecError("bus.bus: \"6/14\", \"3/11\" or \"1\"");
    }
  }
  advance(now_ns());
  // The entries are copied under the lock and their text made without it.
  struct Taken {
    int bus = 0;
    std::vector<BusLogEntry> entries;
    uint64_t dropped = 0;
  };
  auto taken = std::make_shared<std::vector<Taken>>();
  for (int b = 0; b < BUS_COUNT; ++b) {
    if (only && *only != b) {
      continue;
    }
    const BusState& state = buses_[static_cast<size_t>(b)];
    taken->push_back(
        Taken{b, std::vector<BusLogEntry>(state.log.begin(), state.log.end()), state.log_dropped});
  }
  Answer a{Json(), false, nullptr, nullptr};
  // Copied, since build runs without m_ and must not read t0_ then. A frame 1,234,567 ns after it
  // is shown as t_us 1234.
  const Nanos t0 = t0_;
  a.build = [taken, t0] {
    Json buses = Json::object();
    Json dropped = Json::object();
    for (const Taken& t : *taken) {
      Json frames = Json::array();
      for (const BusLogEntry& e : t.entries) {
        frames.push_back({{"t_us", (e.t - t0) / US},
                          {"id", e.frame.id},
                          {"ext", e.frame.ext},
                          {"data", hex_bytes(e.frame.data.data(), e.frame.dlc)},
                          {"bitrate", e.bitrate},
                          {"source", e.source}});
      }
      buses[bus_name(t.bus)] = std::move(frames);
      dropped[bus_name(t.bus)] = t.dropped;
    }
    return Json{{"buses", std::move(buses)}, {"dropped", std::move(dropped)}};
  };
  if (get_bool(cmd, "clear", false, "bus")) {
    a.commit = [this, taken] {
      // Only what the answer held: frames logged while it was made stay.
      for (const Taken& t : *taken) {
        BusState& state = buses_[static_cast<size_t>(t.bus)];
        // A reset or another clear while the answer was made may have emptied
        // the log already.
        const uint64_t popped = state.log_dropped >= t.dropped ? state.log_dropped - t.dropped : 0;
        // The log drops its oldest entries first, so those lost since the copy come off the
        // answered ones first. With 3 entries answered and log_dropped gone from 5 to 7, 2 of them
        // are gone already, 1 is erased and the count becomes 0; gone from 5 to 10, none is left
        // to erase and the 2 lost unseen stay counted.
        const uint64_t answered_popped = std::min<uint64_t>(popped, t.entries.size());
        const auto still_there = static_cast<std::ptrdiff_t>(
            std::min<uint64_t>(t.entries.size() - answered_popped, state.log.size()));
        state.log.erase(state.log.begin(), state.log.begin() + still_there);
        state.log_dropped = popped - answered_popped;
      }
    };
  }
  return a;
}

Simulator::Answer Simulator::cmd_scenario(const Json& cmd) {
  check_keys(cmd, {"cmd", "scenario"}, "scenario");
  if (!cmd.contains("scenario")) {
    throw SpecError("scenario: \"scenario\" is missing");
  }
  // Parsed before anything changes, so a bad scenario leaves the present one running.
  Scenario parsed = parse_scenario(cmd["scenario"]);
  const Nanos now = now_ns();
  advance(now);
  scenario_ = std::move(parsed);
  scenario_error_.clear();
  write_timeout_ = scenario_.write_timeout;
  if (device_open_) {
    build_nodes(now);
    start_scenario_holds(now);
    wake_.notify_all();
  }
  return {ok_body(), false, nullptr, nullptr};
}

// Changes the mode alone and leaves the nodes running as they are; the next scenario command
// overwrites it.
Simulator::Answer Simulator::cmd_write_timeout(const Json& cmd) {
  check_keys(cmd, {"cmd", "mode"}, "write_timeout");
  if (!cmd.contains("mode")) {
    throw SpecError("write_timeout: \"mode\" is missing");
  }
  write_timeout_ = parse_write_timeout(cmd, "mode", "write_timeout");
  return {ok_body(), false, nullptr, nullptr};
}

// Holds back frames from channels only: nodes go on sending, and a frame already on the wire still
// ends. A new hold replaces the old one, so 500 and then 100 ends 100 ms after the second command,
// and 0 lifts a hold.
Simulator::Answer Simulator::cmd_no_ack(const Json& cmd) {
  check_keys(cmd, {"cmd", "bus", "ms"}, "no_ack");
  if (!device_open_) {
    throw SpecError("no_ack: the device is not open");
  }
  const auto bus = bus_from_name(get_string(cmd, "bus", "", "no_ack"));
  if (!bus) {
    throw SpecError("no_ack.bus: \"6/14\", \"3/11\" or \"1\"");
  }
  if (!cmd.contains("ms")) {
    throw SpecError("no_ack: \"ms\" is missing");
  }
  const double ms = get_double(cmd, "ms", 0, 0, 3600000, "no_ack");
  const Nanos now = now_ns();
  advance(now);
  buses_[static_cast<size_t>(*bus)].channels_held_until =
      now + static_cast<Nanos>(ms * static_cast<double>(MS));
  // A hold that ends now lets the waiting frames go at once.
  wake_.notify_all();
  return {ok_body(), false, nullptr, nullptr};
}

}  // namespace tarkvel::sim
