// A small J2534 client of the simulated adapter for the tests: the library loaded with
// dlopen, frames built and taken apart, and a fixture that starts every test afresh.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "adapter/j2534_abi.h"
#include "sim_control.h"

namespace tarkvel::simtest {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

struct SimApi {
  void* handle = nullptr;
  PassThruOpenFn Open = nullptr;
  PassThruCloseFn Close = nullptr;
  PassThruConnectFn Connect = nullptr;
  PassThruDisconnectFn Disconnect = nullptr;
  PassThruReadMsgsFn ReadMsgs = nullptr;
  PassThruWriteMsgsFn WriteMsgs = nullptr;
  PassThruStartMsgFilterFn StartMsgFilter = nullptr;
  PassThruStopMsgFilterFn StopMsgFilter = nullptr;
  PassThruIoctlFn Ioctl = nullptr;
  PassThruReadVersionFn ReadVersion = nullptr;
  PassThruGetLastErrorFn GetLastError = nullptr;
  SimControlFn Control = nullptr;

  // Loaded once per path and never unloaded, as the program does with a driver.
  static const SimApi& load(const char* path);
  // Sends a command; `code` receives SimControl's result.
  Json control(const Json& cmd, long* code = nullptr) const;
  std::string last_error() const;
};

const SimApi& full_sim();

constexpr unsigned long CAN = j2534::PROTOCOL_CAN;
constexpr unsigned long CAN_PS = j2534::PROTOCOL_CAN_PS;
constexpr unsigned long SW_CAN_PS = j2534::PROTOCOL_SW_CAN_PS;
constexpr unsigned long EXT = j2534::CAN_29BIT_ID;

PASSTHRU_MSG can_msg(unsigned long protocol, uint32_t id, const Bytes& data, unsigned long tx_flags = 0);
uint32_t msg_id(const PASSTHRU_MSG& m);
Bytes msg_payload(const PASSTHRU_MSG& m);
Bytes hex(const std::string& text);

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const SimApi& api = full_sim();
  unsigned long device = 0;

  // Buses without any node, for tests that count frames.
  void quiet();
  void scenario(const Json& doc);
  // A channel with its pins selected (pin-switched protocols) and a pass-all filter.
  unsigned long open_channel(unsigned long protocol, unsigned long flags, unsigned long baud,
                             unsigned long pins = 0);
  unsigned long pass_filter(unsigned long ch, unsigned long protocol, uint32_t mask, uint32_t pattern,
                            unsigned long tx_flags = 0);
  long set_config(unsigned long ch, unsigned long parameter, unsigned long value);
  long write(unsigned long ch, const PASSTHRU_MSG& msg, unsigned long timeout = 0);
  // Every frame that arrives within `quiet_ms` of the previous one, for at most `limit_ms`.
  std::vector<PASSTHRU_MSG> drain(unsigned long ch, unsigned long quiet_ms = 50,
                                  unsigned long limit_ms = 1000);
  std::optional<PASSTHRU_MSG> read_one(unsigned long ch, unsigned long timeout_ms);
};

// Throws with the call's name, so a helper fails the test that called it.
void check(long status, const char* what);

}  // namespace tarkvel::simtest
