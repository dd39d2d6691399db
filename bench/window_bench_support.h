// What the end-to-end benchmarks share: the application object, the simulated
// adapter's control call and registration, the GUI thread's CPU time and the
// event loop run for a while.
#pragma once

#include <dlfcn.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkvel::bench {

using Json = nlohmann::ordered_json;

// Qt's widgets and fonts want an application object; nothing is drawn.
inline void ensure_application() {
  if (QCoreApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
}

#ifdef TARKVEL_SIM_LIB
inline Json sim_control(const Json& cmd) {
  using ControlFn = long (*)(const char*, char*, unsigned long);
  static const ControlFn control = [] {
    void* handle = dlopen(TARKVEL_SIM_LIB, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      throw std::runtime_error(dlerror());
    }
    return reinterpret_cast<ControlFn>(dlsym(handle, "SimControl"));
  }();
  thread_local std::vector<char> out(1 << 24);
  if (control(cmd.dump().c_str(), out.data(), static_cast<unsigned long>(out.size())) != 0) {
    throw std::runtime_error("SimControl " + cmd.dump() + ": " + out.data());
  }
  return Json::parse(out.data());
}

// Points the program's data folder and driver list into `tmp`, registers the
// simulated adapter there and gives it an empty scenario.
inline void register_sim(const QTemporaryDir& tmp) {
  qputenv("LOCALAPPDATA", tmp.path().toUtf8());
  qputenv("TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/passthru").toUtf8());
  QDir().mkpath(tmp.path() + "/passthru");
  QFile registration(tmp.path() + "/passthru/sim.json");
  registration.open(QIODevice::WriteOnly);
  registration.write(QByteArray(R"({"Name": "Sim", "FunctionLibrary": ")") + TARKVEL_SIM_LIB + R"("})");
  registration.close();
  sim_control({{"cmd", "reset"}});
  sim_control({{"cmd", "scenario"}, {"scenario", Json::object()}});
}

// Reads the simulator's bus log (`command`, a "bus" command that clears it) on a
// thread of its own every `interval_ms`, long before the log's 50,000 frames per
// bus fill, and hands each answer to `take`, so the GUI thread's figures hold
// only the program's work. What `take` gathers may be read after stop().
class BusLogReader {
 public:
  using Take = std::function<void(const Json& answer)>;
  BusLogReader(Json command, int interval_ms, Take take)
      : command_(std::move(command)), interval_ms_(interval_ms), take_(std::move(take)), thread_([this] {
          while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms_));
            take_(sim_control(command_));
          }
        }) {}
  ~BusLogReader() { stop(); }
  BusLogReader(const BusLogReader&) = delete;
  BusLogReader& operator=(const BusLogReader&) = delete;

  // Ends the thread and reads what came since its last reading.
  void stop() {
    if (thread_.joinable()) {
      running_ = false;
      thread_.join();
      take_(sim_control(command_));
    }
  }

 private:
  const Json command_;
  const int interval_ms_;
  const Take take_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};
#endif

// The steady clock in nanoseconds, the clock the simulated adapter runs on.
inline int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline void select(QComboBox* combo, const char* data) {
  const int index = combo->findData(QString::fromLatin1(data));
  if (index < 0) {
    throw std::runtime_error(std::string("no item ") + data);
  }
  combo->setCurrentIndex(index);
}

// Lets `timer` run `handler` instead of what it was connected to, timed: the
// longest run goes to `worst_ms`.
inline void time_timer_handler(QTimer* timer, std::function<void()> handler, double& worst_ms) {
  QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
  QObject::connect(timer, &QTimer::timeout, [handler = std::move(handler), &worst_ms] {
    const int64_t start = steady_ns();
    handler();
    worst_ms = std::max(worst_ms, static_cast<double>(steady_ns() - start) / 1e6);
  });
}

// The longest wait of a 5 ms timer beyond its interval while started: how long
// the event loop was held at worst.
class BlockProbe {
 public:
  BlockProbe() {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const int64_t now = clock_.nsecsElapsed();
      if (last_tick_ns_ != 0) {
        worst_late_ns_ = std::max(worst_late_ns_, now - last_tick_ns_ - 5'000'000);
      }
      last_tick_ns_ = now;
    });
  }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }
  double worst_ms() const { return static_cast<double>(worst_late_ns_) / 1e6; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  int64_t last_tick_ns_ = 0;
  int64_t worst_late_ns_ = 0;
};

inline void run_loop_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The seconds a long run lasts: TARKVEL_BENCH_SECONDS, else `fallback`.
inline int bench_seconds(int fallback) {
  const QByteArray text = qgetenv("TARKVEL_BENCH_SECONDS");
  const int value = text.isEmpty() ? fallback : text.toInt();
  return value > 0 ? value : 1;
}

}  // namespace tarkvel::bench
