// A window started from a given settings file in a temporary folder, with no
// drivers installed, and a count of the settings file's writes.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include <sys/inotify.h>
#include <unistd.h>

#include "app/config_file.h"
#include "app/test_util.h"
#include "mainwindow/main_window.h"

namespace tarkvel::test {

using Json = nlohmann::ordered_json;

// Counts the new config.json files put in place: every complete write of the
// settings file ends with a rename or a link onto that name.
class ConfigWriteCounter {
 public:
  explicit ConfigWriteCounter(const QString& folder) {
    fd_ = inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) {
      inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_CREATE | IN_MOVED_TO);
    }
  }
  ~ConfigWriteCounter() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ConfigWriteCounter(const ConfigWriteCounter&) = delete;
  ConfigWriteCounter& operator=(const ConfigWriteCounter&) = delete;

  // Writes seen since the last call.
  int take() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        return count;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && QString::fromLocal8Bit(event->name) == QLatin1String("config.json")) {
          ++count;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

class SettingsWindowTest : public ::testing::Test {
 protected:
  QString data_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  QString settings_path() const { return data_dir() + "/config.json"; }

  void write_settings(const Json& settings) const {
    write_bytes(settings_path(), serialize_config(settings));
  }
  std::unique_ptr<MainWindow> start() const { return std::make_unique<MainWindow>(); }
  std::unique_ptr<MainWindow> start_with(const Json& settings) const {
    write_settings(settings);
    return start();
  }
  Json saved() const { return Json::parse(read_bytes(settings_path()).toStdString()); }

  QTemporaryDir tmp;
  ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
};

}  // namespace tarkvel::test
