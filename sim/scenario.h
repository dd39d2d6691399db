// What runs on the simulated buses: cyclic frames, bus load, UDS ECUs and J1939 nodes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_util.h"
#include "sim_types.h"

namespace tarkvel::sim {

struct CounterSpec {
  int byte = 0;
  int step = 1;
  int max = 255;  // the byte counts 0..max and wraps
};

struct SequenceSpec {
  int byte = 0;
  std::vector<uint8_t> values;
};

struct CyclicSpec {
  std::string name;
  uint32_t id = 0;
  bool ext = false;
  Nanos period = 100 * MS;
  Nanos offset = 0;
  std::vector<uint8_t> data;
  std::vector<CounterSpec> counters;
  std::vector<SequenceSpec> sequences;
};

// Filler frames that keep the bus busy `percent` of the time.
struct LoadSpec {
  double percent = 0;
  uint32_t id = 0x7F0;
  bool ext = false;
  int dlc = 8;
};

struct PendingSpec {
  uint8_t service = 0;
  int count = 1;
  Nanos interval = 50 * MS;
};

struct DtcSpec {
  uint32_t code = 0;  // three bytes
  uint8_t status = 0;
};

struct UdsEcuSpec {
  std::string name;
  uint32_t request_id = 0x7E0;
  uint32_t response_id = 0x7E8;
  std::optional<uint32_t> functional_id = 0x7DF;
  bool ext = false;
  int block_size = 0;
  uint8_t st_min = 0;
  int wait_frames = 0;
  Nanos wait_interval = 10 * MS;
  bool overflow = false;
  int max_request = 4095;
  std::optional<uint8_t> padding = 0xAA;
  Nanos response_delay = 2 * MS;
  std::string vin = "TKVSM000000000001";
  std::map<uint16_t, std::vector<uint8_t>> dids;
  std::vector<DtcSpec> dtcs;
  std::vector<PendingSpec> pending;
};

struct J1939NodeSpec {
  std::string name;
  uint8_t address = 0x00;
  int priority = 6;
  Nanos response_delay = 5 * MS;
  Nanos bam_interval = 50 * MS;
  std::map<uint32_t, std::vector<uint8_t>> pgns;
};

struct BusSpec {
  std::optional<uint32_t> bitrate;  // none: the nodes speak at the rate of the first channel on the bus
  Nanos no_ack = 0;                 // from the start, the channels' frames wait this long for the bus
  std::vector<CyclicSpec> cyclic;
  std::optional<LoadSpec> load;
  std::vector<UdsEcuSpec> ecus;
  std::vector<J1939NodeSpec> j1939;
};

// What a write with a time-out does with its frames that have not started when the
// time is up: real drivers differ, and SAE J2534-1 allows each.
enum class WriteTimeout {
  TakeBack,  // they are taken back and never reach the bus
  Keep,      // they stay queued until the bus takes them
  AtOnce,    // as Keep, and a write whose bus takes no frame of its channel returns at once
};

// The text `key` of `obj`: "take_back" (also when absent), "keep" or "at_once"; throws
// SpecError naming `where` for anything else.
WriteTimeout parse_write_timeout(const Json& obj, const char* key, const std::string& where);

struct Scenario {
  std::array<BusSpec, BUS_COUNT> buses;
  WriteTimeout write_timeout = WriteTimeout::TakeBack;
};

// Throws SpecError naming the place of the first fault.
Scenario parse_scenario(const Json& doc);
const char* default_scenario_text();

}  // namespace tarkvel::sim
