// SimControl's commands: the input is one command text, given to the same
// entry the exported SimControl calls, with an answer buffer of a size the
// input picks.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The last two bytes size the answer buffer; the command text stays in front.
  const auto out_len = input.ConsumeIntegralInRange<unsigned long>(0, 8192);
  const std::string command = input.ConsumeRemainingBytesAsString();
  std::vector<char> out(out_len + 1);
  tarkvel::sim::Simulator::instance().control(command.c_str(), out_len == 0 ? nullptr : out.data(), out_len);
  return 0;
}
