// Helpers of the subsystem-1 tests: files in temporary folders and a scoped
// environment variable.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <optional>

#include <unistd.h>

namespace tarkvel::test {

inline void write_bytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(bytes);
  }
}

inline QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QDateTime mtime(const QString& path) {
  return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// Gives the file a modification time in the past, so a rewrite is visible.
inline void age_file(const QString& path, const QDateTime& when) {
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) {
    file.setFileTime(when, QFileDevice::FileModificationTime);
    file.setFileTime(when, QFileDevice::FileAccessTime);
  }
}

// Permission bits do not stop root, so tests that need them skip there.
inline bool running_as_root() {
  return ::geteuid() == 0;
}

// Sets (or, with nothing, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) {
      old_ = qgetenv(name);
    }
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

}  // namespace tarkvel::test
