// The simulated adapter as the tests see it: its library, SimControl and the
// call log.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarkvel::test {

using Json = nlohmann::ordered_json;

class SimDriver {
 public:
  explicit SimDriver(const char* library = TARKVEL_SIM_LIB) : library_(library) {
    handle_ = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) {
      control_ = reinterpret_cast<ControlFn>(dlsym(handle_, "SimControl"));
    }
  }

  const char* library() const { return library_; }

  Json control(const Json& cmd) const {
    EXPECT_NE(control_, nullptr) << "SimControl of " << library_;
    if (control_ == nullptr) {
      return Json::object();
    }
    std::vector<char> out(1 << 22);
    control_(cmd.dump().c_str(), out.data(), static_cast<unsigned long>(out.size()));
    const Json answer = Json::parse(out.data(), nullptr, false);
    EXPECT_FALSE(answer.contains("error")) << cmd.dump() << " -> " << answer.dump();
    return answer;
  }

  void reset() const { control({{"cmd", "reset"}}); }

  // The calls since the last clear, PassThruGetLastError left out (the
  // wrapper asks it after every failure), and unless `with_reads` the reads
  // of the reception workers, which run beside every sequence.
  Json calls(bool clear = true, bool with_reads = false) const {
    const Json answer = control({{"cmd", "calls"}, {"clear", clear}});
    Json list = Json::array();
    for (const auto& c : answer.value("calls", Json::array())) {
      if (c["fn"] != "PassThruGetLastError" && (with_reads || c["fn"] != "PassThruReadMsgs")) {
        list.push_back(c);
      }
    }
    return list;
  }

  // The function names of `calls`.
  static std::vector<std::string> names(const Json& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      out.push_back(c["fn"].get<std::string>());
    }
    return out;
  }

 private:
  using ControlFn = long (*)(const char*, char*, unsigned long);
  const char* library_;
  void* handle_ = nullptr;
  ControlFn control_ = nullptr;
};

}  // namespace tarkvel::test
