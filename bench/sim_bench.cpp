// The simulated adapter keeps both wired CAN buses at their physical frame rate with two
// channels open: frames written by the channels themselves, and frames of bus-load nodes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapter/j2534_abi.h"
#include "sim_control.h"

namespace tarkvel {
namespace {

struct Sim {
  PassThruOpenFn open = nullptr;
  PassThruCloseFn close = nullptr;
  PassThruConnectFn connect = nullptr;
  PassThruReadMsgsFn read = nullptr;
  PassThruWriteMsgsFn write = nullptr;
  PassThruStartMsgFilterFn filter = nullptr;
  PassThruIoctlFn ioctl = nullptr;
  SimControlFn control = nullptr;

  static const Sim& get() {
    static const Sim sim = [] {
      void* h = dlopen(TARKVEL_SIM_LIB, RTLD_NOW | RTLD_LOCAL);
      if (h == nullptr) {
        throw std::runtime_error(dlerror());
      }
      Sim s;
      s.open = reinterpret_cast<PassThruOpenFn>(dlsym(h, "PassThruOpen"));
      s.close = reinterpret_cast<PassThruCloseFn>(dlsym(h, "PassThruClose"));
      s.connect = reinterpret_cast<PassThruConnectFn>(dlsym(h, "PassThruConnect"));
      s.read = reinterpret_cast<PassThruReadMsgsFn>(dlsym(h, "PassThruReadMsgs"));
      s.write = reinterpret_cast<PassThruWriteMsgsFn>(dlsym(h, "PassThruWriteMsgs"));
      s.filter = reinterpret_cast<PassThruStartMsgFilterFn>(dlsym(h, "PassThruStartMsgFilter"));
      s.ioctl = reinterpret_cast<PassThruIoctlFn>(dlsym(h, "PassThruIoctl"));
      s.control = reinterpret_cast<SimControlFn>(dlsym(h, "SimControl"));
      return s;
    }();
    return sim;
  }

  void command(const std::string& json) const {
    std::vector<char> out(4096);
    if (control(json.c_str(), out.data(), out.size()) != SIM_CONTROL_OK) {
      throw std::runtime_error(out.data());
    }
  }
};

PASSTHRU_MSG frame(unsigned long protocol, uint32_t id) {
  PASSTHRU_MSG m{};
  m.ProtocolID = protocol;
  m.Data[2] = static_cast<unsigned char>(id >> 8);
  m.Data[3] = static_cast<unsigned char>(id);
  m.DataSize = 12;
  return m;
}

void set(const Sim& sim, unsigned long ch, unsigned long parameter, unsigned long value) {
  SCONFIG p{parameter, value};
  SCONFIG_LIST list{1, &p};
  sim.ioctl(ch, j2534::SET_CONFIG, &list, nullptr);
}

// Arguments: bit rate, and 0 for frames written by the channels or 1 for load nodes.
void BM_TwoBusesAtPhysicalRate(benchmark::State& state) {
  const Sim& sim = Sim::get();
  const auto baud = static_cast<unsigned long>(state.range(0));
  const bool nodes = state.range(1) == 1;
  constexpr double SECONDS = 2.0;
  // 11-bit frames of 8 bytes: 47 + 64 bits and 3 bits between frames.
  const double physical = static_cast<double>(baud) / (47 + 64 + 3);
  double achieved[2] = {0, 0};
  for (auto _ : state) {
    sim.command(R"({"cmd": "reset"})");
    unsigned long device = 0;
    sim.open(nullptr, &device);
    if (nodes) {
      const std::string bus = "{\"bitrate\": " + std::to_string(baud) + ", \"load\": {\"percent\": 100}}";
      sim.command(R"({"cmd": "scenario", "scenario": {"buses": {"6/14": )" + bus + ", \"3/11\": " + bus +
                  "}}}");
    } else {
      sim.command(R"({"cmd": "scenario", "scenario": {}})");
    }
    unsigned long ch[2] = {0, 0};
    const unsigned long protocol[2] = {j2534::PROTOCOL_CAN, j2534::PROTOCOL_CAN_PS};
    sim.connect(device, protocol[0], 0, baud, &ch[0]);
    sim.connect(device, protocol[1], 0, baud, &ch[1]);
    set(sim, ch[1], j2534::J1962_PINS, 0x030B);
    for (int i = 0; i < 2; ++i) {
      PASSTHRU_MSG mask = frame(protocol[i], 0);
      mask.DataSize = 4;
      unsigned long id = 0;
      sim.filter(ch[i], j2534::PASS_FILTER, &mask, &mask, nullptr, &id);
      if (!nodes) {
        set(sim, ch[i], j2534::LOOPBACK, 1);
      }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    uint64_t received[2] = {0, 0};
    unsigned long first[2] = {0, 0};
    unsigned long last[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      if (!nodes) {
        threads.emplace_back([&, i] {
          std::vector<PASSTHRU_MSG> burst(500, frame(protocol[i], 0x100 + static_cast<uint32_t>(i)));
          while (!stop) {
            unsigned long n = burst.size();
            sim.write(ch[i], burst.data(), &n, 0);  // ERR_BUFFER_FULL once the queue is ahead
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
      }
      threads.emplace_back([&, i] {
        std::vector<PASSTHRU_MSG> got(256);
        while (!stop) {
          unsigned long n = got.size();
          sim.read(ch[i], got.data(), &n, 10);
          if (n > 0) {
            if (received[i] == 0) {
              first[i] = got[0].Timestamp;
            }
            last[i] = got[n - 1].Timestamp;
            received[i] += n;
          }
        }
      });
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
    stop = true;
    for (auto& t : threads) {
      t.join();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < 2; ++i) {
      // Frames received per second of wall time, and per second of bus time stamps.
      achieved[i] = static_cast<double>(received[i]) / wall;
      state.counters[i == 0 ? "ts_rate_6_14" : "ts_rate_3_11"] =
          received[i] > 1
              ? static_cast<double>(received[i] - 1) * 1e6 / static_cast<double>(last[i] - first[i])
              : 0;
    }
    sim.close(device);
  }
  state.counters["physical_fps"] = physical;
  state.counters["fps_6_14"] = achieved[0];
  state.counters["fps_3_11"] = achieved[1];
  state.counters["ratio_6_14"] = achieved[0] / physical;
  state.counters["ratio_3_11"] = achieved[1] / physical;
}

BENCHMARK(BM_TwoBusesAtPhysicalRate)
    ->ArgNames({"baud", "nodes"})
    ->Args({500000, 0})
    ->Args({1000000, 0})
    ->Args({500000, 1})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
