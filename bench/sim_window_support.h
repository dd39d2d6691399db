// What the end-to-end benchmarks of the main window against the simulated
// adapter share: the application, the simulator's control entry and the
// driver registration in a private folder.
#pragma once

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace tarkvel::bench {

using Json = nlohmann::ordered_json;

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

// Points the program's data folder and driver registry into `tmp`, with the
// simulated adapter registered there.
inline void register_sim_driver(const QTemporaryDir& tmp) {
  qputenv("LOCALAPPDATA", tmp.path().toUtf8());
  qputenv("TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/passthru").toUtf8());
  QDir().mkpath(tmp.path() + "/passthru");
  QFile registration(tmp.path() + "/passthru/sim.json");
  registration.open(QIODevice::WriteOnly);
  registration.write(QByteArray(R"({"Name": "Sim", "FunctionLibrary": ")") + TARKVEL_SIM_LIB + R"("})");
  registration.close();
}

}  // namespace tarkvel::bench
