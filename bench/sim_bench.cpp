// The simulated adapter keeps both wired CAN buses at their physical frame rate with two
// channels open: frames written by the channels themselves, and frames of bus-load nodes;
// and it serves thousands of cyclic nodes per bus at their periods, read by the program's
// reception workers or by plain loops.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapter/bounded_queue.h"
#include "adapter/j2534_abi.h"
#include "adapter/j2534_api.h"
#include "adapter/rx_worker.h"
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

const unsigned long PROTOCOLS[2] = {j2534::PROTOCOL_CAN, j2534::PROTOCOL_CAN_PS};

// Plain CAN on 6/14 and pin-switched CAN on 3/11, each passing every frame.
void open_both_buses(const Sim& sim, unsigned long device, unsigned long flags, unsigned long baud,
                     unsigned long (&ch)[2]) {
  sim.connect(device, PROTOCOLS[0], flags, baud, &ch[0]);
  sim.connect(device, PROTOCOLS[1], flags, baud, &ch[1]);
  set(sim, ch[1], j2534::J1962_PINS, 0x030B);
  for (int i = 0; i < 2; ++i) {
    PASSTHRU_MSG mask = frame(PROTOCOLS[i], 0);
    mask.DataSize = 4;
    unsigned long id = 0;
    sim.filter(ch[i], j2534::PASS_FILTER, &mask, &mask, nullptr, &id);
  }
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
    open_both_buses(sim, device, 0, baud, ch);
    for (int i = 0; i < 2 && !nodes; ++i) {
      set(sim, ch[i], j2534::LOOPBACK, 1);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    uint64_t received[2] = {0, 0};
    unsigned long first[2] = {0, 0};
    unsigned long last[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      if (!nodes) {
        threads.emplace_back([&, i] {
          std::vector<PASSTHRU_MSG> burst(500, frame(PROTOCOLS[i], 0x100 + static_cast<uint32_t>(i)));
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

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Arguments: cyclic 29-bit nodes per bus, bit rate, period, and frames per read. Both buses
// carry that many nodes, each with its own identifier, their offsets spread over the period.
// Frames per read 0: the program's reception workers read both channels (one frame per call,
// time-out 0, a pause of 1 ms when nothing came, one lock for both). Otherwise one thread per
// channel reads: one frame per call in the same way, or up to that many frames per call with
// a time-out of 10 ms. Counted after the first second (the nodes' first cycle), over the
// next four.
void BM_ManyCyclicNodes(benchmark::State& state) {
  const Sim& sim = Sim::get();
  const auto per_bus = static_cast<int>(state.range(0));
  const auto baud = static_cast<unsigned long>(state.range(1));
  const auto period_ms = static_cast<int>(state.range(2));
  const auto per_read = static_cast<size_t>(state.range(3));
  constexpr double WARM_UP = 1.0;
  constexpr double MEASURED = 4.0;
  double read_rate[2] = {0, 0};
  uint64_t overflows = 0;
  double cpu = 0;
  for (auto _ : state) {
    sim.command(R"({"cmd": "reset"})");
    unsigned long device = 0;
    sim.open(nullptr, &device);
    std::string bus = "{\"bitrate\": " + std::to_string(baud) + ", \"cyclic\": [";
    for (int i = 0; i < per_bus; ++i) {
      bus += (i == 0 ? "" : ", ");
      bus += "{\"name\": \"n" + std::to_string(i) +
             "\", \"ext\": true, \"id\": " + std::to_string(0x18F00000 + i) +
             ", \"period_ms\": " + std::to_string(period_ms) +
             ", \"offset_ms\": " + std::to_string(static_cast<double>(i) * period_ms / per_bus) +
             ", \"data\": \"11 22 33 44 55 66 77 88\", \"counters\": [{\"byte\": 0}]}";
    }
    bus += "]}";
    sim.command(R"({"cmd": "scenario", "scenario": {"buses": {"6/14": )" + bus + ", \"3/11\": " + bus +
                "}}}");
    unsigned long ch[2] = {0, 0};
    open_both_buses(sim, device, j2534::CAN_29BIT_ID, baud, ch);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received[2] = {{0}, {0}};
    std::atomic<uint64_t> overflowed{0};
    std::vector<std::thread> threads;
    // The program's own readers: a reception worker per channel under one adapter lock,
    // their queue of 2000 emptied as fast as it fills.
    std::mutex adapter_lock;
    auto queue = std::make_shared<BoundedQueue<RxEvent>>(2000);
    auto worker_stop = std::make_shared<RxStopFlag>(false);
    auto queue_drops = std::make_shared<RxDropCounter>(0);
    std::vector<std::unique_ptr<RxWorker>> workers;
    if (per_read == 0) {
      auto api = std::make_shared<J2534Api>(QString(TARKVEL_SIM_LIB));
      for (uint16_t i = 0; i < 2; ++i) {
        workers.push_back(std::make_unique<RxWorker>(api, static_cast<uint32_t>(ch[i]), i, adapter_lock,
                                                     queue, worker_stop, queue_drops));
        workers.back()->start();
      }
      threads.emplace_back([&] {
        while (!stop) {
          const auto e = queue->try_get();
          if (!e) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          } else if (e->kind == RxEvent::Kind::Msg) {
            ++received[e->channel_key];
          } else if (e->status == J2534Error::ERR_BUFFER_OVERFLOW) {
            ++overflowed;
          }
        }
      });
    }
    for (int i = 0; i < 2 && per_read > 0; ++i) {
      threads.emplace_back([&, i] {
        std::vector<PASSTHRU_MSG> got(per_read);
        while (!stop) {
          unsigned long n = got.size();
          const long status = sim.read(ch[i], got.data(), &n, per_read == 1 ? 0 : 10);
          if (status == J2534Error::ERR_BUFFER_OVERFLOW) {
            ++overflowed;
          }
          received[i] += n;
          if (n == 0 && per_read == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP));
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    const uint64_t before[2] = {received[0], received[1]};
    const uint64_t overflowed_before = overflowed;
    std::this_thread::sleep_for(std::chrono::duration<double>(MEASURED));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < 2; ++i) {
      read_rate[i] = static_cast<double>(received[i] - before[i]) / wall;
    }
    overflows = overflowed - overflowed_before;
    cpu = (process_cpu_seconds() - cpu_start) / wall;
    worker_stop->store(true);
    workers.clear();
    stop = true;
    for (auto& t : threads) {
      t.join();
    }
    state.counters["queue_drops"] = static_cast<double>(queue_drops->load());
    sim.close(device);
  }
  const double due = per_bus * 1000.0 / period_ms;
  state.counters["due_per_s"] = due;
  state.counters["read_per_s_6_14"] = read_rate[0];
  state.counters["read_per_s_3_11"] = read_rate[1];
  state.counters["read_vs_due"] = (read_rate[0] + read_rate[1]) / (2 * due);
  state.counters["overflows"] = static_cast<double>(overflows);
  state.counters["cpu_percent"] = 100 * cpu;
}

// 29-bit frames of 8 bytes take 134 bits with the gap: 2,600 and 3,000 nodes a second fill
// 70 % and 80 % of a 500 kbit/s bus, 5,000 fill 67 % of a 1 Mbit/s bus, and so do 20,000
// nodes every 4 s.
BENCHMARK(BM_ManyCyclicNodes)
    ->ArgNames({"nodes", "baud", "period_ms", "per_read"})
    ->Args({2600, 500000, 1000, 0})
    ->Args({3000, 500000, 1000, 0})
    ->Args({5000, 1000000, 1000, 0})
    ->Args({20000, 1000000, 4000, 0})
    ->Args({2600, 500000, 1000, 1})
    ->Args({3000, 500000, 1000, 1})
    ->Args({5000, 1000000, 1000, 1})
    ->Args({20000, 1000000, 4000, 1})
    ->Args({2600, 500000, 1000, 256})
    ->Args({3000, 500000, 1000, 256})
    ->Args({5000, 1000000, 1000, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
