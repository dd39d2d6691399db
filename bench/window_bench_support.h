// What the end-to-end benchmarks share: the application object, the simulated
// adapter's control call and registration, the GUI thread's CPU time and the
// event loop run for a while.
#pragma once

#include <dlfcn.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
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
#endif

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
