/*
 * Loads simulator libraries, turns their C calls into calls that throw or return values, and gives
 * tests a fixture that begins and ends with a reset. Library entry points are looked up once per
 * path and kept in a shared table, which the fixture reads through one reference. A test usually
 * applies a scenario, opens a channel with its filter, then writes and drains frames; the device
 * opened in the set-up must exist before any channel. Identifiers travel as the first four data
 * bytes of a message, so frame builders and readers have to agree on that layout.
 */
#include "sim_client.h"

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <stdexcept>

namespace tarkvel::simtest {

namespace {

// A name the library doesn't export gives a null pointer, not an error; the tests of the reduced
// libraries rely on it.
template <typename Fn>
Fn bind(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

const SimApi& SimApi::load(const char* path) {
  // References to map elements stay valid when more paths are added, so callers may keep what load
  // returns.
  static std::map<std::string, SimApi> loaded;
  auto it = loaded.find(path);
  if (it != loaded.end()) {
    return it->second;
  }
  SimApi api;
  // RTLD_LOCAL keeps the equally named exports of several loaded libraries apart. RTLD_NOW makes
  // an unresolved symbol fail here instead of in the middle of a test.
  api.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (api.handle == nullptr) {
    throw std::runtime_error(std::string("dlopen: ") + dlerror());
  }
  api.Open = bind<PassThruOpenFn>(api.handle, "PassThruOpen");
  api.Close = bind<PassThruCloseFn>(api.handle, "PassThruClose");
  api.Connect = bind<PassThruConnectFn>(api.handle, "PassThruConnect");
  api.Disconnect = bind<PassThruDisconnectFn>(api.handle, "PassThruDisconnect");
  api.ReadMsgs = bind<PassThruReadMsgsFn>(api.handle, "PassThruReadMsgs");
  api.WriteMsgs = bind<PassThruWriteMsgsFn>(api.handle, "PassThruWriteMsgs");
  api.StartMsgFilter = bind<PassThruStartMsgFilterFn>(api.handle, "PassThruStartMsgFilter");
  api.StopMsgFilter = bind<PassThruStopMsgFilterFn>(api.handle, "PassThruStopMsgFilter");
  api.Ioctl = bind<PassThruIoctlFn>(api.handle, "PassThruIoctl");
  api.ReadVersion = bind<PassThruReadVersionFn>(api.handle, "PassThruReadVersion");
  api.GetLastError = bind<PassThruGetLastErrorFn>(api.handle, "PassThruGetLastError");
  api.Control = bind<SimControlFn>(api.handle, "SimControl");
  return loaded.emplace(path, api).first->second;
}

Json SimApi::control(const Json& cmd, long* code) const {
  // 16 MiB of room for the answer, since a bus log can list thousands of frames.
  std::vector<char> out(1 << 24);
  const std::string text = cmd.dump();
  const long result = Control(text.c_str(), out.data(), out.size());
  if (code != nullptr) {
    *code = result;
  }
  return Json::parse(out.data());
}

std::string SimApi::last_error() const {
  char text[512] = {};
  if (GetLastError == nullptr || GetLastError(text) != 0) {
    return "";
  }
  return text;
}

const SimApi& full_sim() {
  return SimApi::load(TARKVEL_SIM_LIB);
}

// The error text is taken from the full library, so this belongs with calls made through
// full_sim().
void check(long status, const char* what) {
  if (status != 0) {
    throw std::runtime_error(std::string(what) + " returned " + std::to_string(status) + ": " +
                             full_sim().last_error());
  }
}

// The identifier goes in high byte first: 0x18EA00F9 becomes 18 EA 00 F9. The data must fit in
// Data behind these four bytes.
PASSTHRU_MSG can_msg(unsigned long protocol, uint32_t id, const Bytes& data, unsigned long tx_flags) {
  PASSTHRU_MSG m{};
  m.ProtocolID = protocol;
  m.TxFlags = tx_flags;
  m.Data[0] = static_cast<unsigned char>(id >> 24);
  m.Data[1] = static_cast<unsigned char>(id >> 16);
  m.Data[2] = static_cast<unsigned char>(id >> 8);
  m.Data[3] = static_cast<unsigned char>(id);
  for (size_t i = 0; i < data.size(); ++i) {
    m.Data[4 + i] = data[i];
  }
  m.DataSize = 4 + data.size();
  return m;
}

uint32_t msg_id(const PASSTHRU_MSG& m) {
  return (static_cast<uint32_t>(m.Data[0]) << 24) | (static_cast<uint32_t>(m.Data[1]) << 16) |
         (static_cast<uint32_t>(m.Data[2]) << 8) | m.Data[3];
}

Bytes msg_payload(const PASSTHRU_MSG& m) {
  // Without this test a shorter message would give a range whose end lies before its start.
  if (m.DataSize < 4) {
    return {};
  }
  return Bytes(m.Data + 4, m.Data + m.DataSize);
}

// Spaces are skipped between bytes and each byte needs two digits: "01 FF" gives 0x01, 0xFF.
// std::stoi throws where it finds no hex digit.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

void SimTest::SetUp() {
  const Json answer = api.control({{"cmd", "reset"}});
  ASSERT_EQ(answer, Json({{"ok", true}}));
  ASSERT_EQ(api.Open(nullptr, &device), 0);
}

// Tests leave their channels and device open; this reset ends them and the scenario's nodes.
void SimTest::TearDown() {
  api.control({{"cmd", "reset"}});
}

void SimTest::scenario(const Json& doc) {
  long code = -1;
  const Json answer = api.control({{"cmd", "scenario"}, {"scenario", doc}}, &code);
  if (code != 0) {
    throw std::runtime_error("scenario refused: " + answer.dump());
  }
  // What the earlier scenario put on the buses is no business of the test.
  api.control({{"cmd", "bus"}, {"clear", true}});
}

void SimTest::quiet() {
  scenario(Json::object());
}

// Returns the status instead of throwing, so a test can also expect a refusal.
long SimTest::set_config(unsigned long ch, unsigned long parameter, unsigned long value) {
  SCONFIG param{parameter, value};
  SCONFIG_LIST list{1, &param};
  return api.Ioctl(ch, j2534::SET_CONFIG, &list, nullptr);
}

unsigned long SimTest::pass_filter(unsigned long ch, unsigned long protocol, uint32_t mask, uint32_t pattern,
                                   unsigned long tx_flags) {
  // Mask and pattern carry only the four identifier bytes, so the filter doesn't look at the
  // payload. A mask of 0 passes every identifier.
  PASSTHRU_MSG m = can_msg(protocol, mask, {}, tx_flags);
  PASSTHRU_MSG p = can_msg(protocol, pattern, {}, tx_flags);
  unsigned long id = 0;
  check(api.StartMsgFilter(ch, j2534::PASS_FILTER, &m, &p, nullptr, &id), "PassThruStartMsgFilter");
  return id;
}

unsigned long SimTest::open_channel(unsigned long protocol, unsigned long flags, unsigned long baud,
                                    unsigned long pins) {
  unsigned long ch = 0;
  check(api.Connect(device, protocol, flags, baud, &ch), "PassThruConnect");
  // Pins are selected before the filter is set; 0 leaves them unset, as for protocols with fixed
  // pins.
  if (pins != 0) {
    check(set_config(ch, j2534::J1962_PINS, pins), "SET_CONFIG J1962_PINS");
  }
  pass_filter(ch, protocol, 0, 0, flags);
  return ch;
}

long SimTest::write(unsigned long ch, const PASSTHRU_MSG& msg, unsigned long timeout) {
  // WriteMsgs takes a pointer to a message it may change, so it gets a copy.
  PASSTHRU_MSG copy = msg;
  unsigned long n = 1;
  return api.WriteMsgs(ch, &copy, &n, timeout);
}

std::optional<PASSTHRU_MSG> SimTest::read_one(unsigned long ch, unsigned long timeout_ms) {
  PASSTHRU_MSG m{};
  unsigned long n = 1;
  const long status = api.ReadMsgs(ch, &m, &n, timeout_ms);
  // An overflow says that other frames were lost, but the one delivered with it still counts; n
  // tells whether there is one.
  if (n == 1 && (status == 0 || status == static_cast<long>(J2534Error::ERR_BUFFER_OVERFLOW))) {
    return m;
  }
  return std::nullopt;
}

std::vector<PASSTHRU_MSG> SimTest::drain(unsigned long ch, unsigned long quiet_ms, unsigned long limit_ms) {
  std::vector<PASSTHRU_MSG> out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // The limit is checked only between reads, so with the defaults a drain can last about 1000 + 50
  // ms.
  while (std::chrono::steady_clock::now() < end) {
    auto m = read_one(ch, quiet_ms);
    if (!m) {
      break;
    }
    out.push_back(*m);
  }
  return out;
}

}  // namespace tarkvel::simtest
