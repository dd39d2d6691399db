// SimControl, the simulated adapter's door for tests, as a program that loads the
// library with dlopen binds it (see sim/README.md for the commands).
#pragma once

namespace tarkvel {

using SimControlFn = long (*)(const char* json_in, char* out, unsigned long out_len);

// Results of SimControl.
constexpr long SIM_CONTROL_OK = 0;
constexpr long SIM_CONTROL_REFUSED = 1;    // the answer is {"error": text}
constexpr long SIM_CONTROL_TOO_SMALL = 2;  // the answer names the size needed

}  // namespace tarkvel
