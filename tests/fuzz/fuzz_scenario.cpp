// The simulated adapter's scenario file: the input is the file's text, read
// by the two functions the simulator's start and reset read it with.
#include <string>

#include "json_util.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tarkvel::sim::parse_scenario(
        tarkvel::sim::parse_json(std::string(reinterpret_cast<const char*>(data), size), "the file"));
  } catch (const std::exception&) {
    // A refused scenario: the simulator reports it at the next open.
  }
  return 0;
}
